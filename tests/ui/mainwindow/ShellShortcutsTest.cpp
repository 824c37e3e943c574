// The application's shortcuts work from every window: with the main window
// closed and the help window active, Ctrl+0 brings the main window back and
// Ctrl+, brings it back with the settings sheet open.

#include "ComposedMainWindow.h"
#include "TempDir.h"

#include "ui/mainwindow/MainWindowState.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>

namespace tess {
namespace {

TEST(ShellShortcutsTest, CtrlZeroAndCtrlCommaBringTheMainWindowBackFromTheHelpWindow)
{
    test::TempDir dir;
    test::ComposedMainWindow composed(dir);
    QMainWindow& main = composed.show();
    WindowManager& windows = composed.windows();
    ContentView* content = composed.content();
    ASSERT_NE(content, nullptr);

    struct Case {
        const char* name;
        QKeySequence keys;
        bool settingsSheet;
    };
    const Case cases[] = {
        {"Ctrl+0", QKeySequence(Qt::CTRL | Qt::Key_0), false},
        {"Ctrl+,", QKeySequence(Qt::CTRL | Qt::Key_Comma), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        main.close();
        ASSERT_FALSE(main.isVisible());
        windows.showHelpWindow();
        QWidget* help = windows.helpWindow();
        ASSERT_NE(help, nullptr);
        QApplication::setActiveWindow(help);
        ASSERT_TRUE(QTest::qWaitFor([help] { return QApplication::activeWindow() == help; }));

        QTest::keySequence(help, c.keys);
        ASSERT_TRUE(QTest::qWaitFor([&main] { return main.isVisible(); }, 10000));
        EXPECT_EQ(windows.standaloneWindow(), &main);  // the same window, not a new one
        if (c.settingsSheet) {
            ASSERT_TRUE(QTest::qWaitFor([content] { return content->settingsSheet() != nullptr; }, 10000));
            QDialog* sheet = content->settingsSheet();
            ASSERT_NE(sheet, nullptr);
            EXPECT_TRUE(sheet->isVisible());
            sheet->reject();
        } else {
            EXPECT_EQ(content->settingsSheet(), nullptr);
        }
        help->close();
    }
}

// The About window carries the same commands.
TEST(ShellShortcutsTest, EveryWindowCarriesTheCommands)
{
    test::TempDir dir;
    test::ComposedMainWindow composed(dir);
    composed.show();
    composed.windows().showHelpWindow();
    composed.windows().showAboutWindow();
    for (QWidget* window : {static_cast<QWidget*>(composed.windows().standaloneWindow()), composed.windows().helpWindow(),
             composed.windows().aboutWindow()}) {
        SCOPED_TRACE(window->objectName().toStdString());
        for (QAction* action : composed.actions().windowActions()) {
            EXPECT_TRUE(window->actions().contains(action)) << action->objectName().toStdString();
        }
    }
}

// "Quit Tessaline" answers Ctrl+Q in the main window and in the help window.
// The offscreen platform's theme gives no standard Quit key, as some
// desktops' themes do not: here Ctrl+Q is the key set where the theme gives
// none.
TEST(ShellShortcutsTest, CtrlQQuitsFromEveryWindow)
{
    test::TempDir dir;
    test::ComposedMainWindow composed(dir);
    QMainWindow& main = composed.show();
    QAction* quit = composed.actions().quit();
    ASSERT_NE(quit, nullptr);
    const QKeySequence ctrlQ(Qt::CTRL | Qt::Key_Q);
    EXPECT_TRUE(quit->shortcuts().contains(ctrlQ));
    EXPECT_EQ(quit->shortcuts(), MainWindowState::quitShortcuts(QKeySequence::keyBindings(QKeySequence::Quit)));
    QSignalSpy quits(&composed.actions(), &ShellActions::quitRequested);
    composed.windows().showHelpWindow();
    for (QWidget* window : {static_cast<QWidget*>(&main), composed.windows().helpWindow()}) {
        SCOPED_TRACE(window->objectName().toStdString());
        const int before = static_cast<int>(quits.count());
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }));
        QTest::keySequence(window, ctrlQ);
        EXPECT_TRUE(QTest::qWaitFor([&] { return quits.count() == before + 1; }, 2000));
    }
}

}  // namespace
}  // namespace tess
