// The composed main window as a screen reader and a keyboard user meet it:
// every control named, the issue list's rows speaking both paths, their
// issues and whether they are selected, the history's drawn row buttons
// present as buttons, moves of the keyboard in the lists reported, and Tab
// in reading order in every panel, a run of chips one stop.

#include "AccessibleTree.h"
#include "ChildRun.h"
#include "ComposedMainWindow.h"
#include "DriveMainWindow.h"
#include "KeyboardSteps.h"
#include "TempDir.h"

#include "model/MonitorViewModel.h"
#include "ui/history/HistoryListView.h"
#include "ui/mainwindow/MainToolbar.h"
#include "ui/settings/AdvancedSettingsView.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <string>
#include <vector>

namespace tess {
namespace {

using test::press;
using test::tabTo;

// The focus reports assistive technology would hear, while a test runs.
class FocusReports {
public:
    FocusReports()
    {
        s_reports = &m_names;
        m_previous = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() != QAccessible::Focus || s_reports == nullptr) {
                return;
            }
            QAccessibleInterface* target = event->accessibleInterface();
            s_reports->push_back(target != nullptr ? target->text(QAccessible::Name) : QString());
        });
    }
    ~FocusReports()
    {
        QAccessible::installUpdateHandler(m_previous);
        s_reports = nullptr;
    }
    const QStringList& names() const { return m_names; }
    void clear() { m_names.clear(); }

private:
    static inline QStringList* s_reports = nullptr;
    QStringList m_names;
    QAccessible::UpdateHandler m_previous = nullptr;
};

QAccessibleInterface* accessibleOf(QWidget* widget)
{
    return widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

// The interfaces of the list's rows, as a screen reader reaches them.
std::vector<QAccessibleInterface*> rowsOf(QAbstractItemView& list)
{
    std::vector<QAccessibleInterface*> rows;
    QAccessibleInterface* listInterface = accessibleOf(&list);
    for (int i = 0; listInterface != nullptr && i < listInterface->childCount(); ++i) {
        QAccessibleInterface* child = listInterface->child(i);
        if (child != nullptr && (child->role() == QAccessible::ListItem || child->role() == QAccessible::Cell)) {
            rows.push_back(child);
        }
    }
    return rows;
}

class AccessibilityTest : public test::ThreeIssuesWindow {
protected:
    HistoryListView* openHistory(ContentView& content)
    {
        content.showHistorySheet();
        auto* history = qobject_cast<HistoryListView*>(content.historySheet());
        EXPECT_TRUE(history != nullptr && QTest::qWaitFor([&] { return history->isLoaded(); }));
        QApplication::setActiveWindow(history);
        EXPECT_TRUE(QTest::qWaitForWindowActive(history));
        return history;
    }
};

// The window with its list and the advanced pane, the settings sheet, the
// history with a batch, and the alerts over the window and the history: no
// control a user acts on is without a name.
TEST_F(AccessibilityTest, EveryControlHasANameInTheWindowItsSheetsAndItsAlerts)
{
    ContentView& content = scanned();
    QMainWindow& window = m_window.show();
    ASSERT_TRUE(test::openAdvancedPane(m_window));
    ASSERT_TRUE(test::waitForLayout(window));
    EXPECT_EQ(test::unnamedControls(window).join(u'\n').toStdString(), "");

    content.showSettingsSheet();
    ASSERT_NE(content.settingsSheet(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QDialog* sheet = content.settingsSheet();
        return sheet != nullptr && sheet->isVisible();
    }));
    EXPECT_EQ(test::unnamedControls(*content.settingsSheet()).join(u'\n').toStdString(), "");
    content.settingsSheet()->close();

    content.model().setSelectedFileIDs({content.model().filteredIssues().front().id});
    content.model().setShowRenameConfirmation(true);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QMessageBox* box = content.renameConfirmation();
        return box != nullptr && box->isVisible();
    }));
    EXPECT_EQ(test::unnamedControls(*content.renameConfirmation()).join(u'\n').toStdString(), "");
    content.renameConfirmation()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content.renameConfirmation() == nullptr; }));

    ASSERT_NO_FATAL_FAILURE(test::renameAllIssues(content));
    HistoryListView* history = openHistory(content);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(test::unnamedControls(*history).join(u'\n').toStdString(), "");
    history->confirmDelete(history->entries().front());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QMessageBox* alert = history->alert();
        return alert != nullptr && alert->isVisible();
    }));
    EXPECT_EQ(test::unnamedControls(*history->alert()).join(u'\n').toStdString(), "");
    history->alert()->reject();
}

