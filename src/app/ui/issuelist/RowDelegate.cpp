/*
 * Shared behaviour of the issue-row delegates: hit testing by region, tooltips, the selection
 * toggle, a read-only text editor for the paths, and the common background, box and focus
 * painting. Subclasses supply regionRect; regionAt, the tooltips, the mouse handling and the
 * editor all go through it, so they follow whatever layout the subclass paints. Row data is read
 * from the IssueListModel behind the index, and toggles are emitted as toggleSelectionRequested
 * rather than written to the model here. A double click records its region in m_editRegion, which
 * createEditor reads next, so the editor opens on the path that was clicked.
 */
#include "ui/issuelist/RowDelegate.h"
#include "ui/widgets/ViewText.h"

#include "ui/issuelist/IssueListModel.h"
#include "ui/issuelist/IssueRowCheckbox.h"
#include "ui/issuelist/IssueTypePresentation.h"
#include "ui/issuelist/RowPresentation.h"
#include "ui/issuelist/StyledPathPainter.h"
#include "ui/widgets/FocusRingStyle.h"
#include "ui/widgets/Theme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QToolTip>

namespace tess {

const IssueListModel* RowDelegate::listModel(const QModelIndex& index)
{
    // Null when the index belongs to any other model, such as a proxy; every lookup here then
    // gives up.
    return qobject_cast<const IssueListModel*>(index.model());
}

const IndexedFile* RowDelegate::fileOf(const QModelIndex& index)
{
    const IssueListModel* model = listModel(index);
    return model == nullptr ? nullptr : model->fileAt(index.row());
}

RowDelegate::Region RowDelegate::regionAt(const QStyleOptionViewItem& option, const QModelIndex& index, QPoint position) const
{
    // The first region whose rect holds the point wins; empty rects never match.
    for (Region region : {Region::checkbox, Region::dots, Region::icon, Region::originalPath, Region::proposedPath}) {
        if (regionRect(option, index, region).contains(position)) {
            return region;
        }
    }
    return Region::none;
}

QString RowDelegate::toolTipText(const QStyleOptionViewItem& option, const QModelIndex& index, QPoint position) const
{
    const IndexedFile* file = fileOf(index);
    if (file == nullptr) {
        return {};
    }
    std::string text;
    switch (regionAt(option, index, position)) {
    case Region::checkbox:
        // The box tooltip is returned as it is, without going through viewText.
        return IssueRowCheckbox::toolTipText(rowCheckboxLook(file->needsRename, file->hasIssues, listModel(index)->isSelected(index.row())));
    case Region::dots:
        text = issueSummary(file->issueTypes);
        break;
    case Region::originalPath:
    case Region::proposedPath:
        text = rowPathToolTip(*file, listModel(index)->diffAt(index.row())->changeDescription);
        break;
    case Region::icon:
    case Region::none:
        // No tooltip for the icon or empty space: the empty text makes helpEvent hide any tooltip
        // already shown.
        break;
    }
    return viewText(text);
}

bool RowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    // Only tooltip events are handled here; every other help event keeps the base behaviour.
    if (event == nullptr || view == nullptr || event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = toolTipText(option, index, event->pos());
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        // Names and paths are plain text; a tooltip would guess rich text.
        QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), view->viewport(), option.rect);
    }
    // Reported as handled even when hidden, so the base class does not show its own ToolTipRole
    // text.
    return true;
}

bool RowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const IndexedFile* file = fileOf(index);
    if (file == nullptr) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Region region = regionAt(option, index, mouse->position().toPoint());
        // Press, release and double click over the box are all consumed, so none of them reaches
        // the view's own handling.
        if (region == Region::checkbox) {
            // The box takes its own clicks; a release over it toggles.
            if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && file->needsRename) {
                emit toggleSelectionRequested(index.row());
            }
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            // Remembered for createEditor; returning false lets the view handle the double click,
            // and an editor it opens then uses this region.
            m_editRegion = region;
        }
        return false;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
            if (file->needsRename) {
                emit toggleSelectionRequested(index.row());
            }
            // Space is consumed even on rows that cannot be toggled, so it never reaches the view.
            return true;
        }
        return false;
    default:
        return false;
    }
}

QWidget* RowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const IndexedFile* file = fileOf(index);
    // Only the two path regions open an editor; double clicks elsewhere give none.
    if (file == nullptr || (m_editRegion != Region::originalPath && m_editRegion != Region::proposedPath)) {
        return nullptr;
    }
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("rowTextLineEdit"));
    editor->setReadOnly(true);
    editor->setFrame(false);
    editor->setFont(StyledPathPainter::pathFont(parent->font(), m_editRegion == Region::proposedPath));
    // Stored on the editor because setEditorData and updateEditorGeometry later see only the
    // widget, while m_editRegion may change with the next double click.
    editor->setProperty("region", static_cast<int>(m_editRegion));
    return editor;
}

void RowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    const IndexedFile* file = fileOf(index);
    if (line == nullptr || file == nullptr) {
        return;
    }
    const bool proposed = static_cast<Region>(line->property("region").toInt()) == Region::proposedPath;
    // The proposed region falls back to the relative path when the item has no proposal.
    const std::string& text = proposed && file->proposedRename ? *file->proposedRename : file->relativePath;
    line->setText(viewText(text));
    // Selected whole so the text can be copied at once.
    line->selectAll();
}

void RowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Read-only: the editor only offers the text for selection.
}

void RowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto region = static_cast<Region>(editor->property("region").toInt());
    QRect rect = regionRect(option, index, region);
    const int height = editor->sizeHint().height();
    // The editor keeps its own height, centred on the region's middle, and takes the region's
    // width.
    editor->setGeometry(rect.left(), rect.center().y() - height / 2, rect.width(), height);
}

QPalette RowDelegate::checkboxPalette(const QPalette& palette)
{
    if (!theme::isDark(palette)) {
        return palette;
    }
    QPalette adjusted = palette;
    // Dark palettes only: the Window colour becomes the placeholder colour in all three groups,
    // and the box painter gets this palette instead of the view's.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        adjusted.setColor(group, QPalette::Window, palette.color(group, QPalette::PlaceholderText));
    }
    return adjusted;
}

void RowDelegate::paintBackgroundAndBox(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& box)
{
    painter.fillRect(option.rect, rowBackground(option.palette, index.row()));
    const IndexedFile* file = fileOf(index);
    if (file == nullptr) {
        return;
    }
    const QWidget* widget = option.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    IssueRowCheckbox::paint(painter, box, rowCheckboxLook(file->needsRename, file->hasIssues, listModel(index)->isSelected(index.row())),
        checkboxPalette(option.palette), style, widget);
}

QColor RowDelegate::rowBackground(const QPalette& palette, int row)
{
    // Alternating tint: even rows blend 2% and odd rows 6% of the secondary label colour over the
    // base colour, so row 4 uses 0.02 and row 5 uses 0.06.
    const qreal shade = row % 2 == 0 ? 0.02 : 0.06;
    return theme::composite(theme::withOpacity(theme::secondaryLabel(palette), shade), palette.color(QPalette::Base));
}

void RowDelegate::paintFocus(QPainter& painter, const QStyleOptionViewItem& option)
{
    // Inset by one pixel on each side so the ring lies inside the row.
    FocusRingStyle::drawItemFocus(painter, option, option.rect.adjusted(1, 1, -1, -1), option.palette.color(QPalette::Base));
}

}  // namespace tess
