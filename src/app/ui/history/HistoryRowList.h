#pragma once

#include "ui/widgets/FocusReportingListView.h"

namespace tess {

class HistoryListView;

// The list of the history sheet. Its rows draw their buttons themselves;
// HistoryListView moves the keyboard over them and presses them, and
// HistoryListAccessible shows them to a screen reader as buttons of their
// rows.
class HistoryRowList : public FocusReportingListView {
    Q_OBJECT

public:
    HistoryRowList(HistoryListView& owner, QWidget* parent);

    HistoryListView& owner() const { return m_owner; }

    // The current row's button that has the keyboard, else the row.
    void reportKeyboard() override;

protected:
    // Reports nothing itself: the owner first forgets the old row's button
    // that had the keyboard, then reports.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    HistoryListView& m_owner;
};

}  // namespace tess
