/*
 * Shows the monitor's indexed files as a list under a header of issue-type badges, a select-all
 * box, a name filter, an item-type picker and a button that swaps the row delegate between inline
 * and side-by-side. The widget keeps little state of its own: each MonitorViewModel signal runs an
 * update method that re-reads the model and sets the widgets, and edits made in the header go back
 * through model setters. A stacked widget shows the list while the list model has rows, and
 * otherwise an empty state chosen from the model's issue and indexed counts. Row menus and
 * delegate checkbox clicks act on the file the list model holds at that row, and a rename is
 * emitted as renameRequested for the host.
 */
#include "ui/issuelist/FileListView.h"
#include "ui/widgets/ViewText.h"

#include "model/MonitorViewModel.h"
#include "ui/issuelist/IssueFilterBadge.h"
#include "ui/issuelist/IssueFilterSelection.h"
#include "ui/issuelist/IssueListModel.h"
#include "ui/issuelist/ResultRowDelegate.h"
#include "ui/issuelist/RowPresentation.h"
#include "ui/issuelist/SideBySideRowDelegate.h"
#include "ui/widgets/ActionTitle.h"
#include "ui/widgets/FillRowLayout.h"
#include "ui/widgets/FocusReportingListView.h"
#include "ui/widgets/Symbol.h"
#include "ui/widgets/Theme.h"
#include "ui/widgets/TriStateCheckbox.h"
#include "ui/widgets/Workspace.h"

#include <QAction>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QStyleOptionFocusRect>
#include <QToolButton>
#include <QVBoxLayout>

namespace tess {
namespace {

// Side of the magnifying glass painted in the search field; the field's left margin leaves 8
// pixels before it and 4 after it.
constexpr int kSearchIconSize = 11;
constexpr int kPickerWidth = 150;
constexpr int kEmptySymbolSize = 32;

// Maps the model's three-state value onto Qt's; unchecked, and any value the switch does not list,
// falls through to Qt::Unchecked.
Qt::CheckState checkState(CheckboxState state)
{
    switch (state) {
    case CheckboxState::checked:
        return Qt::Checked;
    case CheckboxState::mixed:
        return Qt::PartiallyChecked;
    case CheckboxState::unchecked:
        break;
    }
    return Qt::Unchecked;
}

}  // namespace

// The list model and both delegates are children of this widget and live as long as it does;
// toggleSideBySide only swaps which delegate the list view uses.
FileListView::FileListView(MonitorViewModel& model, Workspace& workspace, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_workspace(workspace)
    , m_listModel(new IssueListModel(model, this))
    , m_inlineDelegate(new ResultRowDelegate(this))
    , m_sideBySideDelegate(new SideBySideRowDelegate(this))
{
    setObjectName(QStringLiteral("fileListView"));

    m_listView = new FocusReportingListView;
    m_listView->setObjectName(QStringLiteral("issueListView"));
    m_listView->setAccessibleName(QStringLiteral("Issues"));
    // Rows share one measured size, so a long list lays out without asking the delegate about
    // every row.
    m_listView->setUniformItemSizes(true);
    // Qt's own selection is off: which files are selected lives in the model's selected file IDs
    // and is changed through the delegates' toggle signal.
    m_listView->setSelectionMode(QAbstractItemView::NoSelection);
    m_listView->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_listView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_listView->setModel(m_listModel);
    m_listView->setItemDelegate(m_inlineDelegate);

    // The list and the empty state share one place; updateContent picks which of them shows.
    m_content = new QStackedWidget;
    m_content->setObjectName(QStringLiteral("contentStackedWidget"));
    m_content->addWidget(m_listView);
    m_content->addWidget(makeEmptyState());

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());
    layout->addWidget(divider);
    layout->addWidget(m_content, 1);

    // Both delegates are wired up front, so a checkbox click reaches toggleRow whichever delegate
    // is installed.
    for (RowDelegate* delegate : {static_cast<RowDelegate*>(m_inlineDelegate), static_cast<RowDelegate*>(m_sideBySideDelegate)}) {
        connect(delegate, &RowDelegate::toggleSelectionRequested, this, &FileListView::toggleRow);
    }
    connect(m_listView, &QWidget::customContextMenuRequested, this, &FileListView::showRowMenu);

    // Each signal re-reads only the part it affects; the badges are rebuilt from the files, since
    // the set of issue types can change with them.
    connect(&m_model, &MonitorViewModel::issueFilesChanged, this, &FileListView::updateBadges);
    connect(&m_model, &MonitorViewModel::selectedIssueFiltersChanged, this, &FileListView::updateBadgeStates);
    connect(&m_model, &MonitorViewModel::searchTextChanged, this, &FileListView::updateSearch);
    connect(&m_model, &MonitorViewModel::itemTypeFilterChanged, this, &FileListView::updateItemType);
    connect(&m_model, &MonitorViewModel::selectedFileIDsChanged, this, &FileListView::updateSelectAll);
    // Both counts feed the empty state's symbol and wording, so a change of either redraws it.
    connect(&m_model, &MonitorViewModel::issueCountChanged, this, &FileListView::updateContent);
    connect(&m_model, &MonitorViewModel::totalIndexedChanged, this, &FileListView::updateContent);
    connect(&m_model, &MonitorViewModel::monitoringStatusChanged, this, &FileListView::updateRenameAction);
    connect(&m_model, &MonitorViewModel::renameStateChanged, this, &FileListView::updateRenameAction);
    // A reset can add or remove rows and change which of them are selectable, so the box and the
    // list-or-empty page are both refreshed.
    connect(m_listModel, &QAbstractItemModel::modelReset, this, [this] {
        updateSelectAll();
        updateContent();
    });

    // The signals report only later changes, so every widget is filled once from the model's
    // current state. This needs the widgets that makeHeader and makeEmptyState created above.
    updateBadges();
    updateSearch();
    updateItemType();
    updateSelectAll();
    updateDisplayMode();
    updateContent();
}

FileListView::~FileListView() = default;

// Builds the badge row above a row of controls and sets the member widgets that the update methods
// use; the badge row stays empty until updateBadges fills it.
QWidget* FileListView::makeHeader()
{
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("headerWidget"));
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_badgeRow = new QWidget;
    m_badgeRow->setObjectName(QStringLiteral("badgeRowWidget"));
    // The cards share the row; where their counts would not fit in one, they
    // wrap onto more.
    m_badgeLayout = new FillRowLayout(m_badgeRow, 4, 4);
    m_badgeLayout->setContentsMargins(12, 8, 12, 0);
    column->addWidget(m_badgeRow);

    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(12, 0, 12, 8);
    controls->setSpacing(8);
    column->addLayout(controls);

