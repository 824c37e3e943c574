/*
 * Tests the application shell's models inside one Qt test process: start-up over a scripted
 * service manager, the update manager and the null updater, the quit controller's wait for queued
 * writes, single-instance hand-over, and delivery of Unix signals. Each test builds its own fakes
 * and observes the model through callbacks that bump local counters or record values. Results that
 * arrive through the event loop, such as cross-thread notifications, socket traffic and signals,
 * are awaited with QSignalSpy::wait or QTest::qWait, which keep the loop turning while they wait.
 * The global environment registered below wraps a QCoreApplication for these waits.
 */
#include "FakeServiceManager.h"
#include "LogCapture.h"
#include "QtTestApplication.h"
#include "TempDir.h"
#include "TestEnvironment.h"

#include "log/AppLogger.h"
#include "model/AppStartup.h"
#include "model/QuitController.h"
#include "model/SingleInstance.h"
#include "model/UnixSignalWatcher.h"
#include "model/UpdateManager.h"
#include "platform/NullUpdater.h"
#include "settings/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tess {
namespace {

// Registering at namespace scope runs during static initialisation, before GoogleTest starts any
// test. GoogleTest takes ownership of the environment, and the pointer is kept only so that the
// call is made.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::QtTestApplication<QCoreApplication>("test_shell"));

using std::chrono::milliseconds;

// Start-up over a scripted service manager: the recorded pauses, the lines
// and their order, the calls made, and the window shown at the end.
TEST(AppStartupTest, RegistersRestartsAndRetriesWithoutPrompting)
{
    // One scripted start-up: the service manager's first status, how many registrations it
    // refuses, whether unregistering fails, and what the start-up is expected to record.
    struct Case {
        const char* name;
        ServiceStatus initial;
        int failures;  // registrations that fail first
        bool unregisterFails;
        // The pauses start-up asks the injected sleeper for, in order. In the table, an enabled
        // helper adds a leading 500 for the forced restart, a failed attempt followed by another
        // adds 500 and then 1000, and 200 always comes last. With three refusals only two retry
        // pauses appear, because a third failure ends the attempts.
        std::vector<int> pausesMs;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"registered at once", ServiceStatus::notRegistered, 0, false, {200},
            {"Helper initial status: 0 (notRegistered)",
                "Helper post-registration status: 1 (enabled) [registered=true]", "Starting in window mode"}},
        {"enabled daemon restarts", ServiceStatus::enabled, 0, false, {500, 200},
            {"Helper initial status: 1 (enabled)", "Helper enabled, forcing restart for updates.",
                "Helper post-registration status: 1 (enabled) [registered=true]", "Starting in window mode"}},
        {"unregister fails, one retry", ServiceStatus::enabled, 1, true, {500, 500, 200},
            {"Helper initial status: 1 (enabled)", "Helper enabled, forcing restart for updates.",
                "❌ Helper unregister failed: busy", "❌ Helper register attempt 1 failed: denied",
                "Helper post-registration status: 1 (enabled) [registered=true]", "Starting in window mode"}},
        {"unknown status, two retries", static_cast<ServiceStatus>(7), 2, false, {500, 1000, 200},
            {"Helper initial status: 7 (unknown)", "❌ Helper register attempt 1 failed: denied",
                "❌ Helper register attempt 2 failed: denied",
                "Helper post-registration status: 1 (enabled) [registered=true]", "Starting in window mode"}},
        {"fails three times", ServiceStatus::notRegistered, 3, false, {500, 1000, 200},
            {"Helper initial status: 0 (notRegistered)", "❌ Helper register attempt 1 failed: denied",
                "❌ Helper register attempt 2 failed: denied", "❌ Helper register attempt 3 failed: denied",
                "Helper post-registration status: 0 (notRegistered) [registered=false]",
                "❌ Helper registration failed after 3 attempts — helper will not be available this session",
                "Starting in window mode"}},
    };
    // Each case gets fresh fakes, counters and log capture, so no state carries over from one row
    // to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto services = std::make_shared<test::FakeServiceManager>();
        services->setStatus(c.initial);
        for (int i = 0; i < c.failures; ++i) {
            services->queueRegistrationAnswer(Error {kAppErrorDomain, 1, "denied"});
        }
        if (c.unregisterFails) {
            services->failUnregistration("busy");
        }
        std::mutex mutex;
        std::vector<int> pauses;
        int refreshes = 0;
        int windows = 0;
        test::LogCapture log;
        AppStartup startup({services,
            [&](milliseconds d) {
                std::lock_guard lock(mutex);
                pauses.push_back(static_cast<int>(d.count()));
            },
            [] { return false; }, [&] { ++refreshes; }, [&] { ++windows; }});
        QSignalSpy finished(&startup, &AppStartup::finished);
        startup.start();
        // Waits up to 20 seconds for the finished signal while serving events.
        ASSERT_TRUE(finished.wait(20000));
        EXPECT_EQ(pauses, c.pausesMs);
        EXPECT_EQ(refreshes, 1);
        EXPECT_EQ(windows, 1);
        EXPECT_EQ(log.messages(), c.lines);
        EXPECT_EQ(services->registerCalls(), 0);  // the prompting calls are never used
        EXPECT_EQ(services->unregisterCalls(), 0);
        // Quiet registration attempts are capped at three. For example, 0 refusals give 1 call, 2
        // refusals give 3 calls, and 3 refusals also give 3 calls.
        EXPECT_EQ(services->quietRegisterCalls(), std::min(c.failures + 1, 3));
    }
}

