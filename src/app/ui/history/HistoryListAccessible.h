#pragma once

#include <QAccessible>
#include <QAccessibleWidget>

#include <vector>

namespace tess {

class HistoryRowList;

// The history list as a screen reader meets it: a list of rows, each named
// by its batch (folder, date, count) and holding the buttons the row draws
// (View, Undo, Delete) as buttons with their help, their state and a press
// action. Qt's own list knows nothing of drawn buttons, so this interface
// stands in for it. Rows are made when asked for and kept while their
// entry stays at its place in the list.
class HistoryListAccessible : public QAccessibleWidget {
public:
    explicit HistoryListAccessible(HistoryRowList* list);
    ~HistoryListAccessible() override;

    // Has Qt make this interface for every history list; calls after the
    // first do nothing.
    static void installFactory();
    // Tells assistive technology where the keyboard is in `list`: on the
    // current row's button that has it, else on the row.
    static void reportKeyboard(HistoryRowList& list);

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

private:
    HistoryRowList& list() const;

    // The row interfaces made so far, by row (0: none yet).
    mutable std::vector<QAccessible::Id> m_rows;
};

}  // namespace tess
