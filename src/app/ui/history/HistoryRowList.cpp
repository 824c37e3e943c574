/*
 * A list view for the history sheet that keeps a reference to its owning HistoryListView, installs
 * HistoryListAccessible's factory when built and hands keyboard reports to HistoryListAccessible.
 */
#include "ui/history/HistoryRowList.h"

#include "ui/history/HistoryListAccessible.h"

namespace tess {

HistoryRowList::HistoryRowList(HistoryListView& owner, QWidget* parent)
    : FocusReportingListView(parent)
    , m_owner(owner)
{
    HistoryListAccessible::installFactory();
}

void HistoryRowList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Calls QAbstractItemView directly, skipping any handling FocusReportingListView adds for a
    // change of row.
    QAbstractItemView::currentChanged(current, previous);
}

void HistoryRowList::reportKeyboard()
{
    HistoryListAccessible::reportKeyboard(*this);
}

}  // namespace tess
