/*
 * The history dialog: it lists saved rename batches, one row per history file, each painted with
 * its folder, date and count and with drawn View, Undo and Delete buttons. Showing the dialog runs
 * loadEntries, which reads the files through runThenCallback and tags each load with a generation
 * so only the latest result reaches applyEntries and HistoryListModel. HistoryRowDelegate paints
 * rows and turns clicks and tooltips on the drawn buttons into pressRowButton, while eventFilter
 * lets Tab step through those buttons by moving m_keyboardButton. Buttons open a report view, a
 * save panel for export, or a confirmation alert before deleting or undoing.
 */
#include "ui/history/HistoryListView.h"
#include "ui/widgets/ViewText.h"

#include "history/HistoryFile.h"
#include "history/HistoryUndo.h"
#include "log/AppLogger.h"
#include "model/AsyncTask.h"
#include "model/MonitorViewModel.h"
#include "model/ReportSavePanel.h"
#include "model/SettingsManager.h"
#include "report/ReportService.h"
#include "text/Text.h"
#include "ui/history/HistoryListViewState.h"
#include "ui/history/HistoryRowList.h"
#include "ui/history/RenameReportView.h"
#include "ui/widgets/AlertBox.h"
#include "ui/widgets/ColorResource.h"
#include "ui/widgets/FocusRingStyle.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"
#include "ui/widgets/TintedBar.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <unordered_set>

namespace tess {

namespace {

// The dialog's fixed size, applied with setFixedSize in the constructor.
constexpr int kWidth = 600;
constexpr int kHeight = 450;
// Horizontal inset of row content and of the header and footer margins; buttonRect measures the
// trailing buttons from it too.
constexpr int kInset = 12;
constexpr int kRowInset = 4;
constexpr int kRowSpacing = 12;
constexpr int kSymbolWidth = 24;
constexpr int kButtonSize = 24;
constexpr int kButtonSpacing = 4;
constexpr int kBadgeHorizontalInset = 4;
constexpr int kTitleSpacing = 6;
constexpr int kDetailSpacing = 8;

// Reads one history file and turns its entry into a report; a load error is returned as is,
// without a report.
Result<RenameReport> loadReport(const std::string& path)
{
    Result<HistoryFile::Loaded> loaded = HistoryFile::load(path);
    if (!loaded) {
        return loaded.error();
    }
    return RenameReport::fromHistoryEntry(loaded.value().entry);
}

}  // namespace

// The rows of the list: one history file each, painted by HistoryRowDelegate.
class HistoryListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // A flat list: any valid parent has no children.
    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
    }

    // Only the display role answers, with the folder name; the delegate paints from the entry
    // itself, so other roles stay empty.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole) {
            return {};
        }
        return viewText(HistoryListViewState::folderName(entry(index.row()).scanRoot));
    }

    // `inSourceFolder` runs parallel to `entries` by index; flags past the shorter of the two are
    // dropped. They are kept by file url so lookups don't depend on row numbers. The reset drops
    // the current index, which applyEntries restores.
    void setEntries(std::vector<HistoryListView::Entry> entries, std::vector<bool> inSourceFolder, std::optional<std::string> source)
    {
        beginResetModel();
        m_entries = std::move(entries);
        m_inSourceFolder.clear();
        for (std::size_t i = 0; i < m_entries.size() && i < inSourceFolder.size(); ++i) {
            if (inSourceFolder[i]) {
                m_inSourceFolder.insert(m_entries[i].url);
            }
        }
        m_source = std::move(source);
        endResetModel();
    }

    // No bounds check: `row` must be a valid row of the model.
    const HistoryListView::Entry& entry(int row) const { return m_entries[static_cast<std::size_t>(row)]; }
    const std::vector<HistoryListView::Entry>& entries() const { return m_entries; }

    // Whether the batch of `entry` was found made in `source` when the list
    // was read (false when another folder was open then).
    bool isInFolder(const HistoryListView::Entry& entry, const std::optional<std::string>& source) const
    {
        // Example: a list read while "/a" was open answers false for every entry once "/b" is
        // open, until the list is read again with "/b".
        return source == m_source && m_inSourceFolder.count(entry.url) != 0;
    }

private:
    std::vector<HistoryListView::Entry> m_entries;
    std::unordered_set<std::string> m_inSourceFolder;  // the files of batches made in m_source
    std::optional<std::string> m_source;
};