// A row of the issue list says its current and its proposed path, its
// issues and whether it is selected, and is checked while selected.
TEST_F(AccessibilityTest, IssueRowsSpeakBothPathsTheirIssuesAndTheirSelection)
{
    ContentView& content = scanned();
    auto* list = m_window.show().findChild<QAbstractItemView*>(QStringLiteral("issueListView"));
    ASSERT_NE(list, nullptr);
    const std::vector<QAccessibleInterface*> rows = rowsOf(*list);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(content.model().filteredIssueCount()));
    QStringList names;
    for (QAccessibleInterface* row : rows) {
        names.append(row->text(QAccessible::Name));
        EXPECT_TRUE(row->text(QAccessible::Description).startsWith(QStringLiteral("Issues: "))) << row->text(QAccessible::Description).toStdString();
        EXPECT_TRUE(row->state().checkable);
        EXPECT_FALSE(row->state().checked);
    }
    EXPECT_TRUE(names.contains(QStringLiteral("a:b.txt, proposed: a_b.txt"))) << names.join(u'|').toStdString();

    const IndexedFile first = content.model().filteredIssues().front();
    content.model().setSelectedFileIDs({first.id});
    QAccessibleInterface* row = rowsOf(*list).front();
    EXPECT_TRUE(QTest::qWaitFor([&] { return row->state().checked; }));
    EXPECT_TRUE(row->text(QAccessible::Description).endsWith(QStringLiteral("Selected for renaming.")))
        << row->text(QAccessible::Description).toStdString();
}

// Moving through the issue list and over a history row's buttons is told
// to assistive technology, each time with what now has the keyboard. Qt
// tells it only where a bridge to it runs: under Xvfb, in a run of its own.
TEST_F(AccessibilityTest, KeyboardMovesInTheListsAreReported)
{
    if (!test::inChildRun()) {
        if (!test::canRunUnderOpenbox()) {
            GTEST_SKIP() << "xvfb-run or openbox is not installed (scripts/bootstrap installs both)";
        }
        test::expectPassesInChild(QStringLiteral("AccessibilityTest.KeyboardMovesInTheListsAreReported"),
            {test::ChildScreen::Kind::openbox, 1280, 1024});
        return;
    }
    test::AccessibilityBusStandIn accessibilityBus;
    ASSERT_TRUE(accessibilityBus.registered());
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20000));
    QMainWindow& window = m_window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ContentView* shown = m_window.content();
    ASSERT_NE(shown, nullptr);
    ContentView& content = *shown;
    FocusReports reports;

    // The first scan, with Return: Scan is disabled while the scan analyses,
    // then the keyboard comes back to it, now "Rescan", and that is told.
    QWidget* scan = content.toolbar().toolBar()->widgetForAction(content.toolbar().scanAction());
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->isEnabled(); }));
    ASSERT_TRUE(tabTo(*scan));
    reports.clear();
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return content.model().filteredIssueCount() >= 3 && !content.model().monitoringStatus().isScanning() && QApplication::focusWidget() == scan; },
        30000));
    EXPECT_TRUE(reports.names().contains(QStringLiteral("Rescan"))) << reports.names().join(u'|').toStdString();

    auto* list = window.findChild<QAbstractItemView*>(QStringLiteral("issueListView"));
    ASSERT_NE(list, nullptr);
    reports.clear();
    ASSERT_TRUE(tabTo(*list));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_GE(reports.names().size(), 2);
    EXPECT_TRUE(reports.names().back().contains(QStringLiteral(", proposed: "))) << reports.names().join(u'|').toStdString();
    EXPECT_EQ(reports.names().back(), rowsOf(*list).at(static_cast<std::size_t>(list->currentIndex().row()))->text(QAccessible::Name));

    ASSERT_NO_FATAL_FAILURE(test::renameAllIssues(content));
    HistoryListView* history = openHistory(content);
    ASSERT_NE(history, nullptr);
    auto* rows = history->findChild<QAbstractItemView*>(QStringLiteral("historyListView"));
    ASSERT_NE(rows, nullptr);
    ASSERT_TRUE(tabTo(*rows));
    reports.clear();
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    EXPECT_EQ(reports.names(), (QStringList {QStringLiteral("View"), QStringLiteral("Undo")}));
    QAccessibleInterface* row = rowsOf(*rows).front();
    ASSERT_EQ(row->childCount(), 3);
    EXPECT_TRUE(row->text(QAccessible::Name).startsWith(QStringLiteral("tree, "))) << row->text(QAccessible::Name).toStdString();
    QAccessibleInterface* undo = row->child(1);
    EXPECT_EQ(undo->role(), QAccessible::Button);
    EXPECT_TRUE(undo->state().focused);
    EXPECT_EQ(row->focusChild(), undo);
    EXPECT_EQ(row->child(2)->text(QAccessible::Name), QStringLiteral("Delete"));
    EXPECT_EQ(row->child(2)->text(QAccessible::Description), QStringLiteral("Delete history entry"));

    // The press action of a drawn button acts as its click: Delete asks, and
    // its alert's default is the harmless choice.
    ASSERT_NE(row->child(2)->actionInterface(), nullptr);
    row->child(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const QMessageBox* alert = history->alert();
        return alert != nullptr && alert->isVisible();
    }));
    EXPECT_EQ(history->alert()->objectName(), QStringLiteral("deleteAlert"));
    QApplication::setActiveWindow(history->alert());
    ASSERT_TRUE(QTest::qWaitForWindowActive(history->alert()));
    press(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return history->alert() == nullptr; }));
    EXPECT_EQ(history->entries().size(), 1U) << "Return kept the entry";
}

}  // namespace
}  // namespace tess