    m_selectAllBox = new TriStateCheckbox;
    m_selectAllBox->setObjectName(QStringLiteral("selectAllCheckbox"));
    m_selectAllBox->setToolTip(QStringLiteral("Select all visible items"));
    m_selectAllBox->setAccessibleName(QStringLiteral("Select all visible items"));
    // Connected to clicked: the box's own new state is not read, and toggleSelectAllVisible
    // decides from the model.
    connect(m_selectAllBox, &QAbstractButton::clicked, this, &FileListView::toggleSelectAllVisible);
    controls->addWidget(m_selectAllBox);

    controls->addWidget(makeSearchField(), 1);

    controls->addWidget(makeItemTypePicker());

    controls->addStretch(1);

    m_displayModeButton = new QToolButton;
    m_displayModeButton->setObjectName(QStringLiteral("displayModeButton"));
    m_displayModeButton->setFont(theme::captionFont(font()));
    connect(m_displayModeButton, &QToolButton::clicked, this, &FileListView::toggleSideBySide);
    controls->addWidget(m_displayModeButton);
    return header;
}

QWidget* FileListView::makeSearchField()
{
    // The container paints its own rounded fill and magnifying glass in eventFilter. Its left
    // margin of 8 + 11 + 4 = 23 pixels keeps typed text clear of the icon drawn at x 8.
    m_searchField = new QWidget;
    m_searchField->setObjectName(QStringLiteral("searchFieldWidget"));
    m_searchField->installEventFilter(this);
    auto* searchLayout = new QHBoxLayout(m_searchField);
    searchLayout->setContentsMargins(8 + kSearchIconSize + 4, 4, 8, 4);
    searchLayout->setSpacing(4);
    m_searchEdit = new QLineEdit;
    m_searchEdit->setObjectName(QStringLiteral("searchLineEdit"));
    m_searchEdit->setPlaceholderText(QStringLiteral("Filter by name..."));
    m_searchEdit->setAccessibleName(QStringLiteral("Filter by name"));
    m_searchEdit->setFrame(false);
    m_searchEdit->installEventFilter(this);  // the field shows its focus
    m_searchEdit->setFont(theme::captionFont(font()));
    QPalette editPalette = m_searchEdit->palette();
    // A transparent base lets the container's painted fill show through the frameless editor.
    editPalette.setColor(QPalette::Base, Qt::transparent);
    m_searchEdit->setPalette(editPalette);
    m_clearSearchAction = new QAction(symbol::icon("xmark.circle.fill", QPalette::PlaceholderText), QStringLiteral("Clear filter"), this);
    m_clearSearchAction->setObjectName(QStringLiteral("clearSearchAction"));
    // Hidden until updateSearch finds text to clear.
    m_clearSearchAction->setVisible(false);
    m_searchEdit->addAction(m_clearSearchAction, QLineEdit::TrailingPosition);
    // The line editor's button does not follow its action's visibility.
    for (QToolButton* button : m_searchEdit->findChildren<QToolButton*>()) {
        // The matching button is kept so updateSearch can hide it too; if none matches,
        // updateSearch checks it for null before use.
        if (button->defaultAction() == m_clearSearchAction) {
            m_clearSearchButton = button;
            m_clearSearchButton->setObjectName(QStringLiteral("clearSearchButton"));
        }
    }
    connect(m_clearSearchAction, &QAction::triggered, this, &FileListView::clearSearchText);
    // textEdited fires only for user edits, not for setText, so updateSearch writing the model's
    // text back does not echo into the model.
    connect(m_searchEdit, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setSearchText(text.toStdString()); });
    searchLayout->addWidget(m_searchEdit);
    return m_searchField;
}