TEST(AppStartupTest, UnderTheTestHarnessNothingIsCalledAndNoWindowShows)
{
    auto services = std::make_shared<test::FakeServiceManager>();
    int windows = 0;
    test::LogCapture log;
    // Sets the variable only for this scope. The other start-up callbacks are left empty because
    // none of the start-up work should reach them.
    test::ScopedEnv harness(AppStartup::kTestHarnessVariable, std::string("1"));
    AppStartup startup({services, {}, {}, {}, [&] { ++windows; }});
    startup.start();
    QTest::qWait(500);  // time for start-up work that must not run under the harness
    EXPECT_EQ(log.messages(), std::vector<std::string> {"Running under GoogleTest — skipping app startup"});
    EXPECT_EQ(services->statusCalls(), 0);
    EXPECT_EQ(windows, 0);
}

// Reports whatever canCheck holds at each call. It keeps the observer so the test can call it from
// a worker thread, as a real updater may.
class FakeUpdater : public Updater {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    void checkForUpdates() override { ++checks; }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override { }
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override { }
    void setCanCheckObserver(std::function<void(bool)> o) override { observer = std::move(o); }

    // Atomic because a worker thread writes it while the main thread reads it.
    std::atomic<bool> canCheck {true};
    int checks = 0;
    std::function<void(bool)> observer;
};

TEST(UpdateManagerTest, FollowsTheUpdaterOnTheMainThread)
{
    auto updater = std::make_shared<FakeUpdater>();
    UpdateManager manager(updater);
    // The manager takes its first value from the updater when it is constructed.
    EXPECT_TRUE(manager.canCheckForUpdates());  // seen at once

    QSignalSpy changed(&manager, &UpdateManager::canCheckForUpdatesChanged);
    // Flips the updater and notifies from a worker thread. Joining this thread before any wait
    // shows the change is not applied on this thread.
    std::thread([&] {
        updater->canCheck = false;
        updater->observer(false);
    }).join();
    EXPECT_TRUE(manager.canCheckForUpdates());  // not yet: the main thread applies it
    ASSERT_TRUE(changed.wait(20000));
    EXPECT_FALSE(manager.canCheckForUpdates());
    // With canCheck still false, the manager must not forward the check, so the count stays 0.
    manager.checkForUpdates();
    EXPECT_EQ(updater->checks, 0);  // asked again, and it cannot
    updater->canCheck = true;
    manager.checkForUpdates();
    EXPECT_EQ(updater->checks, 1);
}

