/*
 * The history list widget is exposed to assistive technology as a list of rows, each row an item
 * whose children are the buttons it draws. Rows and buttons are not widgets: their interfaces are
 * made on demand in child(), registered with QAccessible, and kept by id. An id is reused while
 * the same history file stays at that index, and is deleted and replaced otherwise. Each interface
 * holds a RowPlace, which finds its entry again on every query by index and file url, so a row
 * that moved or vanished reports invalid, with empty text and a disabled state. Keyboard focus
 * comes from the list's focus, its current index and the view's keyboard button, and
 * reportKeyboard sends a Focus event for the row or its focused button.
 */
#include "ui/history/HistoryListAccessible.h"

#include "ui/history/HistoryListView.h"
#include "ui/history/HistoryListViewState.h"
#include "ui/history/HistoryRowList.h"
#include "ui/widgets/ViewText.h"

#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <string>

namespace tess {

namespace {

using RowButton = HistoryListView::RowButton;

// The interface of `id`, or null when it is gone.
QAccessibleInterface* interfaceOf(QAccessible::Id id)
{
    // An id of 0 marks an empty slot; forget sets ids back to 0.
    return id != 0 ? QAccessible::accessibleInterface(id) : nullptr;
}

// Where `child` is among the interfaces of `ids`; -1 when it is not.
int indexAmong(const std::vector<QAccessible::Id>& ids, const QAccessibleInterface* child)
{
    // A null child matches nothing, so -1 comes back without any lookup.
    for (std::size_t i = 0; child != nullptr && i < ids.size(); ++i) {
        if (interfaceOf(ids[i]) == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void forget(QAccessible::Id& id)
{
    // The interface is deleted through QAccessible, which also unregisters it; resetting the id to
    // 0 keeps a second call from deleting it again.
    if (id != 0) {
        QAccessible::deleteAccessibleInterface(id);
        id = 0;
    }
}

QString plain(std::string_view text)
{
    return viewText(text);
}

// What the row and button interfaces share: the list, the row and the
// history file it shows (a row whose place holds another file is gone).
class RowPlace {
public:
    RowPlace(HistoryRowList* list, int row, std::string url)
        : m_list(list)
        , m_row(row)
        , m_url(std::move(url))
    {
    }

    bool isValid() const { return entry() != nullptr; }
    // The entry the row shows; null once the row is gone.
    const HistoryListView::Entry* entry() const
    {
        const HistoryListView* view = owner();
        if (view == nullptr) {
            return nullptr;
        }
        const std::vector<HistoryListView::Entry>& entries = view->entries();
        // The row counts only while its index still holds the same url. For example, when the
        // entry at index 1 is deleted and index 2 moves up to 1, a place made for index 2 now
        // finds no entry, or an entry with another url, and returns null.
        return m_row >= 0 && static_cast<std::size_t>(m_row) < entries.size() && entries[static_cast<std::size_t>(m_row)].url == m_url
            ? &entries[static_cast<std::size_t>(m_row)]
            : nullptr;
    }
    HistoryRowList* list() const { return m_list.data(); }
    HistoryListView* owner() const
    {
        HistoryRowList* shown = m_list.data();
        return shown != nullptr ? &shown->owner() : nullptr;
    }
    int row() const { return m_row; }
    const std::string& url() const { return m_url; }
    QWindow* window() const
    {
        const HistoryRowList* shown = m_list.data();
        return shown != nullptr ? shown->window()->windowHandle() : nullptr;
    }
    // Where the row lies in its list's viewport, and on the screen.
    QRect viewportRect() const
    {
        const HistoryRowList* shown = m_list.data();
        // The rect is in viewport coordinates; it is empty once the list is gone.
        return shown != nullptr ? shown->visualRect(shown->model()->index(m_row, 0)) : QRect();
    }
    QRect rowRect() const
    {
        const HistoryRowList* shown = m_list.data();
        const QRect local = viewportRect();
        // It is mapped to global coordinates because accessible rects are given in screen
        // coordinates.
        return shown != nullptr ? QRect(shown->viewport()->mapToGlobal(local.topLeft()), local.size()) : QRect();
    }
    bool isScrolledAway() const
    {
        const HistoryRowList* shown = m_list.data();
        // A row outside the visible viewport, and every row of a destroyed list, counts as
        // scrolled away; RowAccessible reports it as invisible.
        return shown == nullptr || !shown->viewport()->rect().intersects(viewportRect());
    }
    // The current row's button that has the keyboard while the keyboard is
    // on this row; none otherwise.
    std::optional<RowButton> keyboardButton() const
    {
        const HistoryListView* view = owner();
        // The view's keyboard button only counts for the row that holds the keyboard, so every
        // other row reports no focused button.
        return view != nullptr && hasKeyboard() ? view->keyboardButton() : std::nullopt;
    }
    // Whether the keyboard is on this row (with or without one of its buttons).
    bool hasKeyboard() const
    {
        const HistoryRowList* shown = m_list.data();
        return shown != nullptr && shown->hasFocus() && shown->currentIndex().row() == m_row;
    }

private:
    QPointer<HistoryRowList> m_list;
    int m_row;
    std::string m_url;
};

// One button a row draws.
class RowButtonAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowButtonAccessible(RowPlace place, RowButton button)
        : m_place(std::move(place))
        , m_button(button)
    {
    }

    RowButton button() const { return m_button; }

    bool isValid() const override { return m_place.isValid(); }
    // Buttons are painted by the row, so there is no object behind them.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_place.window(); }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        // The parent is the row interface registered for this row in the list, made anew if that
        // slot is empty or shows another file.
        HistoryRowList* shown = m_place.list();
        QAccessibleInterface* list = shown != nullptr ? QAccessible::queryAccessibleInterface(shown) : nullptr;
        return list != nullptr ? list->child(m_place.row()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        const HistoryListView::Entry* entry = m_place.entry();
        const HistoryListView* view = m_place.owner();
        if (entry == nullptr || view == nullptr) {
            return {};
        }
        switch (t) {
        case QAccessible::Name:
            return plain(HistoryListViewState::rowButtonText(m_button).label);
        case QAccessible::Description:
            // Undo says why it cannot act now.
            return m_button == RowButton::undo ? plain(view->undoAvailability(*entry).toolTip)
                                               : plain(HistoryListViewState::rowButtonText(m_button).help);
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override
    {
        const QRect row = m_place.rowRect();
        // The button's rect is derived from the row's screen rect, so it follows the row as the
        // list scrolls.
        return HistoryListView::buttonRect(row, m_button);
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        const HistoryListView::Entry* entry = m_place.entry();
        const HistoryListView* view = m_place.owner();
        state.focusable = true;
        // Every button is disabled once its row is gone; Undo is also disabled when the view
        // reports it unavailable.
        state.disabled = entry == nullptr || view == nullptr || (m_button == RowButton::undo && !view->undoAvailability(*entry).enabled);
        // An empty optional never equals a button, so no button is focused unless its row holds
        // the keyboard.
        state.focused = m_place.keyboardButton() == m_button;
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the action interface is offered; every other type returns null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override
    {
        const HistoryListView::Entry* entry = m_place.entry();
        HistoryListView* view = m_place.owner();
        if (actionName == pressAction() && entry != nullptr && view != nullptr) {
            // Copied: the action may reload the list.
            view->pressRowButton(HistoryListView::Entry(*entry), m_button);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    RowPlace m_place;
    RowButton m_button;
};

// One row: a list item named by its batch, its buttons its children.
class RowAccessible : public QAccessibleInterface {
public:
    explicit RowAccessible(RowPlace place)
        : m_place(std::move(place))
    {
    }
    ~RowAccessible() override
    {
        // Destroying a row also unregisters and deletes the button interfaces it made.
        for (QAccessible::Id& id : m_buttons) {
            forget(id);
        }
    }

    const RowPlace& place() const { return m_place; }

    bool isValid() const override { return m_place.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_place.window(); }
    QAccessibleInterface* focusChild() const override
    {
        const std::optional<RowButton> button = m_place.keyboardButton();
        if (!button) {
            return nullptr;
        }
        // The keyboard button's place in the row's button order is its child index. For example,
        // Delete is child 2 when Undo is shown and child 1 when it is not.
        const std::vector<RowButton> shown = buttons();
        const auto at = std::find(shown.begin(), shown.end(), *button);
        return at != shown.end() ? child(static_cast<int>(at - shown.begin())) : nullptr;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point is in screen coordinates and is compared with each button's screen rect; the
        // first button that contains it wins.
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* button = child(i);
            if (button != nullptr && button->rect().contains(x, y)) {
                return button;
            }
        }
        return nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        HistoryRowList* shown = m_place.list();
        return shown != nullptr ? QAccessible::queryAccessibleInterface(shown) : nullptr;
    }
    QAccessibleInterface* child(int index) const override
    {
        const std::vector<RowButton> shown = buttons();
        if (index < 0 || static_cast<std::size_t>(index) >= shown.size()) {
            return nullptr;
        }
        // There is one id slot per shown button, and 0 until that button's interface is made; the
        // vector is mutable because child() is const.
        m_buttons.resize(shown.size(), 0);
        QAccessible::Id& id = m_buttons[static_cast<std::size_t>(index)];
        // A slot is reused only when it holds the same kind of button. When Undo appears or goes,
        // index 1 switches between undo and deleteEntry, and a new interface replaces the old one.
        if (auto* made = static_cast<RowButtonAccessible*>(interfaceOf(id)); made != nullptr && made->button() == shown[static_cast<std::size_t>(index)]) {
            return made;
        }
        forget(id);
        auto* button = new RowButtonAccessible(m_place, shown[static_cast<std::size_t>(index)]);
        id = QAccessible::registerAccessibleInterface(button);
        return button;
    }
    int childCount() const override { return static_cast<int>(buttons().size()); }
    // Only buttons whose interfaces were already made can be found here.
    int indexOfChild(const QAccessibleInterface* child) const override { return indexAmong(m_buttons, child); }
    QString text(QAccessible::Text t) const override
    {
        const HistoryListView::Entry* entry = m_place.entry();
        if (entry == nullptr || t != QAccessible::Name) {
            return {};
        }
        // The name combines the scan root's folder name, the date, the detail text built from
        // count and flags, and whether the batch was an undo.
        const std::string folder = HistoryListViewState::folderName(entry->scanRoot);
        return plain(HistoryListViewState::rowAccessibleName(folder, HistoryListView::dateText(entry->timestamp).toStdString(),
            HistoryListViewState::detailText(entry->doneCount, entry->interrupted, entry->incomplete, entry->damaged),
            entry->operation == HistoryOperation::undo));
    }
    void setText(QAccessible::Text, const QString&) override { }
    QRect rect() const override { return m_place.rowRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.focusable = true;
        // A row is focused only while it holds the keyboard and none of its buttons does;
        // otherwise the button is the focused one.
        state.focused = m_place.hasKeyboard() && !m_place.keyboardButton();
        state.invisible = m_place.isScrolledAway();
        return state;
    }

private:
    // The buttons the row shows: View and Delete, and Undo for a rename.
    std::vector<RowButton> buttons() const
    {
        const HistoryListView::Entry* entry = m_place.entry();
        if (entry == nullptr) {
            return {};
        }
        // Whether a row shows Undo depends on the look set for its operation.
        if (HistoryListViewState::rowLook(entry->operation).undoButton) {
            return {RowButton::viewReport, RowButton::undo, RowButton::deleteEntry};
        }
        return {RowButton::viewReport, RowButton::deleteEntry};
    }

    RowPlace m_place;
    mutable std::vector<QAccessible::Id> m_buttons;
};

QAccessibleInterface* historyListFactory(const QString& key, QObject* object)
{
    // Only the HistoryRowList class name is matched; for every other key the factory returns null.
    if (key == QLatin1String(HistoryRowList::staticMetaObject.className())) {
        if (auto* list = qobject_cast<HistoryRowList*>(object)) {
            return new HistoryListAccessible(list);
        }
    }
    return nullptr;
}

}  // namespace

HistoryListAccessible::HistoryListAccessible(HistoryRowList* list)
    : QAccessibleWidget(list, QAccessible::List)
{
}

HistoryListAccessible::~HistoryListAccessible()
{
    for (QAccessible::Id& id : m_rows) {
        forget(id);
    }
}

void HistoryListAccessible::installFactory()
{
    // A function-local static makes the factory install once, however often this is called.
    static const bool installed = [] {
        QAccessible::installFactory(historyListFactory);
        return true;
    }();
    (void)installed;
}

void HistoryListAccessible::reportKeyboard(HistoryRowList& list)
{
    const int row = list.currentIndex().row();
    // The cast relies on the factory having made this interface for every HistoryRowList.
    auto* listInterface = static_cast<HistoryListAccessible*>(QAccessible::queryAccessibleInterface(&list));
    // child(row) makes the row interface if needed; with no current row, or no interface, no event
    // is sent.
    QAccessibleInterface* rowInterface = row >= 0 && listInterface != nullptr ? listInterface->child(row) : nullptr;
    if (rowInterface == nullptr) {
        return;
    }
    QAccessibleInterface* focused = rowInterface->focusChild();
    // The event names the focused button when there is one, and the row otherwise.
    QAccessibleEvent event(focused != nullptr ? focused : rowInterface, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

HistoryRowList& HistoryListAccessible::list() const
{
    return *static_cast<HistoryRowList*>(widget());
}

int HistoryListAccessible::childCount() const
{
    // The count follows the view's entries, the same list child() and RowPlace read.
    return static_cast<int>(list().owner().entries().size());
}

QAccessibleInterface* HistoryListAccessible::child(int index) const
{
    const std::vector<HistoryListView::Entry>& entries = list().owner().entries();
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size()) {
        return nullptr;
    }
    // Rows past the end of a shorter list are gone.
    for (std::size_t i = entries.size(); i < m_rows.size(); ++i) {
        forget(m_rows[i]);
    }
    // Slots past the new size were released just above, so shrinking the vector leaves none of
    // their interfaces registered.
    m_rows.resize(entries.size(), 0);
    QAccessible::Id& id = m_rows[static_cast<std::size_t>(index)];
    const std::string& url = entries[static_cast<std::size_t>(index)].url;
    // The row interface is reused only while its index still shows the same url. After the first
    // entry is removed, index 0 holds another file's url, so the old interface is deleted and a
    // new one is built.
    if (auto* made = static_cast<RowAccessible*>(interfaceOf(id)); made != nullptr && made->place().url() == url) {
        return made;
    }
    forget(id);
    auto* row = new RowAccessible(RowPlace(&list(), index, url));
    id = QAccessible::registerAccessibleInterface(row);
    return row;
}

int HistoryListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    return indexAmong(m_rows, child);
}

QAccessibleInterface* HistoryListAccessible::childAt(int x, int y) const
{
    // childAt receives screen coordinates, which are mapped into the viewport to find the row
    // under the point.
    const QModelIndex index = list().indexAt(list().viewport()->mapFromGlobal(QPoint(x, y)));
    return index.isValid() ? child(index.row()) : nullptr;
}

QAccessibleInterface* HistoryListAccessible::focusChild() const
{
    const int row = list().currentIndex().row();
    // Without list focus or a current row there is no focus child.
    if (!list().hasFocus() || row < 0) {
        return nullptr;
    }
    QAccessibleInterface* rowInterface = child(row);
    QAccessibleInterface* button = rowInterface != nullptr ? rowInterface->focusChild() : nullptr;
    // The focused button is returned when there is one; otherwise the row itself.
    return button != nullptr ? button : rowInterface;
}

}  // namespace tess