// One checkable segment per item-type filter, whose group ID is its index in allItemTypeFilters;
// updateItemType and the idClicked handler both rely on that index.
QWidget* FileListView::makeItemTypePicker()
{
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("itemTypePickerWidget"));
    picker->setFixedWidth(kPickerWidth);
    auto* pickerLayout = new QHBoxLayout(picker);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    m_itemTypeGroup = new QButtonGroup(this);
    // Checking one segment unchecks the others.
    m_itemTypeGroup->setExclusive(true);
    const auto& filters = allItemTypeFilters();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        auto* button = new QToolButton;
        const QString label = actionTitle(rawValue(filters[i]));
        button->setObjectName(QStringLiteral("itemType%1Button").arg(label));
        button->setText(label);
        button->setCheckable(true);
        button->setFont(theme::captionFont(font()));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        m_itemTypeGroup->addButton(button, static_cast<int>(i));
        pickerLayout->addWidget(button);
    }
    connect(m_itemTypeGroup, &QButtonGroup::idClicked, this,
        [this](int id) { m_model.setItemTypeFilter(allItemTypeFilters()[static_cast<std::size_t>(id)]); });
    return picker;
}

QWidget* FileListView::makeEmptyState()
{
    // Stretches above and below centre the symbol, title and text vertically; the labels start
    // blank and updateContent fills them.
    m_emptyState = new QWidget;
    m_emptyState->setObjectName(QStringLiteral("emptyStateWidget"));
    m_emptyState->setAutoFillBackground(true);
    m_emptyState->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(m_emptyState);
    column->setSpacing(8);
    column->addStretch(1);
    m_emptySymbol = new QLabel;
    m_emptySymbol->setObjectName(QStringLiteral("emptySymbolLabel"));
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    m_emptyTitle = new QLabel;
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitleLabel"));
    // Plain text, so text from the model is never read as markup.
    m_emptyTitle->setTextFormat(Qt::PlainText);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    m_emptyTitle->setFont(headline);
    m_emptyText = new QLabel;
    m_emptyText->setObjectName(QStringLiteral("emptyTextLabel"));
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setFont(theme::captionFont(font()));
    column->addWidget(m_emptySymbol);
    column->addWidget(m_emptyTitle);
    column->addWidget(m_emptyText);
    column->addStretch(1);
    return m_emptyState;
}

