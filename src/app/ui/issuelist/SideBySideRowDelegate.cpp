/*
 * Paints a side-by-side issue row: the selection box, the issue icon and the current path on the
 * left, then a divider, then an arrow and the proposed path on the right. layOut derives every
 * rectangle from the row rectangle and the font alone, so regionRect (used for hits and tooltips)
 * and paint use the same geometry. Painting goes in this order: background and box, icon, both
 * paths with changed ranges from the model's row diff, divider, and finally the focus frame.
 */
#include "ui/issuelist/SideBySideRowDelegate.h"

#include "ui/issuelist/IssueListModel.h"
#include "ui/issuelist/IssueRowCheckbox.h"
#include "ui/issuelist/IssueTypePresentation.h"
#include "ui/issuelist/RowPresentation.h"
#include "ui/issuelist/StyledPathPainter.h"
#include "ui/widgets/ColorResource.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"

#include <QPainter>

#include <cmath>

namespace tess {
namespace {

struct Layout {
    QRect checkbox;
    QRect icon;
    QRect originalPath;
    QRect divider;
    QRect arrow;
    QRect proposedPath;
};

// The caption-2 size of a symbol drawn beside a path.
qreal symbolSize(const QFont& base)
{
    // For example, a caption font of 10 pt gives round(9) + 2 = 11.
    return std::round(theme::captionFont(base).pointSizeF() * 0.9) + 2.0;
}

Layout layOut(const QStyleOptionViewItem& option)
{
    using D = SideBySideRowDelegate;
    const QRect& row = option.rect;
    // Both column widths are floored to whole pixels, because the rectangles built from them are
    // integral.
    const int columnWidth = static_cast<int>(std::floor(sideBySideColumnWidth(row.width())));
    const int originalWidth = static_cast<int>(std::floor(originalColumnWidth(columnWidth)));
    const int top = row.top() + D::kVerticalPadding;
    const int height = row.height() - 2 * D::kVerticalPadding;
    Layout layout;
    const int left = row.left() + D::kPadding;
    // Every box spans the padded height. Only the divider takes the full row height.
    layout.checkbox = QRect(left, top, D::kBoxWidth, height);
    // QRect::right() is left + width - 1, which is why each following box starts at right() + 1
    // plus the spacing.
    layout.icon = QRect(layout.checkbox.right() + 1 + D::kSpacing, top, D::kIconWidth, height);
    const int pathLeft = layout.icon.right() + 1 + D::kSpacing;
    // Clamped at 0, so a narrow row gives an empty rectangle rather than a negative width.
    layout.originalPath = QRect(pathLeft, top, std::max(0, left + originalWidth - pathLeft), height);
    layout.divider = QRect(left + originalWidth + D::kPadding, row.top(), 1, row.height());
    const int right = layout.divider.right() + 1 + D::kPadding;
    const int arrowWidth = static_cast<int>(symbolSize(option.font));
    layout.arrow = QRect(right, top, arrowWidth, height);
    const int proposedLeft = layout.arrow.right() + 1 + D::kSpacing;
    // The proposed path runs to the row's right edge less the padding, and is clamped the same
    // way.
    layout.proposedPath = QRect(proposedLeft, top, std::max(0, row.right() + 1 - D::kPadding - proposedLeft), height);
    return layout;
}

}  // namespace

QSize SideBySideRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return {2 * 150, kHeight};
}

QRect SideBySideRowDelegate::regionRect(const QStyleOptionViewItem& option, const QModelIndex& index, Region region) const
{
    const IndexedFile* file = fileOf(index);
    if (file == nullptr) {
        return {};
    }
    const Layout layout = layOut(option);
    switch (region) {
    case Region::checkbox:
        return layout.checkbox;
    case Region::icon:
        return layout.icon;
    case Region::originalPath:
        return layout.originalPath;
    case Region::proposedPath:
        // A row without a proposal has no proposed region, so hit tests and tooltips over that
        // area find nothing.
        return isRenameable(*file) ? layout.proposedPath : QRect();
    // Side-by-side rows have no dots region.
    case Region::dots:
    case Region::none:
        return {};
    }
    return {};
}

void SideBySideRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const IssueListModel* model = listModel(index);
    const IndexedFile* file = fileOf(index);
    if (model == nullptr || file == nullptr) {
        return;
    }
    const Layout layout = layOut(option);
    const QPalette& palette = option.palette;
    // The painter state is saved so that whatever the helpers below change is undone at restore.
    painter->save();
    paintBackgroundAndBox(*painter, option, index, layout.checkbox);

    const qreal size = symbolSize(option.font);
    const IssueSymbol first = firstIssueSymbol(file->issueTypes);
    // The symbol is square and centred in the icon box both ways.
    const QRectF icon(layout.icon.left() + (layout.icon.width() - size) / 2.0, layout.icon.top() + (layout.icon.height() - size) / 2.0, size, size);
    symbol::paint(*painter, icon, first.symbol, namedColorOrSecondary(first.color, palette));

    // The model's diff for this row gives the changed byte ranges of both paths.
    const std::shared_ptr<const RowDiff> diff = model->diffAt(index.row());
    const QColor text = palette.color(QPalette::Text);
    // The row's own shade is passed so that changed-text colours are chosen against what the text
    // actually sits on.
    const QColor background = rowBackground(palette, index.row());
    StyledPathPainter::paintAttributedPath(*painter, layout.originalPath, file->relativePath, diff->originalRanges, std::nullopt, palette,
        StyledPathPainter::pathFont(option.font, false), text, background);

    painter->fillRect(layout.divider, theme::withOpacity(theme::secondaryLabel(palette), 0.25));

    // The arrow and proposed path are drawn only for a renameable item, matching regionRect.
    if (isRenameable(*file)) {
        const QRectF arrow(layout.arrow.left(), layout.arrow.top() + (layout.arrow.height() - size) / 2.0, size, size);
        symbol::paint(*painter, arrow, "arrow.right", theme::secondaryLabel(palette));
        StyledPathPainter::paintAttributedPath(*painter, layout.proposedPath, *file->proposedRename, diff->proposedRanges,
            namedColor(ColorName::cool, palette), palette, StyledPathPainter::pathFont(option.font, true), text, background);
    }
    paintFocus(*painter, option);
    painter->restore();
}

}  // namespace tess
