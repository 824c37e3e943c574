/*
 * Drives WindowManager with stub dependencies that count how often each window's content is built.
 * The main window is built once and reused after closing, while the help and About windows are
 * rebuilt only after they have been closed. A theme change reaches a hidden kept window only on a
 * later event-loop turn. Each test creates its own manager from dependencies() and then reads the
 * fixture's counters.
 */
#include "ui/mainwindow/WindowManager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

namespace tess {
namespace {

class WindowManagerTest : public ::testing::Test {
protected:
    // Each builder captures this, so the counters record builds made by any manager given these
    // dependencies. The fixture outlives each test's local manager.
    WindowManager::Dependencies dependencies()
    {
        WindowManager::Dependencies deps;
        deps.buildMainContent = [this](QMainWindow& window) {
            ++m_mainBuilds;
            window.setCentralWidget(new QLabel(QStringLiteral("content")));
        };
        deps.makeHelpContent = [this] {
            ++m_helpBuilds;
            return new QLabel(QStringLiteral("help"));
        };
        // The manager passes in a close callback. Wiring the button's click to it lets a click
        // close the About window, which the help-and-About test relies on.
        deps.makeAboutContent = [this](std::function<void()> close) {
            auto* button = new QPushButton(QStringLiteral("Close"));
            button->setObjectName(QStringLiteral("closeButton"));
            QObject::connect(button, &QPushButton::clicked, button, close);
            ++m_aboutBuilds;
            return button;
        };
        // Sets the application palette's Window colour to black for dark and white for any other
        // mode. The theme test looks for these two colours on the help window.
        deps.applyAppearance = [](AppSettings::AppearanceMode mode) {
            QPalette palette = QApplication::palette();
            palette.setColor(QPalette::Window, mode == AppSettings::AppearanceMode::dark ? Qt::black : Qt::white);
            QApplication::setPalette(palette);
        };
        return deps;
    }

    int m_mainBuilds = 0;
    int m_helpBuilds = 0;
    int m_aboutBuilds = 0;
};

TEST_F(WindowManagerTest, MainWindowIsBuiltOnceAndKeptAfterClosing)
{
    WindowManager manager(dependencies());
    manager.showStandaloneWindow();
    QMainWindow* first = manager.standaloneWindow();
    ASSERT_NE(first, nullptr);
    QWidget* content = first->centralWidget();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Tessaline"));
    EXPECT_EQ(first->minimumSize(), QSize(800, 480));
    first->close();
    EXPECT_FALSE(first->isVisible());
    manager.showStandaloneWindow();
    EXPECT_EQ(manager.standaloneWindow(), first);
    // The same central widget pointer shows that reopening did not rebuild the content.
    EXPECT_EQ(first->centralWidget(), content);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(m_mainBuilds, 1);
}

TEST_F(WindowManagerTest, HelpAndAboutAreRebuiltOnlyAfterClosing)
{
    WindowManager manager(dependencies());
    manager.showHelpWindow();
    QPointer<QWidget> help = manager.helpWindow();
    EXPECT_EQ(help->windowTitle(), QStringLiteral("Filesystem Capabilities Reference"));
    EXPECT_EQ(help->minimumSize(), QSize(900, 500));
    manager.showHelpWindow();
    EXPECT_EQ(m_helpBuilds, 1);
    help->close();
    manager.showHelpWindow();
    EXPECT_EQ(m_helpBuilds, 2);
    // The second build happens only after the close, and by then the old window has been deleted.
    EXPECT_TRUE(help.isNull());  // the closed one was released

    manager.showAboutWindow();
    QWidget* about = manager.aboutWindow();
    EXPECT_EQ(about->windowTitle(), QStringLiteral("About Tessaline"));
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    EXPECT_FALSE(about->isVisible());
    manager.showAboutWindow();
    // Two builds: the first show, plus one after the Close button hid the window.
    EXPECT_EQ(m_aboutBuilds, 2);
}

TEST_F(WindowManagerTest, ThemeReachesHiddenKeptWindowsOnTheNextTurn)
{
    WindowManager manager(dependencies());
    manager.showHelpWindow();
    QWidget* help = manager.helpWindow();
    help->hide();
    manager.applyTheme(AppSettings::AppearanceMode::dark);
    // applyTheme does not repaint a hidden window at once, so the colour is checked first for its
    // absence and then waited for.
    EXPECT_NE(help->palette().color(QPalette::Window), QColor(Qt::black));  // not before the next turn
    ASSERT_TRUE(QTest::qWaitFor([&] { return help->palette().color(QPalette::Window) == QColor(Qt::black); }));
    manager.applyTheme(AppSettings::AppearanceMode::light);
    ASSERT_TRUE(QTest::qWaitFor([&] { return help->palette().color(QPalette::Window) == QColor(Qt::white); }));
}

}  // namespace
}  // namespace tess