// --- Reading the view model ------------------------------------------------------------

void FileListView::updateBadges()
{
    // Badges are rebuilt only when the list of types differs in length or order, otherwise the
    // widgets are kept and only their counts change. For example {a, b} to {a, b} keeps both
    // badges, and {a, b} to {b, a} rebuilds both.
    const std::vector<std::string>& keys = m_model.availableIssueTypes();
    bool same = keys.size() == m_badges.size();
    for (std::size_t i = 0; same && i < keys.size(); ++i) {
        same = m_badges[i]->issueType() == keys[i];
    }
    if (!same) {
        for (IssueFilterBadge* badge : m_badges) {
            // Deleting a widget also takes it out of its layout.
            delete badge;
        }
        m_badges.clear();
        for (const std::string& key : keys) {
            auto* badge = new IssueFilterBadge;
            badge->setIssueType(key);
            // The key is captured by value, so each badge toggles its own type after the vector
            // changes.
            connect(badge, &QAbstractButton::clicked, this, [this, key] { toggleIssueFilter(key); });
            m_badgeLayout->addWidget(badge);
            m_badges.push_back(badge);
        }
    }
    // With no types the row hides and takes no header space.
    m_badgeRow->setVisible(!m_badges.empty());
    const auto& counts = m_model.issueTypeCounts();
    for (IssueFilterBadge* badge : m_badges) {
        const auto found = counts.find(badge->issueType());
        // A type with no entry in the counts shows 0.
        badge->setCount(found == counts.end() ? 0 : found->second);
    }
    // A new badge starts active, so every state is set from the model again here.
    updateBadgeStates();
}

void FileListView::updateBadgeStates()
{
    for (IssueFilterBadge* badge : m_badges) {
        badge->setActive(isIssueFilterActive(m_model.selectedIssueFilters(), badge->issueType()));
    }
}

void FileListView::updateSelectAll()
{
    // The palette is applied on each update, so after a palette change the box matches the row
    // checkboxes.
    m_selectAllBox->setPalette(RowDelegate::checkboxPalette(palette()));
    m_selectAllBox->setState(checkState(m_model.selectAllState()));
}

void FileListView::updateSearch()
{
    const QString text = viewText(m_model.searchText());
    // Written only when it differs, so typing that already reached the model does not reset the
    // editor's cursor and undo history.
    if (m_searchEdit->text() != text) {
        m_searchEdit->setText(text);
    }
    // Empty text hides the clear button; any text shows it.
    m_clearSearchAction->setVisible(!text.isEmpty());
    if (m_clearSearchButton != nullptr) {
        m_clearSearchButton->setVisible(!text.isEmpty());
    }
}

void FileListView::updateItemType()
{
    const auto& filters = allItemTypeFilters();
    for (std::size_t i = 0; i < filters.size(); ++i) {
        // Only the matching segment is checked and the group unchecks the rest; if no filter
        // matches, the previous check stays.
        if (filters[i] == m_model.itemTypeFilter()) {
            m_itemTypeGroup->button(static_cast<int>(i))->setChecked(true);
        }
    }
    // The segments are recoloured after the check moves.
    theme::colorSegments(m_itemTypeGroup->buttons(), palette());
}

void FileListView::updateDisplayMode()
{
    // The icon is highlighted while side-by-side rows are on.
    m_displayModeButton->setIcon(symbol::icon("arrow.left.arrow.right", m_showSideBySide ? QPalette::Highlight : QPalette::PlaceholderText));
    m_displayModeButton->setToolTip(viewText(displayModeHelp(m_showSideBySide)));
    m_displayModeButton->setAccessibleName(viewText(displayModeHelp(m_showSideBySide)));
}

