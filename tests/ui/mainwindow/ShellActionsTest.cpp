/*
 * Tests what ShellActions gives the shell: the menu bar's and the tray menu's entries, the
 * commands' texts and shortcuts, and an update check that is enabled only while the updater says
 * it can check. A second test opens the quit sheet over a shown window, saves it in both palettes
 * and closes it with Escape.
 */
#include "ui/mainwindow/ShellActions.h"

#include "WidgetTestSupport.h"

#include "model/UpdateManager.h"
#include "platform/Updater.h"
#include "ui/mainwindow/QuitSheet.h"
#include "ui/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

namespace tess {
namespace {

// Its answer to canCheckForUpdates is switched through canCheck, it counts calls to
// checkForUpdates, and it keeps the callback registered through setCanCheckObserver so the test
// can call it.
class SwitchableUpdater : public Updater {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override { }
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override { }
    void setCanCheckObserver(std::function<void(bool)> o) override { observer = std::move(o); }

    // Atomic because the test sets it from another thread.
    std::atomic<bool> canCheck {false};
    std::atomic<int> checks {0};
    std::function<void(bool)> observer;
};

TEST(ShellActionsTest, MenusCarryTheCommandsAndUpdateCheckFollowsTheUpdater)
{
    auto updater = std::make_shared<SwitchableUpdater>();
    UpdateManager updates(updater);
    ShellActions actions(updates);
    QMenuBar bar;
    actions.fillMenuBar(bar);
    auto* app = bar.findChild<QMenu*>(QStringLiteral("applicationMenu"));
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->actions().at(0)->text(), QStringLiteral("About Tessaline"));
    EXPECT_EQ(app->actions().at(1)->text(), QStringLiteral("Check for Updates..."));
    EXPECT_EQ(actions.settings()->text(), QStringLiteral("Settings..."));
    EXPECT_EQ(actions.settings()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(actions.showMainWindow()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    // Ctrl+Q, which the offscreen platform's theme, like some desktops', does not give.
    EXPECT_EQ(QKeySequence(QKeySequence::Quit).toString().toStdString(), "");
    // Exactly one shortcut, Ctrl+Q.
    EXPECT_EQ(actions.quit()->shortcuts(), QList<QKeySequence> {QKeySequence(Qt::CTRL | Qt::Key_Q)});

    EXPECT_FALSE(actions.checkForUpdates()->isEnabled());
    // The availability change comes from another thread; the action is polled afterwards rather
    // than checked right after the join, since the change may reach it through the event loop.
    std::thread([&] {
        updater->canCheck = true;
        updater->observer(true);
    }).join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return actions.checkForUpdates()->isEnabled(); }));
    actions.checkForUpdates()->trigger();
    // Exactly one call reached the updater when the action was triggered.
    EXPECT_EQ(updater->checks.load(), 1);

    // The settings and quit actions only emit signals; the spies count one emission each.
    QSignalSpy settings(&actions, &ShellActions::settingsRequested);
    QSignalSpy quit(&actions, &ShellActions::quitRequested);
    actions.settings()->trigger();
    actions.quit()->trigger();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_EQ(quit.count(), 1);

    QMenu tray;
    actions.fillTrayMenu(tray);
    // Four entries: a separator first, then the About action itself, the same object as in the
    // menu bar.
    ASSERT_EQ(tray.actions().size(), 4);
    EXPECT_TRUE(tray.actions().at(0)->isSeparator());
    EXPECT_EQ(tray.actions().at(1), actions.about());
}

// The sheet only tells: closing it (Escape) hides it; the quit it stands
// for goes on either way (see the quit tests).
TEST(ShellActionsTest, QuitSheetIsWindowModalWithAnIndeterminateBarAndCloses)
{
    QMainWindow window;
    window.resize(800, 480);
    window.show();
    // Parented to the window, so it is deleted with it.
    auto* sheet = new QuitSheet(&window);
    sheet->open();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());
    auto* bar = sheet->findChild<QProgressBar*>(QStringLiteral("quitProgressBar"));
    ASSERT_NE(bar, nullptr);
    // A maximum of zero makes the progress bar show busy rather than a fraction.
    EXPECT_EQ(bar->maximum(), 0);
    const QString folder = QStringLiteral(TESSALINE_BINARY_DIR "/screenshots/shell");
    QDir().mkpath(folder);
    for (const bool dark : {false, true}) {
        ASSERT_TRUE(test::usePalette(dark ? theme::darkPalette() : theme::lightPalette(), *sheet));
        sheet->grab().save(folder + (dark ? QStringLiteral("/quit-sheet-dark.png") : QStringLiteral("/quit-sheet-light.png")));
    }
    // The light palette is restored before Escape closes the sheet.
    QApplication::setPalette(theme::lightPalette());
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
}

}  // namespace
}  // namespace tess