namespace {

// Pairs a row button with the name of the symbol drawn for it.
struct ButtonSpec {
    HistoryListView::RowButton button;
    std::string_view symbol;
};

// The order buttons are painted and hit-tested in; their positions come from buttonRect, not from
// this order.
constexpr ButtonSpec kButtons[] = {
    {HistoryListView::RowButton::viewReport, "doc.text"},
    {HistoryListView::RowButton::undo, "arrow.uturn.backward"},
    {HistoryListView::RowButton::deleteEntry, "trash"},
};

class HistoryRowDelegate : public QStyledItemDelegate {
public:
    HistoryRowDelegate(HistoryListView& view, const HistoryListModel& model)
        : QStyledItemDelegate(&view)
        , m_view(view)
        , m_model(model)
    {
    }

    // Height is the title line, a 2 px gap and the caption line, at least the button size, plus
    // both row insets and 8. Example: lines of 16 and 14 give 32, kept over 24, then 32 + 8 + 8 =
    // 48. Every row gets the same size, so the index is unused.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const override
    {
        QFont title = option.font;
        const int height = QFontMetrics(title).height() + 2 + QFontMetrics(theme::captionFont(option.font)).height();
        return {option.rect.width(), std::max(height, kButtonSize) + 2 * kRowInset + 8};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        // The style must not draw its own focus frame; paintFocus draws it around the row or the
        // keyboard's button.
        base.state &= ~QStyle::State_HasFocus;
        // Only the row's background and selection: the texts are drawn below.
        const QStyle* style = option.widget != nullptr ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &base, painter, option.widget);

        const HistoryListView::Entry& entry = m_model.entry(index.row());
        const HistoryListViewState::RowLook look = HistoryListViewState::rowLook(entry.operation);
        const QPalette& palette = option.palette;
        // The content area; the symbol and texts sit inside it, the buttons are placed from the
        // full row rect.
        const QRect content = option.rect.adjusted(kInset, kRowInset, -kInset, -kRowInset);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The batch symbol sits at the left edge, centred vertically; its colour comes from the
        // row look.
        const QRectF symbolRect(content.left(), content.center().y() - kSymbolWidth / 2.0, kSymbolWidth, kSymbolWidth);
        symbol::paint(*painter, symbolRect, look.symbol,
            look.orange ? theme::warningOrange(palette) : namedColor(ColorName::cool, palette));
        const TextLayout text = textLayout(option, content);
        paintTitleLine(*painter, palette, text, entry, look.undoBadge);
        paintDetailLine(*painter, palette, text, entry);
        paintButtons(*painter, option, entry, look.undoButton);
        painter->restore();
        // Drawn after restore, so the focus mark uses the painter's own state, not the
        // antialiasing set above.
        paintFocus(*painter, option);
    }

    // Only a left-button release on a drawn button is taken; everything else returns false and
    // goes on to the view's usual handling.
    bool editorEvent(QEvent* event, QAbstractItemModel* /*model*/, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease || !index.isValid()) {
            return false;
        }
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        // The release position and option.rect are both in viewport coordinates, so they can be
        // compared directly.
        const std::optional<HistoryListView::RowButton> button = buttonAt(option.rect, index, mouse->position().toPoint());
        if (!button) {
            return false;
        }
        // The entry is copied: the action may reload the list.
        m_view.pressRowButton(HistoryListView::Entry(m_model.entry(index.row())), *button);
        return true;
    }

    // A tooltip over a button shows that button's help; anywhere else the default tooltip handling
    // runs.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        if (event->type() == QEvent::ToolTip && index.isValid()) {
            if (const std::optional<HistoryListView::RowButton> button = buttonAt(option.rect, index, event->pos())) {
                QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(toolTip(m_model.entry(index.row()), *button)), view);
                return true;
            }
        }
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    // Undo's tooltip comes from its current availability, so it can say why undo is refused; the
    // other buttons have fixed help text.
    QString toolTip(const HistoryListView::Entry& entry, HistoryListView::RowButton button) const
    {
        if (button == HistoryListView::RowButton::undo) {
            return viewText(undoAvailability(entry).toolTip);
        }
        return viewText(HistoryListViewState::rowButtonText(button).help);
    }

