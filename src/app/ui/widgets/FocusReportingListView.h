#pragma once

#include <QListView>

namespace tess {

// A list view that tells assistive technology which row has the keyboard:
// when the current row moves while the list has the focus, and when the
// list gets the focus. Qt's list view tells it only once it knows that an
// assistive technology listens; this view always does (QAccessible hands
// the report only to whoever listens), in place of Qt's, never beside it.
class FocusReportingListView : public QListView {
    Q_OBJECT

public:
    using QListView::QListView;

    // Tells assistive technology that the current row has the keyboard; a
    // view whose rows hold parts of their own tells which part has it.
    virtual void reportKeyboard();

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace tess
