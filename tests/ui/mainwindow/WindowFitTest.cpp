// Every window of the application on a screen of 1024 × 640: the main
// window, its sheets, its alerts, the help and About windows and the save
// panel each lie, frame included, inside the screen's free area, and the
// settings sheet's "Done" is on the screen. Run offscreen on such a screen,
// and under Xvfb with openbox, which frames each window with a title bar.

#include "ChildRun.h"
#include "ComposedMainWindow.h"
#include "DriveMainWindow.h"
#include "TempDir.h"

#include "model/MonitorViewModel.h"
#include "ui/history/HistoryListView.h"
#include "ui/mainwindow/MainToolbar.h"
#include "ui/settings/AdvancedSettingsView.h"
#include "ui/settings/PresetBar.h"
#include "ui/settings/SavePresetSheet.h"
#include "ui/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace tess {
namespace {

// Formats a rect as "x,y wxh", so QRect(0, 25, 1024, 615) reads "0,25 1024x615". It is used only
// in failure messages.
QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window, frame included, inside its screen's free area.
bool liesOnItsScreen(const QWidget& window)
{
    // availableGeometry leaves out the parts of the screen that panels take up. contains() needs
    // the whole frame, title bar included, inside it. A window with no screen counts as off the
    // screen.
    const QScreen* screen = window.screen();
    return screen != nullptr && screen->availableGeometry().contains(window.frameGeometry());
}

// Under a window manager, once it has framed the window; offscreen at once.
bool isPlaced(const QWidget& window)
{
    // Under xcb, frameGeometry equals geometry until the window manager adds its decoration.
    // Waiting for the two to differ keeps the title bar from being left out of the check. On other
    // platforms, such as offscreen, there is no frame to wait for.
    const bool framed = QGuiApplication::platformName() != QLatin1String("xcb") || window.frameGeometry() != window.geometry();
    return window.isVisible() && framed && liesOnItsScreen(window);
}

void expectOnScreen(QWidget& window, const QString& name)
{
    SCOPED_TRACE(name.toStdString());
    // Polls for up to 20000 ms. On timeout, the message shows the frame next to the screen's free
    // area.
    EXPECT_TRUE(QTest::qWaitFor([&] { return isPlaced(window); }, 20000))
        << "frame " << rectText(window.frameGeometry()).toStdString() << " on "
        << (window.screen() != nullptr ? rectText(window.screen()->availableGeometry()).toStdString() : std::string("no screen"));
    const QString platform = QGuiApplication::platformName();
    // The screenshot is saved whether or not the expectation held. Its name is, for example,
    // "small-screen-offscreen-settings" or "small-screen-xcb-settings".
    window.grab().save(test::ComposedMainWindow::screenshotPath(QStringLiteral("small-screen-%1-%2").arg(platform, name)));
}

TEST(WindowFitTest, EveryWindowLiesOnASmallScreen)
{
    // The parent process does not test the windows itself. It reruns this same test in a child
    // process on a 1024 × 640 screen: first offscreen, then under openbox when that can run. It
    // then returns, so only the children open windows.
    if (!test::inChildRun()) {
        test::expectPassesInChild(QStringLiteral("WindowFitTest.EveryWindowLiesOnASmallScreen"), {test::ChildScreen::Kind::offscreen, 1024, 640});
        if (test::canRunUnderOpenbox()) {
            test::expectPassesInChild(QStringLiteral("WindowFitTest.EveryWindowLiesOnASmallScreen"), {test::ChildScreen::Kind::openbox, 1024, 640});
        }
        return;
    }
    test::TempDir dir;
    // ':', '?' and '*' are not allowed in NTFS names, so the scan below finds at least two issues.
    // The rename-confirmation case relies on this, because it takes front() of the filtered
    // issues.
    dir.writeFile("tree/a:b.txt", "x");
    dir.writeFile("tree/c?d/e*f.txt", "x");
    test::ComposedMainWindow composed(dir);
    test::openTreeForNtfs(composed, dir);
    ASSERT_TRUE(test::showAndScan(
        composed, [](ContentView& content) { return content.model().filteredIssueCount() >= 2; }, 30000));
    QMainWindow& window = composed.show();
    ContentView* content = composed.content();
    ASSERT_NE(content, nullptr);
    MonitorViewModel& model = content->model();
    // Opening the advanced pane creates the AdvancedSettingsView that the save-preset case looks
    // up by type.
    ASSERT_TRUE(test::openAdvancedPane(composed));
    expectOnScreen(window, QStringLiteral("main-window"));

    // Each opener shows its window and returns it, or returns null when the window never appears.
    // A null fails the assertion in the loop before any geometry is checked.
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
    };
    const Case windows[] = {
        {"settings",
            [&]() -> QWidget* {
                content->showSettingsSheet();
                return content->settingsSheet();
            }},
        {"history",
            [&]() -> QWidget* {
                content->showHistorySheet();
                return content->historySheet();
            }},
        {"about-sheet",
            [&]() -> QWidget* {
                content->showAboutSheet();
                return content->aboutSheet();
            }},
        {"help-window",
            [&]() -> QWidget* {
                composed.windows().showHelpWindow();
                return composed.windows().helpWindow();
            }},
        {"about-window",
            [&]() -> QWidget* {
                composed.windows().showAboutWindow();
                return composed.windows().aboutWindow();
            }},
        {"rename-confirmation",
            [&]() -> QWidget* {
                // The confirmation is driven by the model flag. Its widget appears later, so the
                // opener waits for it instead of reading it at once.
                model.setSelectedFileIDs({model.filteredIssues().front().id});
                model.setShowRenameConfirmation(true);
                return QTest::qWaitFor([&] { return content->renameConfirmation() != nullptr; }) ? content->renameConfirmation() : nullptr;
            }},
        {"save-preset",
            [&]() -> QWidget* {
                auto* panel = window.findChild<AdvancedSettingsView*>();
                if (panel == nullptr) {
                    return nullptr;
                }
                panel->presetBar()->saveAsSheet()->openEmpty();
                return panel->presetBar()->saveAsSheet();
            }},
        {"export-panel",
            [&]() -> QWidget* {
                // Exporting opens a file dialog named "reportSaveDialog" as a child of the main
                // window. The dialog is captured inside the wait, so it is returned only once it
                // exists.
                model.exportReport();
                QFileDialog* panel = nullptr;
                return QTest::qWaitFor([&] { return (panel = window.findChild<QFileDialog*>(QStringLiteral("reportSaveDialog"))) != nullptr; })
                    ? panel
                    : nullptr;
            }},
    };
    for (const Case& c : windows) {
        const QString name = QString::fromLatin1(c.name);
        QWidget* shown = c.open();
        ASSERT_NE(shown, nullptr) << c.name;
        // Closing may delete the widget. The QPointer becomes null in that case, so the wait below
        // reads the guard and not the raw pointer.
        const QPointer<QWidget> guard(shown);
        expectOnScreen(*shown, name);
        if (name == QLatin1String("settings")) {
            // Its footer with "Done" stays on the screen; the cards scroll.
            auto* done = shown->findChild<QPushButton*>(QStringLiteral("doneButton"));
            ASSERT_NE(done, nullptr);
            // mapToGlobal(QPoint()) gives the button's top-left corner in screen coordinates. With
            // the button's size, that is the rect that must fit in the free area.
            const QRect doneOnScreen(done->mapToGlobal(QPoint()), done->size());
            EXPECT_TRUE(shown->screen()->availableGeometry().contains(doneOnScreen)) << rectText(doneOnScreen).toStdString();
        }
        // Each window must be hidden or deleted before the next one opens, so every check sees a
        // single window.
        shown->close();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            const QWidget* closed = guard.data();
            return closed == nullptr || !closed->isVisible();
        }));
        // Closing the confirmation widget clears the model's flag later. The wait keeps a pending
        // reset from spilling into the next case.
        if (name == QLatin1String("rename-confirmation")) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !model.showRenameConfirmation(); }));
        }
    }
}

}  // namespace
}  // namespace tess