private:
    // Where the two text lines go, and in which fonts.
    struct TextLayout {
        int left = 0;
        int right = 0;
        int top = 0;
        QFont titleFont;
        QFont caption;
        QFont badgeFont;
        int titleHeight = 0;
        int captionHeight = 0;
    };

    // The texts run from past the symbol to just before the View button, the leftmost button.
    static TextLayout textLayout(const QStyleOptionViewItem& option, const QRect& content)
    {
        TextLayout text;
        text.left = content.left() + kSymbolWidth + kRowSpacing;
        text.right = HistoryListView::buttonRect(option.rect, HistoryListView::RowButton::viewReport).left() - kRowSpacing;
        text.titleFont = option.font;
        text.titleFont.setWeight(QFont::Medium);
        text.caption = theme::captionFont(option.font);
        text.badgeFont = theme::scaledFont(option.font, 11);
        text.badgeFont.setWeight(QFont::DemiBold);
        text.titleHeight = QFontMetrics(text.titleFont).height();
        text.captionHeight = QFontMetrics(text.caption).height();
        // Centres the two lines and their 2 px gap. Example: lines of 16 and 14 make a 32 px
        // block, so top is the content centre minus 16.
        text.top = content.center().y() - (text.titleHeight + 2 + text.captionHeight) / 2;
        return text;
    }

    // Title line: the folder, then the badge of an undo batch.
    static void paintTitleLine(QPainter& painter, const QPalette& palette, const TextLayout& text,
        const HistoryListView::Entry& entry, bool undoBadge)
    {
        const QString badge = QStringLiteral("UNDO");
        // The badge is its text plus an inset on each side; without a badge it takes no room.
        const int badgeWidth = undoBadge ? QFontMetrics(text.badgeFont).horizontalAdvance(badge) + 2 * kBadgeHorizontalInset : 0;
        // The name gives up room for the badge and its spacing; on a very narrow row the width is
        // clamped at 0.
        const int nameSpace = std::max(0, text.right - text.left - (undoBadge ? badgeWidth + kTitleSpacing : 0));
        const QString name = QFontMetrics(text.titleFont).elidedText(viewText(HistoryListViewState::folderName(entry.scanRoot)), Qt::ElideRight, nameSpace);
        painter.setFont(text.titleFont);
        painter.setPen(palette.color(QPalette::Text));
        painter.drawText(QRect(text.left, text.top, nameSpace, text.titleHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
        if (!undoBadge) {
            return;
        }
        // The badge follows the name's drawn, possibly elided width, not the end of its allotted
        // space.
        const int badgeLeft = text.left + QFontMetrics(text.titleFont).horizontalAdvance(name) + kTitleSpacing;
        const int badgeHeight = QFontMetrics(text.badgeFont).height() + 2;
        // Centred vertically within the title line.
        const QRectF badgeRect(badgeLeft, text.top + (text.titleHeight - badgeHeight) / 2.0, badgeWidth, badgeHeight);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::withOpacity(theme::warningOrange(palette), 0.15));
        painter.drawRoundedRect(badgeRect, 3, 3);
        painter.setFont(text.badgeFont);
        painter.setPen(theme::warningOrange(palette));
        painter.drawText(badgeRect, Qt::AlignCenter, badge);
    }

    // Detail line: the date and the count.
    static void paintDetailLine(QPainter& painter, const QPalette& palette, const TextLayout& text, const HistoryListView::Entry& entry)
    {
        painter.setFont(text.caption);
        painter.setPen(theme::secondaryLabel(palette));
        const QString date = HistoryListView::dateText(entry.timestamp);
        // The same 2 px gap between lines that sizeHint and textLayout count.
        const int detailTop = text.top + text.titleHeight + 2;
        const int dateWidth = QFontMetrics(text.caption).horizontalAdvance(date);
        painter.drawText(QRect(text.left, detailTop, dateWidth, text.captionHeight), Qt::AlignLeft | Qt::AlignVCenter, date);
        // The count text follows the date after kDetailSpacing, in whatever width is left, clamped
        // at 0.
        painter.drawText(QRect(text.left + dateWidth + kDetailSpacing, detailTop,
                             std::max(0, text.right - text.left - dateWidth - kDetailSpacing), text.captionHeight),
            Qt::AlignLeft | Qt::AlignVCenter, viewText(HistoryListViewState::detailText(entry.doneCount, entry.interrupted, entry.incomplete, entry.damaged)));
    }

    // The focus mark of the current row while the list has the keyboard:
    // around the row's button that has it, else around the row.
    void paintFocus(QPainter& painter, const QStyleOptionViewItem& option) const
    {
        // With no button holding the keyboard, the ring goes around the row, inset by one pixel.
        const std::optional<HistoryListView::RowButton> button = m_view.keyboardButton();
        FocusRingStyle::drawItemFocus(painter, option,
            button ? HistoryListView::buttonRect(option.rect, *button) : option.rect.adjusted(1, 1, -1, -1),
            option.palette.color(QPalette::Base));
    }

    // The buttons, drawn as their symbols.
    void paintButtons(QPainter& painter, const QStyleOptionViewItem& option, const HistoryListView::Entry& entry, bool undoButton) const
    {
        const QPalette& palette = option.palette;
        // Asked once per row paint, since it is the same for each button in the row.
        const bool undoEnabled = undoAvailability(entry).enabled;
        for (const ButtonSpec& slot : kButtons) {
            // Rows whose look has no undo button leave the undo slot empty.
            if (slot.button == HistoryListView::RowButton::undo && !undoButton) {
                continue;
            }
            // Delete is drawn in the secondary colour and a refused undo in the disabled text
            // colour; the rest use the button text colour.
            QColor color = palette.color(QPalette::ButtonText);
            if (slot.button == HistoryListView::RowButton::deleteEntry) {
                color = theme::secondaryLabel(palette);
            } else if (slot.button == HistoryListView::RowButton::undo && !undoEnabled) {
                color = palette.color(QPalette::Disabled, QPalette::ButtonText);
            }
            const QRect rect = HistoryListView::buttonRect(option.rect, slot.button);
            // The symbol sits 4 px inside the button on each side, 16 px in a 24 px button.
            symbol::paint(painter, QRectF(rect).adjusted(4, 4, -4, -4), slot.symbol, color);
        }
    }

    HistoryListViewState::UndoAvailability undoAvailability(const HistoryListView::Entry& entry) const
    {
        return m_view.undoAvailability(entry);
    }

    // Follows the same skip rule as paintButtons, so an empty undo slot never reacts. A disabled
    // undo is still hit; pressRowButton then ignores it.
    std::optional<HistoryListView::RowButton> buttonAt(const QRect& rowRect, const QModelIndex& index, const QPoint& point) const
    {
        const bool undoShown = HistoryListViewState::rowLook(m_model.entry(index.row()).operation).undoButton;
        for (const ButtonSpec& slot : kButtons) {
            if (slot.button == HistoryListView::RowButton::undo && !undoShown) {
                continue;
            }
            if (HistoryListView::buttonRect(rowRect, slot.button).contains(point)) {
                return slot.button;
            }
        }
        return std::nullopt;
    }

    HistoryListView& m_view;
    const HistoryListModel& m_model;
};

}  // namespace