TEST(UpdateManagerTest, NullUpdaterCannotCheckAndKeepsItsSettingsBesideThePreferences)
{
    test::TempDir dir;
    auto defaults = std::make_shared<DefaultsStore>(dir / "defaults.plist");
    // A key the null updater does not own. It is checked below to show that the updater's writes
    // leave it in place.
    ASSERT_TRUE(defaults->setObject("app.quenby.Tessaline.preferences", PlistValue(PlistValue::Dictionary {})));
    NullUpdater updater(defaults);
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    updater.setAutomaticallyChecksForUpdates(true);
    updater.setAutomaticallyDownloadsUpdates(false);

    // A fresh store over the same file, so these reads prove the settings reached the disk and are
    // not just held in memory.
    NullUpdater reread(std::make_shared<DefaultsStore>(dir / "defaults.plist"));
    EXPECT_TRUE(reread.automaticallyChecksForUpdates());
    EXPECT_FALSE(reread.automaticallyDownloadsUpdates());
    const auto preferences = defaults->object("app.quenby.Tessaline.preferences");
    ASSERT_TRUE(preferences && preferences.value());  // the other key stays

    UpdateManager manager(std::make_shared<NullUpdater>(defaults));
    EXPECT_FALSE(manager.canCheckForUpdates());
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// With writes queued, the quit shows the sheet, waits off the main thread
// (which keeps serving events), logs both lines in order and then quits
// once. Asked again meanwhile, it shows the sheet again (the user may have
// closed it) and still quits once.
TEST(QuitControllerTest, WaitsForQueuedWritesOffTheMainThread)
{
    // Two queued writes that never drain. Only a count above zero matters here; the wait ends when
    // release is set.
    std::atomic<std::int64_t> pending {2};
    std::atomic<bool> release {false};
    int sheets = 0;
    int quits = 0;
    test::LogCapture log;
    QuitController::Dependencies deps;
    deps.pendingWrites = [&] { return pending.load(); };
    // Polls every 5 ms until released. Because it runs off the main thread, the qWait and qWaitFor
    // calls below can still serve events.
    deps.waitForWrites = [&] {
        while (!release) {
            std::this_thread::sleep_for(milliseconds(5));
        }
    };
    deps.showWaitSheet = [&] { ++sheets; };
    deps.quit = [&] { ++quits; };
    QuitController controller(deps);
    controller.requestQuit();
    // A second request shows the sheet again but starts no second wait, hence two sheets and later
    // one quit.
    controller.requestQuit();  // asked again while waiting
    EXPECT_EQ(controller.state(), QuitController::State::waitingForWrites);
    EXPECT_EQ(sheets, 2);
    QTest::qWait(500);  // time for a quit that must not come while writes are pending
    EXPECT_EQ(quits, 0);
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 20000));
    EXPECT_EQ(controller.state(), QuitController::State::quitting);
    // In the quitting state a request shows no sheet and calls quit no more.
    controller.requestQuit();  // once quitting, nothing more
    QTest::qWait(500);  // time for a second quit that must not come
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(sheets, 2);
    EXPECT_EQ(log.messages(),
        (std::vector<std::string> {"AppDelegate: Pending DB writes detected, waiting before quit…",
            "AppDelegate: Pending DB writes completed, proceeding with quit"}));

    // With nothing pending, quit is called inside requestQuit itself, before it returns. The FAIL
    // callbacks flag any use of the wait or the sheet.
    int immediate = 0;
    QuitController::Dependencies idle;
    idle.pendingWrites = [] { return std::int64_t {0}; };
    idle.waitForWrites = [] { FAIL() << "no wait without writes"; };
    idle.showWaitSheet = [] { FAIL() << "no sheet without writes"; };
    idle.quit = [&] { ++immediate; };
    QuitController idleController(idle);
    idleController.requestQuit();
    EXPECT_EQ(immediate, 1);
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// A second launch makes the first show its window; a socket left by an
// instance that died is taken over.
TEST(SingleInstanceTest, SecondLaunchAsksTheFirstToReopen)
{
    test::TempDir dir;
    const QString path = QString::fromStdString(dir / "app.sock");
    // A plain file at the socket path stands in for a leftover socket, which the first claim must
    // take over.
    std::ofstream(dir / "app.sock") << "stale";
    SingleInstance first(path);
    ASSERT_TRUE(first.claim());
    QSignalSpy reopen(&first, &SingleInstance::reopenRequested);

    // The second instance asks from another thread, as another process would,
    // while this thread serves the first's socket.
    std::atomic<int> secondClaimed {-1};
    // The second instance claims the same path, which sends a reopen request and yields false.
    std::thread second([&] {
        SingleInstance other(path);
        secondClaimed = other.claim() ? 1 : 0;
    });
    // The thread is joined only after the signal arrives, because the first's socket is served by
    // this thread's event loop, and a join would not turn that loop.
    ASSERT_TRUE(reopen.wait(20000));
    second.join();
    EXPECT_EQ(secondClaimed.load(), 0);
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

TEST(UnixSignalWatcherTest, DeliversSignalsOnTheMainThread)
{
    // Watches only SIGUSR1.
    UnixSignalWatcher watcher({SIGUSR1});
    QSignalSpy received(&watcher, &UnixSignalWatcher::signalReceived);
    ::raise(SIGUSR1);
    ASSERT_TRUE(received.wait(20000));
    // The first argument of the first emission carries the signal number.
    EXPECT_EQ(received.at(0).at(0).toInt(), SIGUSR1);
}

}  // namespace
}  // namespace tess
