#include "ui/widgets/FocusReportingListView.h"

#include <QAccessible>

namespace tess {

void FocusReportingListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // QListView's own override only reports the move, and only while it
    // knows of a listener: the report here replaces it.
    QAbstractItemView::currentChanged(current, previous);
    if (hasFocus()) {
        reportKeyboard();
    }
}

void FocusReportingListView::focusInEvent(QFocusEvent* event)
{
    // A list without a current row makes its first row current as it
    // gets the focus, which currentChanged reports.
    const bool hadCurrentRow = currentIndex().isValid();
    QListView::focusInEvent(event);
    if (hadCurrentRow) {
        reportKeyboard();
    }
}

void FocusReportingListView::reportKeyboard()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        return;
    }
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(current.row());
    QAccessible::updateAccessibility(&event);
}

}  // namespace tess