// Builds header, content stack and footer; the list model is owned by the dialog as its QObject
// parent.
HistoryListView::HistoryListView(MonitorViewModel& model, ReportSavePanel& savePanel, Workspace& workspace, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
    , m_savePanel(savePanel)
    , m_workspace(workspace)
    , m_listModel(new HistoryListModel(this))
{
    setObjectName(QStringLiteral("historyListView"));
    setWindowTitle(QStringLiteral("Transformation History"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(kWidth, kHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(TintedBar::makeDivider(this));
    m_content = new QStackedWidget(this);
    m_content->setObjectName(QStringLiteral("historyContentStack"));
    // Page 0 is the empty state and page 1 the list; applyEntries chooses between them by these
    // indices.
    m_content->addWidget(makeEmptyState(m_content));
    m_content->addWidget(makeList(m_content));
    // The list is shown until the first load says whether there are entries.
    m_content->setCurrentWidget(m_list);
    layout->addWidget(m_content, 1);
    layout->addWidget(TintedBar::makeDivider(this));
    layout->addWidget(makeFooter());

    // Whether "Undo" is offered follows the open folder and a running batch.
    connect(&m_model, &MonitorViewModel::sourcePathChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    connect(&m_model, &MonitorViewModel::sourcePathChanged, this, [this] {
        if (isVisible()) {
            loadEntries();
        }
    });
    // A running batch also changes whether undo is offered.
    connect(&m_model, &MonitorViewModel::renameStateChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    applyColors();
}

QWidget* HistoryListView::makeHeader()
{
    auto* header = new TintedBar(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(kInset + 4, kInset, kInset + 4, kInset);
    auto* title = new QLabel(QStringLiteral("Transformation History"), header);
    title->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = theme::scaledFont(font(), 17);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    // Shows a count of zero until the first load replaces it.
    m_countLabel = new QLabel(viewText(HistoryListViewState::countText(0)), header);
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_countLabel->setFont(theme::captionFont(font()));
    // Labels in m_secondaryLabels are recoloured by applyColors on each palette change.
    m_secondaryLabels.push_back(m_countLabel);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(m_countLabel);
    return header;
}

QWidget* HistoryListView::makeEmptyState(QWidget* parent)
{
    auto* empty = new QWidget(parent);
    empty->setObjectName(QStringLiteral("emptyStateWidget"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(12);
    emptyColumn->addStretch(1);
    m_emptySymbol = new QLabel(empty);
    m_emptySymbol->setObjectName(QStringLiteral("emptySymbolLabel"));
    emptyColumn->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("No History"), empty);
    emptyTitle->setObjectName(QStringLiteral("emptyTitleLabel"));
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    emptyTitle->setFont(headline);
    m_secondaryLabels.push_back(emptyTitle);
    emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
    m_tertiaryLabel = new QLabel(QStringLiteral("Rename operations will appear here."), empty);
    m_tertiaryLabel->setObjectName(QStringLiteral("emptyTextLabel"));
    m_tertiaryLabel->setFont(theme::captionFont(font()));
    emptyColumn->addWidget(m_tertiaryLabel, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    return empty;
}

QWidget* HistoryListView::makeList(QWidget* parent)
{
    // The list view is given the dialog so it can ask for the keyboard button and report it.
    m_list = new HistoryRowList(*this, parent);
    m_list->setObjectName(QStringLiteral("historyListView"));
    m_list->setAccessibleName(QStringLiteral("Transformation History"));
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new HistoryRowDelegate(*this, *m_listModel));
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    // No selection is shown; the current index still tracks which row has the keyboard.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Mouse tracking lets hover state reach the delegate without a pressed button.
    m_list->setMouseTracking(true);
    // The row's buttons take the keyboard after the row itself (eventFilter).
    m_list->installEventFilter(this);
    // A new current row starts with the row itself holding the keyboard, not one of its buttons.
    // Assistive technology is told only while the list has focus.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        m_keyboardButton.reset();
        if (m_list->hasFocus()) {
            m_list->reportKeyboard();
        }
    });
    return m_list;
}

QWidget* HistoryListView::makeFooter()
{
    auto* footer = new TintedBar(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(kInset + 4, kInset, kInset + 4, kInset);
    footerRow->addStretch(1);
    auto* done = new QPushButton(QStringLiteral("Done"), footer);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    // Done closes the dialog with accept.
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footerRow->addWidget(done);
    return footer;
}

HistoryListView::~HistoryListView() = default;

const std::vector<HistoryListView::Entry>& HistoryListView::entries() const
{
    return m_listModel->entries();
}

// Example for a row from x 0 to 599: delete ends at 599 - 12 = 587 and spans 564 to 587; undo ends
// 28 px earlier at 559 (536 to 559); view ends at 531 (508 to 531). The +1 accounts for
// QRect::right being left + width - 1.
QRect HistoryListView::buttonRect(const QRect& rowRect, RowButton button)
{
    // From the trailing edge: delete, undo, view report. An undo batch has
    // no undo button; its slot stays empty so the columns line up.
    const int slot = button == RowButton::deleteEntry ? 0 : (button == RowButton::undo ? 1 : 2);
    const int right = rowRect.right() - kInset - slot * (kButtonSize + kButtonSpacing);
    return {right - kButtonSize + 1, rowRect.center().y() - kButtonSize / 2, kButtonSize, kButtonSize};
}

// Sub-second parts are dropped by the cast to seconds; the QDateTime is built in local time and
// formatted with the default locale.
QString HistoryListView::dateText(TransformationHistory::TimePoint time)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
    const QLocale locale;
    return RenameReportViewState::mediumDateText(local.date(), locale) + QStringLiteral(", ")
        + RenameReportViewState::shortTimeText(local.time(), locale);
}

// Each showing reads the history files afresh.
void HistoryListView::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    loadEntries();
}

void HistoryListView::loadEntries()
{
    // Each load gets a new number; a result arriving after a newer load started is dropped.
    const std::uint64_t generation = ++m_generation;
    runThenCallback(
        this,
        [folder = m_model.historyFolder(), source = m_model.sourcePath()] {
            // The flags start empty and are filled below, one per entry in entry order.
            Loaded loaded {TransformationHistory::listHistories(folder), {}, source};
            // Whether each batch was made in the open folder, as the undo
            // itself will judge it: by the folders the two paths lead to.
            loaded.inSourceFolder.reserve(loaded.entries.size());
            for (const Entry& entry : loaded.entries) {
                // With no folder open, no batch counts as made in it.
                loaded.inSourceFolder.push_back(source && HistoryUndo::isSameScanRoot(entry.scanRoot, *source));
            }
            return loaded;
        },
        [this, generation](Loaded loaded) {
            if (generation == m_generation) {
                applyEntries(std::move(loaded));
            }
        });
}

void HistoryListView::applyEntries(Loaded loaded)
{
    m_countLabel->setText(viewText(HistoryListViewState::countText(loaded.entries.size())));
    // Page 0, the empty state, when there are no entries.
    m_content->setCurrentIndex(loaded.entries.empty() ? 0 : 1);
    // A reload keeps the keyboard on the row (and the row's button) it was on.
    const QModelIndex current = m_list->currentIndex();
    // Remembered by url before the reset, since the reset invalidates the index.
    const std::optional<std::string> currentUrl = current.isValid() ? std::optional(m_listModel->entry(current.row()).url) : std::nullopt;
    const std::optional<RowButton> button = m_keyboardButton;
    m_listModel->setEntries(std::move(loaded.entries), std::move(loaded.inSourceFolder), std::move(loaded.source));
    const std::vector<Entry>& entries = m_listModel->entries();
    // The url is compared with the optional: it matches only if a url was remembered and is equal.
    const auto kept = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) { return entry.url == currentUrl; });
    // When the row is gone, the current index stays as the reset left it and the button is not
    // restored.
    if (currentUrl && kept != entries.end()) {
        m_list->setCurrentIndex(m_listModel->index(static_cast<int>(kept - entries.begin())));
        // Restored after setCurrentIndex, because its currentChanged handler clears the keyboard
        // button.
        m_keyboardButton = button;
    }
    m_loaded = true;
    // Sent after every applied load, empty or not.
    emit entriesLoaded();
}

// Combines the batch's folder, the open folder, whether a batch is running, and whether the batch
// was found made in the open folder when the list was read.
HistoryListViewState::UndoAvailability HistoryListView::undoAvailability(const Entry& entry) const
{
    return HistoryListViewState::undoAvailability(
        entry.scanRoot, m_model.sourcePath(), m_model.isRenaming(), m_listModel->isInFolder(entry, m_model.sourcePath()));
}

// Undo goes ahead only while available, so a click on a greyed undo does nothing; undo and delete
// both ask for confirmation first.
void HistoryListView::pressRowButton(const Entry& entry, RowButton button)
{
    switch (button) {
    case RowButton::viewReport:
        viewReport(entry);
        break;
    case RowButton::undo:
        if (undoAvailability(entry).enabled) {
            confirmUndo(entry);
        }
        break;
    case RowButton::deleteEntry:
        confirmDelete(entry);
        break;
    }
}

// Keyboard order is View, then Undo only when it is both shown and available, then Delete; there
// are always at least two stops.
std::vector<HistoryListView::RowButton> HistoryListView::keyboardStops(const Entry& entry) const
{
    std::vector<RowButton> stops {RowButton::viewReport};
    if (HistoryListViewState::rowLook(entry.operation).undoButton && undoAvailability(entry).enabled) {
        stops.push_back(RowButton::undo);
    }
    stops.push_back(RowButton::deleteEntry);
    return stops;
}

// Example with stops View, Undo, Delete: from the row, forward goes to View; forward from Delete
// returns false so Tab leaves the list; back from View returns to the row; back from the row
// returns false.
bool HistoryListView::moveKeyboardButton(bool forward)
{
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid()) {
        return false;
    }
    const std::vector<RowButton> stops = keyboardStops(m_listModel->entry(current.row()));
    // The row itself is the stop before its first button.
    const auto at = m_keyboardButton ? std::find(stops.begin(), stops.end(), *m_keyboardButton) : stops.end();
    std::optional<RowButton> next;
    if (forward) {
        if (at == stops.end()) {
            next = stops.front();
        } else if (at + 1 != stops.end()) {
            next = *(at + 1);
        } else {
            return false;
        }
    } else if (at == stops.end()) {
        return false;
    } else if (at != stops.begin()) {
        next = *(at - 1);
    }
    m_keyboardButton = next;
    m_list->viewport()->update();
    // Tells assistive technology the keyboard's new place.
    m_list->reportKeyboard();
    return true;
}

bool HistoryListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_list) {
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::FocusIn) {
        // Coming back with Shift+Tab, the current row's last button has it.
        m_keyboardButton.reset();
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason && m_list->currentIndex().isValid()) {
            m_keyboardButton = keyboardStops(m_listModel->entry(m_list->currentIndex().row())).back();
        }
        m_list->viewport()->update();
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift and keypad are the only modifiers allowed; Ctrl+Tab and the like pass through.
        const bool plain = (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            // Both the Backtab key and Shift+Tab step backward.
            const bool forward = key->key() == Qt::Key_Tab && !key->modifiers().testFlag(Qt::ShiftModifier);
            if (moveKeyboardButton(forward)) {
                // The keyboard moved, though the focus stayed: the window
                // shows its focus marks as after any Tab.
                window()->setAttribute(Qt::WA_KeyboardFocusChange);
                return true;
            }
            // Tab is leaving the row's stops: the row takes the keyboard back and the key goes on
            // so focus moves to the next widget.
            m_keyboardButton.reset();
        } else if (plain && m_keyboardButton && m_list->currentIndex().isValid()
            && (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // A copy, as the action may reload the list.
            pressRowButton(Entry(m_listModel->entry(m_list->currentIndex().row())), *m_keyboardButton);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The file is read through runThenCallback; on failure the error is logged and reportFailed sent,
// with no view opened.
void HistoryListView::viewReport(const Entry& entry)
{
    runThenCallback(
        this, [path = entry.url] { return loadReport(path); },
        [this](Result<RenameReport> report) {
            if (!report) {
                TESS_LOG_ERROR("❌ Failed to load history entry: " + report.error().message);
                emit reportFailed();
                return;
            }
            // Only one report view is open at a time: the previous one is closed first.
            if (m_reportView) {
                m_reportView->close();
            }
            // The export callback holds its own copy, and the guarded pointer keeps a deleted
            // dialog from being called.
            auto shared = std::make_shared<const RenameReport>(report.value());
            QPointer<HistoryListView> self(this);
            auto* view = new RenameReportView(
                report.value(),
                [self, shared] {
                    if (self) {
                        self->exportReport(*shared);
                    }
                },
                m_workspace, this);
            // The view deletes itself when closed.
            view->setAttribute(Qt::WA_DeleteOnClose);
            m_reportView = view;
            view->open();
        });
}

void HistoryListView::exportReport(const RenameReport& report)
{
    // A shared copy keeps the report alive for the save panel and the write that follow, whatever
    // happens to the caller's report.
    auto shared = std::make_shared<const RenameReport>(report);
    QPointer<HistoryListView> self(this);
    m_savePanel.open(ReportSaveRequest::historyReport(), m_model.settingsManager().settings().preferences.reportFormat,
        [self, shared](const std::optional<ReportSaveChoice>& choice) {
            // No choice means the panel was cancelled; nothing is written and exportFinished is
            // not sent.
            if (!self || !choice) {
                return;
            }
            runThenCallback(
                self.data(),
                [shared, path = choice->filePathBytes(), format = choice->format] {
                    // Success gives no message; failure logs the error and returns the text to
                    // show.
                    const Status written = ReportService::writeRenameReportFile(path, format, *shared);
                    if (written) {
                        TESS_LOG_INFO("History report exported to " + text::toValidUtf8(path));
                        return std::optional<std::string>();
                    }
                    const std::string failureText = "Failed to export history report: ";
                    TESS_LOG_ERROR("❌ " + failureText + written.error().message);
                    return std::optional<std::string>(MonitorViewModel::exportFailureMessage(failureText, path, written.error().message));
                },
                [self](std::optional<std::string> failure) {
                    if (!self) {
                        return;
                    }
                    if (failure) {
                        self->showExportFailure(*failure);
                    }
                    // Sent after a write whether it succeeded or failed.
                    emit self->exportFinished();
                });
        });
}

void HistoryListView::showExportFailure(const std::string& message)
{
    // Over the report it was exported from, as the main window's exports show theirs.
    QWidget* parent = m_reportView ? static_cast<QWidget*>(m_reportView.data()) : this;
    QMessageBox* box = AlertBox::make(parent, QStringLiteral("Export Failed"), viewText(message), QStringLiteral("exportFailedAlert"));
    box->setWindowTitle(QStringLiteral("Export Failed"));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Kept in m_exportAlert once opened.
    m_exportAlert = box;
    box->open();
}

void HistoryListView::openAlert(const AlertText& text, std::function<void()> onConfirm)
{
    // Cancel is the default and escape button, so only a click on the destructive button confirms.
    QMessageBox* box = AlertBox::make(this, text.title, viewText(text.message), text.objectName, QMessageBox::Warning);
    box->setWindowTitle(text.title);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    QPushButton* confirm = box->addButton(text.confirmTitle, QMessageBox::DestructiveRole);
    confirm->setObjectName(text.confirmObjectName);
    // Return and Escape take the harmless choice; the change needs its own button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [box, onConfirm = std::move(onConfirm)] {
        // Escape, Cancel or closing the window leave no destructive click, so onConfirm does not
        // run.
        if (box->clickedButton() != nullptr && box->buttonRole(box->clickedButton()) == QMessageBox::DestructiveRole) {
            onConfirm();
        }
    });
    // While an alert is up, confirmDelete and confirmUndo do nothing.
    m_alert = box;
    box->open();
}

void HistoryListView::confirmDelete(const Entry& entry)
{
    // Only one confirmation at a time.
    if (m_alert) {
        return;
    }
    openAlert({QStringLiteral("deleteAlert"), QStringLiteral("Delete History Entry"),
                  HistoryListViewState::deleteMessage(
                      HistoryListViewState::folderName(entry.scanRoot), dateText(entry.timestamp).toStdString()),
                  QStringLiteral("Delete"), QStringLiteral("deleteConfirmButton")},
        [this, entry] { deleteEntry(entry); });
}

void HistoryListView::deleteEntry(const Entry& entry)
{
    // On failure the error is only logged and the list stays as it is; on success the list is read
    // again.
    const Status removed = TransformationHistory::deleteHistory(entry.url);
    if (!removed) {
        TESS_LOG_ERROR("❌ Failed to delete history entry: " + removed.error().message);
        return;
    }
    loadEntries();
}

void HistoryListView::confirmUndo(const Entry& entry)
{
    // Only rename batches can be undone; any other operation is ignored here.
    if (m_alert || entry.operation != HistoryOperation::rename) {
        return;
    }
    openAlert({QStringLiteral("undoAlert"), QStringLiteral("Undo Rename"),
                  HistoryListViewState::undoMessage(HistoryListViewState::folderName(entry.scanRoot), entry.doneCount),
                  QStringLiteral("Undo"), QStringLiteral("undoConfirmButton")},
        [this, entry] {
            // The open folder may have changed while the alert was up.
            const HistoryListViewState::UndoAvailability availability = undoAvailability(entry);
            if (availability.enabled) {
                m_model.undoRename(entry.url);
            } else {
                TESS_LOG_WARN("HistoryListView: undo refused: " + availability.toolTip);
            }
            // The dialog closes after a confirmed undo, whether or not it was allowed.
            accept();
        });
}

void HistoryListView::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Colours derived from the palette are applied again whenever it changes.
    if (event->type() == QEvent::PaletteChange) {
        applyColors();
    }
}

void HistoryListView::applyColors()
{
    for (QLabel* label : m_secondaryLabels) {
        theme::setColor(*label, theme::secondaryLabel(palette()));
    }
    // The empty-state hint is window text at 30% opacity; the clock symbol is rendered again for
    // the device pixel ratio.
    theme::setColor(*m_tertiaryLabel, theme::withOpacity(palette().color(QPalette::WindowText), 0.3));
    m_emptySymbol->setPixmap(symbol::pixmap("clock.arrow.circlepath", QSize(36, 36), theme::secondaryLabel(palette()), devicePixelRatioF()));
}

}  // namespace tess