void FileListView::updateContent()
{
    // Any row wins over the empty state, whatever the counts; only at zero rows does
    // emptyListState choose the symbol, title and text from the issue and indexed counts.
    if (m_listModel->rowCount() > 0) {
        m_content->setCurrentWidget(m_listView);
        return;
    }
    const EmptyListState state = emptyListState(m_model.issueCount(), m_model.totalIndexed());
    const QPalette& pal = palette();
    // A state without a colour of its own takes the secondary label colour.
    const QColor symbolColor = state.symbolColor ? namedColor(*state.symbolColor, pal) : theme::secondaryLabel(pal);
    m_emptySymbol->setPixmap(symbol::pixmap(state.symbol, QSize(kEmptySymbolSize, kEmptySymbolSize), symbolColor, devicePixelRatioF()));
    m_emptyTitle->setText(viewText(state.title));
    m_emptyText->setText(viewText(state.text));
    theme::setColor(*m_emptyText, theme::secondaryLabel(pal));
    m_content->setCurrentWidget(m_emptyState);
}

void FileListView::updateRenameAction()
{
    // Only a row menu with a rename entry sets this; scanning and renaming changes then enable or
    // disable that entry.
    if (m_rowRenameAction) {
        m_rowRenameAction->setEnabled(isRenameAllowed());
    }
}

// --- Operations ------------------------------------------------------------------------

void FileListView::toggleSelectAllVisible()
{
    // When every visible selectable item is already selected, the click clears them; from
    // unchecked or mixed it adds all selectable IDs in the filter to the existing selection,
    // keeping files selected outside the filter.
    if (m_model.selectAllState() == CheckboxState::checked) {
        m_model.deselectAllInFilter();
    } else {
        ItemIdSet ids = m_model.selectedFileIDs();
        ids.insert(m_model.selectableIDsInFilter().begin(), m_model.selectableIDsInFilter().end());
        m_model.setSelectedFileIDs(std::move(ids));
    }
    // The box shows what the model says, whatever the click did to it.
    updateSelectAll();
}

void FileListView::toggleIssueFilter(const std::string& key)
{
    // The model is given each set issueFilterTapStores returns, in its order, so one click can
    // change the model more than once.
    for (const std::optional<IssueFilterSet>& store : issueFilterTapStores(m_model.selectedIssueFilters(), key, m_model.availableIssueTypes())) {
        m_model.setSelectedIssueFilters(store);
    }
}

void FileListView::clearSearchText()
{
    m_model.setSearchText(std::string());
}

void FileListView::toggleSideBySide()
{
    // The display mode is this widget's own state, not the model's.
    m_showSideBySide = !m_showSideBySide;
    m_listView->setItemDelegate(m_showSideBySide ? static_cast<QAbstractItemDelegate*>(m_sideBySideDelegate)
                                                 : static_cast<QAbstractItemDelegate*>(m_inlineDelegate));
    // Uniform item sizes keep the first row's size: measure again.
    m_listView->doItemsLayout();
    updateDisplayMode();
}

void FileListView::toggleSelection(const IndexedFile& file)
{
    // A file that needs no rename is never selected by a click: the selection stays unchanged.
    if (!file.needsRename) {
        return;
    }
    ItemIdSet ids = m_model.selectedFileIDs();
    // erase returns how many it removed: 0 means the ID was absent, so it is added, and otherwise
    // the removal is the toggle.
    if (ids.erase(file.id) == 0) {
        ids.insert(file.id);
    }
    m_model.setSelectedFileIDs(std::move(ids));
}

void FileListView::revealInFileManager(const IndexedFile& file)
{
    m_workspace.revealPath(file.path);
}

void FileListView::copyPath(const IndexedFile& file)
{
    m_workspace.copyText(viewText(file.relativePath));
}

bool FileListView::isRenameAllowed() const
{
    // Renaming is refused while a scan runs or a rename is already under way.
    return !m_model.monitoringStatus().isScanning() && !m_model.isRenaming();
}

void FileListView::renameSingleFile(const IndexedFile& file)
{
    // Checked again when triggered, since the state may have changed after the menu was built.
    if (!isRenameAllowed()) {
        return;
    }
    // No result means nothing is emitted; otherwise the one result goes out as a one-element list.
    if (std::optional<FileTransformationResult> result = singleRenameResult(file)) {
        emit renameRequested({std::move(*result)});
    }
}

void FileListView::toggleRow(int row)
{
    // A row with no file gives null and is ignored.
    if (const IndexedFile* file = m_listModel->fileAt(row)) {
        toggleSelection(*file);
    }
}

QMenu* FileListView::makeRowMenu(int row)
{
    const IndexedFile* found = m_listModel->fileAt(row);
    if (found == nullptr) {
        return nullptr;
    }
    // The item as it is now: the list may be replaced while the menu is open.
    const IndexedFile file = *found;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // The menu deletes itself once closed, so showRowMenu only pops it up.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const RowStyle style = m_showSideBySide ? RowStyle::sideBySide : RowStyle::inlineRow;
    // Which entries appear, their order, enabled states and dividers all come from rowMenuEntries
    // for the current row style.
    for (const RowMenuEntry& entry : rowMenuEntries(style, file, true, isRenameAllowed())) {
        QAction* action = menu->addAction(symbol::icon(entry.symbol), actionTitle(entry.title));
        action->setEnabled(entry.enabled);
        switch (entry.action) {
        case RowAction::rename:
            action->setObjectName(QStringLiteral("renameAction"));
            // Each handler captures the copied file, not the row number.
            connect(action, &QAction::triggered, this, [this, file] { renameSingleFile(file); });
            m_rowRenameAction = action;
            break;
        case RowAction::reveal:
            action->setObjectName(QStringLiteral("revealAction"));
            connect(action, &QAction::triggered, this, [this, file] { revealInFileManager(file); });
            break;
        case RowAction::copyPath:
            action->setObjectName(QStringLiteral("copyPathAction"));
            connect(action, &QAction::triggered, this, [this, file] { copyPath(file); });
            break;
        }
        if (entry.dividerAfter) {
            menu->addSeparator();
        }
    }
    return menu;
}

void FileListView::showRowMenu(const QPoint& position)
{
    const QModelIndex index = m_listView->indexAt(position);
    // A click outside every row gives an invalid index and no menu.
    if (QMenu* menu = index.isValid() ? makeRowMenu(index.row()) : nullptr) {
        // The position is in viewport coordinates, so it is mapped to the screen from the
        // viewport.
        menu->popup(m_listView->viewport()->mapToGlobal(position));
    }
}

// --- Events ----------------------------------------------------------------------------

bool FileListView::eventFilter(QObject* watched, QEvent* event)
{
    // The field's paint is done here and consumed: a rounded fill at 10% of the secondary colour,
    // the glass centred vertically at x 8, then a focus frame while the editor has focus.
    if (watched == m_searchField && event->type() == QEvent::Paint) {
        QPainter painter(m_searchField);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = m_searchField->palette();
        const QColor secondary = theme::secondaryLabel(pal);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(m_searchField->rect()), 6, 6);
        const QColor fill = theme::withOpacity(secondary, 0.1);
        painter.fillPath(shape, fill);
        // For a 30-pixel-high field the 11-pixel icon starts at (30 - 11) / 2 = 9.5.
        const qreal top = (m_searchField->height() - kSearchIconSize) / 2.0;
        symbol::paint(painter, QRectF(8, top, kSearchIconSize, kSearchIconSize), "magnifyingglass", secondary);
        if (m_searchEdit->hasFocus()) {
            // The frameless line editor's focus mark goes round the field.
            QStyleOptionFocusRect focus;
            focus.initFrom(m_searchEdit);
            focus.rect = m_searchField->rect();
            // The frame's background is the fill blended over the window, the colour that lies
            // under it.
            focus.backgroundColor = theme::composite(fill, pal.color(QPalette::Window));
            m_searchField->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, m_searchField);
        }
        // Returning true keeps the field from painting itself over this.
        return true;
    }
    if (watched == m_searchEdit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Focus entering or leaving the editor repaints the field, so the frame appears or goes.
        m_searchField->update();
    }
    return QWidget::eventFilter(watched, event);
}

void FileListView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // Colours are resolved from the palette: take the new one.
        updateContent();
        updateSelectAll();
        updateItemType();
        // Row delegates take their colours from the palette, so the rows are repainted too.
        m_listView->viewport()->update();
    }
    QWidget::changeEvent(event);
}

}  // namespace tess
