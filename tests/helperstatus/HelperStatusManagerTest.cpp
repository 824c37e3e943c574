/*
 * Exercises HelperStatusManager through fakes: a fake service manager for registration and status
 * reads, a fake helper server on a temporary socket that answers pings and home hand-overs, and
 * fake notifications for daemon start and stop signals. Each fixture test builds a manager with
 * makeManager, then drives refreshStatus or the approval calls. It pumps the Qt event loop with
 * waitUntil until the asynchronous work finishes, then checks the manager's properties, the fakes'
 * call counts, the recorded pauses and the captured log lines. The last tests check
 * HelperAccess::decide directly, and the access the manager publishes on each refresh.
 */
#include "model/HelperStatusManager.h"
#include "FakeHelperServer.h"
#include "FakeServiceManager.h"
#include "FakeSystemNotifications.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "platform/SystemctlServiceManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace tess {
namespace {

using namespace std::chrono_literals;
using test::FakeHelperServer;
using Answer = FakeHelperServer::Answer;
using Clock = std::chrono::steady_clock;

// Measured on the monotonic steady clock, so a change to the system time cannot skew the timing
// assertions.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs the event loop until `done` holds or the limit passes.
template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds limit = 8s)
{
    // The deadline is fixed once, so a predicate that never holds returns false after roughly the
    // limit, however long each pass takes.
    const auto end = Clock::now() + limit;
    // The predicate is checked before any events are processed, so one that already holds returns
    // true at once.
    while (!done()) {
        if (Clock::now() > end)
            return false;
        // Each pass delivers queued signals and completions for up to 10 ms; the 1 ms sleep keeps
        // the loop from spinning at full speed.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class HelperStatusManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Signals and events need an application object. It is created once for the whole suite
        // and never deleted, so argc and argv are static: Qt requires them to stay valid for as
        // long as the application lives.
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "test_helperstatus";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    // realPauses makes the injected sleep really wait, so timing tests can measure the backoff.
    // realOpen leaves openLoginItems unset, so the manager's behaviour without an opener runs, and
    // m_opened stays untouched.
    std::unique_ptr<HelperStatusManager> makeManager(bool realPauses = false, bool realOpen = false)
    {
        HelperStatusManager::Dependencies dependencies;
        // A test that sets m_otherServices before calling, such as the systemctl test, replaces
        // the fake service manager.
        dependencies.serviceManager = m_otherServices ? m_otherServices : m_services;
        auto notifications = std::make_unique<test::FakeSystemNotifications>();
        // The raw pointer is taken before ownership moves into the dependencies, and is valid only
        // while the manager lives.
        m_notifications = notifications.get();
        dependencies.notifications = std::move(notifications);
        dependencies.socketPath = m_socket;
        dependencies.homeFolder = [] { return std::string("/home/tester"); };
        if (!realOpen) {
            dependencies.openLoginItems = [this] { ++m_opened; };
        }
        // The manager calls this between registration attempts, possibly off the test thread, so
        // each pause is recorded under m_pauseMutex; pauses() copies the list under the same lock.
        dependencies.sleep = [this, realPauses](std::chrono::milliseconds pause) {
            {
                std::lock_guard lock(m_pauseMutex);
                m_pauses.push_back(pause);
            }
            if (realPauses)
                std::this_thread::sleep_for(pause);
        };
        return std::make_unique<HelperStatusManager>(std::move(dependencies));
    }

    // Refreshes and waits for the completion; its duration in seconds.
    double refreshAndWait(HelperStatusManager& manager)
    {
        bool done = false;
        // The duration covers the whole refresh, up to its completion, which lets the timeout test
        // bound it between 1.95 and 3 s.
        const auto start = Clock::now();
        manager.refreshStatus([&done] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }));
        return secondsSince(start);
    }

    std::vector<std::chrono::milliseconds> pauses()
    {
        std::lock_guard lock(m_pauseMutex);
        return m_pauses;
    }

    // Collects log lines for the fixture's lifetime, so tests can count them and check their
    // levels.
    test::LogCapture m_log;
    test::TempDir m_dir;
    // This depends on m_dir being declared above it, so the directory is initialized before its
    // path is used.
    std::string m_socket = m_dir / "helper.sock";
    std::shared_ptr<test::FakeServiceManager> m_services = std::make_shared<test::FakeServiceManager>();
    std::shared_ptr<ServiceManager> m_otherServices;  // instead of m_services when set
    test::FakeSystemNotifications* m_notifications = nullptr;
    std::mutex m_pauseMutex;
    std::vector<std::chrono::milliseconds> m_pauses;
    // Counts calls of the injected opener; with realOpen nothing increments it.
    int m_opened = 0;
};

// With real pauses, the worker waits 500 ms and then 1000 ms between three failed attempts, 1.5 s
// in all. refreshStatus must return in under 1 s, while its completion comes no sooner than 1.5 s.
TEST_F(HelperStatusManagerTest, RegistrationFailingThreeTimesIsRetriedOffTheMainThread)
{
    m_services->failRegistration("Request dismissed");
    auto manager = makeManager(/*realPauses=*/true);
    std::vector<bool> refreshing;
    QObject::connect(manager.get(), &HelperStatusManager::isRefreshingChanged, [&](bool value) { refreshing.push_back(value); });

    bool done = false;
    int completions = 0;
    const auto start = Clock::now();
    manager->refreshStatus([&] {
        done = true;
        ++completions;
    });
    // The pauses (1.5 s in all) happen on the worker, never here.
    EXPECT_LT(secondsSince(start), 1.0);
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_GE(secondsSince(start), 1.5);

    // Never the kind that may show an authentication dialog.
    EXPECT_EQ(m_services->quietRegisterCalls(), 3);
    EXPECT_EQ(m_services->registerCalls(), 0);
    // The backoff doubles: 500 ms after attempt 1 and 1000 ms after attempt 2, with no pause after
    // the last failure. Three attempts therefore give two entries.
    EXPECT_EQ(pauses(), (std::vector<std::chrono::milliseconds> {500ms, 1000ms}));
    const std::vector<std::string> failures = {
        "❌ Helper register() on refresh attempt 1 failed: Request dismissed",
        "❌ Helper register() on refresh attempt 2 failed: Request dismissed",
        "❌ Helper register() on refresh attempt 3 failed: Request dismissed",
    };
    std::vector<std::string> logged;
    for (const auto& message : m_log.messages()) {
        // rfind at position 0 is a prefix test, so only failure lines are kept, in the order they
        // were logged.
        if (message.rfind("❌ Helper register()", 0) == 0)
            logged.push_back(message);
    }
    EXPECT_EQ(logged, failures);
    EXPECT_EQ(m_log.levelOf(failures[0]), "ERROR");
    // After giving up, the status is read once; being notRegistered (0), it skips the ping.
    EXPECT_EQ(m_log.countMessage("ServiceManager Status = Not Registered"), 1u);
    EXPECT_EQ(m_log.countMessage("Service not enabled (Status: 0). Skipping XPC check."), 1u);

    EXPECT_EQ(manager->status(), ServiceStatus::notRegistered);
    EXPECT_FALSE(manager->isCommunicating());
    EXPECT_FALSE(manager->isRefreshing());
    EXPECT_FALSE(manager->isHelperReady());
    // Exactly one true followed by one false: the refreshing flag is raised and lowered once per
    // refresh.
    EXPECT_EQ(refreshing, (std::vector<bool> {true, false}));
    // One more event pass shows that no late queued call runs the completion a second time.
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 1);
}

// One queued error, then the fake's default success. Attempt 2 succeeds after a single 500 ms
// pause, the status becomes enabled (1), and the ping follows.
TEST_F(HelperStatusManagerTest, RegistrationSucceedingOnALaterAttemptGoesOnToThePing)
{
    FakeHelperServer server(m_socket);
    m_services->queueRegistrationAnswer(Error {kAppErrorDomain, 1, "Busy"});
    auto manager = makeManager();
    std::vector<bool> ready;
    QObject::connect(manager.get(), &HelperStatusManager::isHelperReadyChanged, [&](bool value) { ready.push_back(value); });

    refreshAndWait(*manager);
    EXPECT_EQ(m_services->quietRegisterCalls(), 2);
    EXPECT_EQ(pauses(), (std::vector<std::chrono::milliseconds> {500ms}));
    EXPECT_EQ(m_log.countMessage("Helper register() succeeded on refresh attempt 2 — status: 1"), 1u);
    EXPECT_EQ(m_log.levelOf("Helper register() succeeded on refresh attempt 2 — status: 1"), "INFO");
    EXPECT_EQ(m_log.countMessage("Received ping response: success=true, message="), 1u);
    EXPECT_EQ(m_log.countMessage("XPC Communication result: SUCCESS"), 1u);
    EXPECT_EQ(manager->status(), ServiceStatus::enabled);
    EXPECT_TRUE(manager->isHelperReady());
    EXPECT_EQ(ready, (std::vector<bool> {true}));
}

// The server accepts the request but never answers, so the manager's 2 s ping timeout decides. The
// lower bound of 1.95 s allows for timer slack.
TEST_F(HelperStatusManagerTest, SilentDaemonTimesOutAfterTwoSeconds)
{
    FakeHelperServer server(m_socket, [](const HelperRequest&) { return Answer::silent(); });
    m_services->setStatus(ServiceStatus::enabled);
    auto manager = makeManager();

    const double elapsed = refreshAndWait(*manager);
    EXPECT_GE(elapsed, 1.95);
    EXPECT_LT(elapsed, 3.0);
    EXPECT_EQ(m_log.countMessage("❌ XPC Communication TIMEOUT after 2.0s"), 1u);
    EXPECT_EQ(m_log.levelOf("❌ XPC Communication TIMEOUT after 2.0s"), "ERROR");
    EXPECT_EQ(m_log.countMessage("XPC Communication result: FAILED"), 1u);
    // The status stays enabled: a failed ping affects readiness and communication, not the service
    // status.
    EXPECT_EQ(manager->status(), ServiceStatus::enabled);
    EXPECT_FALSE(manager->isCommunicating());
    EXPECT_FALSE(manager->isHelperReady());
    // No hand-over follows a failed ping.
    EXPECT_EQ(server.count(HelperSelector::initializeForUser), 0u);
}

TEST_F(HelperStatusManagerTest, DaemonNotRunningFailsAtOnce)
{
    m_services->setStatus(ServiceStatus::enabled);  // registered, but nobody listens
    auto manager = makeManager();

    // With no listener, the proxy fails at once instead of waiting out the 2 s timeout, hence the
    // 0.5 s bound and the absent timeout line.
    EXPECT_LT(refreshAndWait(*manager), 0.5);
    EXPECT_EQ(m_log.countMessage("❌ Failed to create XPC proxy"), 1u);
    EXPECT_EQ(m_log.countMessage("XPC Communication result: FAILED"), 1u);
    EXPECT_EQ(m_log.countMessage("❌ XPC Communication TIMEOUT after 2.0s"), 0u);
    EXPECT_FALSE(manager->isHelperReady());
}

// Two refreshes send two pings but only one hand-over. Each start or stop signal counts as a new
// daemon process, so its refresh pings and hands the home over again.
TEST_F(HelperStatusManagerTest, HomeIsHandedOverOncePerDaemonProcess)
{
    FakeHelperServer server(m_socket);
    m_services->setStatus(ServiceStatus::enabled);
    auto manager = makeManager();
    // Reaching the bus may hang: never on the thread that builds the manager.
    EXPECT_TRUE(m_notifications->startedInBackground());
    EXPECT_FALSE(m_notifications->started());

    refreshAndWait(*manager);
    refreshAndWait(*manager);
    EXPECT_TRUE(manager->isHelperReady());
    EXPECT_EQ(server.count(HelperSelector::testConnection), 2u);
    // The hand-over follows the ping's reply: wait for its line.
    ASSERT_TRUE(waitUntil([&] { return m_log.countMessage("Helper initialized with user home: /home/tester") == 1; }));
    EXPECT_EQ(server.count(HelperSelector::initializeForUser), 1u);

    // A daemon that announces a start (or a stop) is a new process: it gets
    // the home again with the refresh that the announcement starts.
    m_notifications->postDidBecomeActive();
    // The wait also requires !isRefreshing, so the checks below see the signal's refresh fully
    // finished.
    ASSERT_TRUE(waitUntil([&] {
        return server.count(HelperSelector::testConnection) == 3 && server.count(HelperSelector::initializeForUser) == 2
            && !manager->isRefreshing();
    }));
    EXPECT_EQ(m_log.countMessage("Received helper didBecomeActive D-Bus signal"), 1u);
    EXPECT_EQ(m_log.levelOf("Received helper didBecomeActive D-Bus signal"), "DEBUG");
    m_notifications->postDidBecomeInactive();
    ASSERT_TRUE(waitUntil([&] {
        return server.count(HelperSelector::testConnection) == 4 && server.count(HelperSelector::initializeForUser) == 3
            && !manager->isRefreshing();
    }));
    EXPECT_EQ(m_log.countMessage("Received helper didBecomeInactive D-Bus signal"), 1u);

    EXPECT_EQ(server.count(HelperSelector::initializeForUser), 3u);
    // Every hand-over carries the injected homeFolder value as its only argument.
    for (const auto& request : server.requests()) {
        if (request.selector == HelperSelector::initializeForUser) {
            EXPECT_EQ(request.arguments, (std::vector<std::string> {"/home/tester"}));
        }
    }
}

// Only the first hand-over is refused. Refresh 1 warns, refresh 2 retries and succeeds, and
// refresh 3 sends none, giving two hand-overs in all.
TEST_F(HelperStatusManagerTest, FailedHandOverIsTriedAgainOnTheNextRefresh)
{
    // Atomic because the server may call its handler from a thread other than the test's.
    std::atomic<int> initCalls = 0;
    FakeHelperServer server(m_socket, [&initCalls](const HelperRequest& request) {
        if (request.selector == HelperSelector::initializeForUser && ++initCalls == 1)
            return Answer::with(false, "Home folder is not yours");
        return Answer::with(true, "");
    });
    m_services->setStatus(ServiceStatus::enabled);
    auto manager = makeManager();

    for (int i = 0; i < 3; ++i)
        refreshAndWait(*manager);
    EXPECT_EQ(m_log.countMessage("⚠️ Helper initialization failed: Home folder is not yours"), 1u);
    EXPECT_EQ(m_log.levelOf("⚠️ Helper initialization failed: Home folder is not yours"), "WARN");
    EXPECT_EQ(m_log.countMessage("Helper initialized with user home: /home/tester"), 1u);
    EXPECT_EQ(server.count(HelperSelector::initializeForUser), 2u);
    EXPECT_TRUE(manager->isHelperReady());  // the ping itself succeeded
}

// Each non-enabled status must log its text and its number, skip the ping, and register nothing.
TEST_F(HelperStatusManagerTest, StatusesOtherThanEnabledSkipThePing)
{
    FakeHelperServer server(m_socket);
    const struct {
        ServiceStatus status;
        const char* text;
    } cases[] = {
        {ServiceStatus::requiresApproval, "Requires Approval (Disabled in systemd)"},
        {ServiceStatus::notFound, "Not Found (Unit file issue?)"},
        {static_cast<ServiceStatus>(7), "Unknown (7)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A capture scoped to this case, so the counts of 1 below concern only this case's lines.
        test::LogCapture log;
        // Ready first, so the case shows that the status alone makes it not ready.
        m_services->setStatus(ServiceStatus::enabled);
        auto manager = makeManager();
        refreshAndWait(*manager);
        ASSERT_TRUE(manager->isHelperReady());
        // The ping count after the ready refresh; the non-enabled refresh below must leave it
        // unchanged.
        const auto pings = server.count(HelperSelector::testConnection);

        m_services->setStatus(c.status);
        refreshAndWait(*manager);
        EXPECT_EQ(HelperStatusManager::statusText(c.status), c.text);
        EXPECT_EQ(log.countMessage(std::string("ServiceManager Status = ") + c.text), 1u);
        // For requiresApproval the number is 2, matching the line the activation test expects.
        const std::string skipped = "Service not enabled (Status: " + std::to_string(static_cast<int>(c.status)) + "). Skipping XPC check.";
        EXPECT_EQ(log.countMessage(skipped), 1u);
        EXPECT_EQ(log.levelOf(skipped), "INFO");
        EXPECT_EQ(server.count(HelperSelector::testConnection), pings);
        EXPECT_EQ(manager->status(), c.status);
        EXPECT_FALSE(manager->isCommunicating());
        EXPECT_FALSE(manager->isHelperReady());
        EXPECT_EQ(m_services->registerCalls(), 0);
        EXPECT_EQ(m_services->quietRegisterCalls(), 0);
    }
    EXPECT_EQ(HelperStatusManager::statusText(ServiceStatus::enabled), "Enabled");
    EXPECT_EQ(HelperStatusManager::statusText(ServiceStatus::notRegistered), "Not Registered");
}

// The registration that may prompt is the approval prompt itself: one click
// shows it once, whether the user enters the password or dismisses it.
TEST_F(HelperStatusManagerTest, RequestApprovalShowsOnePromptPerClick)
{
    m_services->setStatus(ServiceStatus::requiresApproval);
    auto manager = makeManager(/*realPauses=*/false, /*realOpen=*/true);
    const int statusReads = m_services->statusCalls();

    // First click: the queued success makes the prompting register run once, and nothing opens
    // systemd.
    m_services->queueRegistrationAnswer(Status {});
    manager->requestApproval();
    refreshAndWait(*manager);  // the worker has done everything the click asked for
    EXPECT_EQ(m_log.countMessage("Register call sent successfully."), 1u);
    EXPECT_EQ(m_services->registerCalls(), 1);
    EXPECT_EQ(m_log.countMessage("Opening systemd -> app.quenby.tessaline.helper.service"), 0u);

    // The status is set again so the second click also faces requiresApproval. A dismissed prompt
    // (code 126) logs an error and opens the systemd unit instead of prompting again.
    m_services->setStatus(ServiceStatus::requiresApproval);
    m_services->queueRegistrationAnswer(Error {kAppErrorDomain, 126, "Request dismissed"});
    manager->requestApproval();
    // The systemd fallback is asynchronous, so the test waits for its log line before refreshing.
    ASSERT_TRUE(waitUntil([&] { return m_log.countMessage("Opening systemd -> app.quenby.tessaline.helper.service") == 1; }));
    refreshAndWait(*manager);
    EXPECT_EQ(m_services->registerCalls(), 2) << "the dismissed prompt is not shown again";
    EXPECT_EQ(m_log.countMessage("Requesting helper registration/approval..."), 2u);
    const std::string failed = "❌ Registration failed: Request dismissed. Opening systemd.";
    EXPECT_EQ(m_log.countMessage(failed), 1u);
    EXPECT_EQ(m_log.levelOf(failed), "ERROR");
    EXPECT_EQ(m_log.levelOf("Opening systemd -> app.quenby.tessaline.helper.service"), "INFO");
    // Neither outcome refreshes the status by itself (only this test's refreshes read it).
    EXPECT_EQ(m_services->statusCalls(), statusReads + 2);
    EXPECT_EQ(m_services->quietRegisterCalls(), 0);

    // The next click asks again.
    m_services->queueRegistrationAnswer(Error {kAppErrorDomain, 126, "Request dismissed"});
    manager->requestApproval();
    ASSERT_TRUE(waitUntil([&] { return m_log.countMessage("Opening systemd -> app.quenby.tessaline.helper.service") == 2; }));
    refreshAndWait(*manager);
    // Each click prompts exactly once, so three clicks give three prompting registrations.
    EXPECT_EQ(m_services->registerCalls(), 3);
    // Zero because realOpen left the injected opener unset; the systemd path seen in the log does
    // not go through it.
    EXPECT_EQ(m_opened, 0);
}

// systemctl says "disabled" for the installed unit the user has not enabled:
// that is the daemon awaiting approval, which no refresh tries to register.
TEST_F(HelperStatusManagerTest, ADisabledUnitRequiresApprovalAndARefreshRegistersNothing)
{
    // A stub systemctl that appends its arguments to the calls file. It answers is-enabled with
    // "disabled" and exit status 1, and succeeds for every other command.
    m_dir.writeFile("systemctl", "#!/bin/sh\necho \"$*\" >> '" + m_dir / "calls" + "'\n"
                                                                                   "[ \"$1\" = is-enabled ] && echo disabled && exit 1\nexit 0\n");
    ::chmod((m_dir / "systemctl").c_str(), 0755);
    SystemctlServiceManager::Options options;
    options.systemctl = m_dir / "systemctl";
    options.elevation = {};
    m_otherServices = std::make_shared<SystemctlServiceManager>(options);
    auto manager = makeManager();

    refreshAndWait(*manager);
    refreshAndWait(*manager);
    EXPECT_EQ(manager->status(), ServiceStatus::requiresApproval);
    EXPECT_FALSE(manager->isHelperReady());
    // Each refresh runs one is-enabled query and nothing else, such as an enable, so the file
    // holds two identical lines.
    EXPECT_EQ(m_dir.readFile("calls"), "is-enabled app.quenby.tessaline.helper.service\n"
                                       "is-enabled app.quenby.tessaline.helper.service\n");
    EXPECT_EQ(m_log.countMessage("ServiceManager Status = Requires Approval (Disabled in systemd)"), 2u);
    // No pauses were recorded, because no registration was attempted, so none was retried.
    EXPECT_TRUE(pauses().empty());
}

// Linux approves the daemon at the password prompt that enables its
// service: the prompting registration, then a refresh of the status.
TEST_F(HelperStatusManagerTest, OpeningTheApprovalPlaceAsksToEnableTheService)
{
    // With no injected opener, opening the settings performs the prompting registration and then
    // reads the status again. Waiting for that status read covers the whole sequence.
    auto manager = makeManager(/*realPauses=*/false, /*realOpen=*/true);
    const int statusReads = m_services->statusCalls();
    manager->openLoginItemsSettings();
    ASSERT_TRUE(waitUntil([&] { return m_services->statusCalls() > statusReads; }));
    EXPECT_EQ(m_services->registerCalls(), 1);
    EXPECT_EQ(m_log.countMessage("Opening systemd -> app.quenby.tessaline.helper.service"), 1u);
}

// Only ApplicationActivate starts a refresh; a deactivation reads no status, and a destroyed
// manager reacts to nothing.
TEST_F(HelperStatusManagerTest, ActivationOfThisApplicationRefreshes)
{
    m_services->setStatus(ServiceStatus::requiresApproval);
    auto manager = makeManager();
    auto* application = QCoreApplication::instance();

    QEvent deactivated(QEvent::ApplicationDeactivate);
    // sendEvent delivers synchronously; processEvents then flushes anything the delivery queued,
    // before the count is checked.
    QCoreApplication::sendEvent(application, &deactivated);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_services->statusCalls(), 0);

    QEvent activated(QEvent::ApplicationActivate);
    QCoreApplication::sendEvent(application, &activated);
    ASSERT_TRUE(waitUntil([&] { return manager->status() == ServiceStatus::requiresApproval && !manager->isRefreshing(); }));
    EXPECT_EQ(m_services->statusCalls(), 1);
    EXPECT_EQ(m_log.countMessage("Service not enabled (Status: 2). Skipping XPC check."), 1u);

    // A manager that is gone no longer listens.
    manager.reset();
    QCoreApplication::sendEvent(application, &activated);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_services->statusCalls(), 1);
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// Who may use the daemon, as far as can be told without asking it: root; a
// member of the group its socket admits, else of the default administrators'
// group; anyone, when there is no group to go by.
TEST(HelperAccess, OnlyRootAndMembersOfTheAdmittingGroupMayUseTheDaemon)
{
    const HelperAccess::Group sudo {27, "sudo"};
    const HelperAccess::Group helpers {1500, "tessaline"};
    struct Case {
        const char* name;
        uid_t uid;
        std::vector<gid_t> groups;
        std::optional<HelperAccess::Group> socket;
        std::optional<HelperAccess::Group> admin;
        HelperAccess access;
    };
    // Root is admitted whatever its groups. Otherwise the socket's group decides when there is
    // one, and the administrators' group only when there is none. With neither group, anyone is
    // admitted and the reported group name is empty.
    const Case cases[] = {
        {"root, in no group", 0, {0}, sudo, sudo, {true, "sudo"}},
        {"a member of the socket's group", 1000, {1000, 1500}, helpers, sudo, {true, "tessaline"}},
        {"in sudo, but the socket admits another group", 1000, {1000, 27}, helpers, sudo, {false, "tessaline"}},
        {"no socket: the administrators' group decides", 1000, {1000, 27}, std::nullopt, sudo, {true, "sudo"}},
        {"no socket, not an administrator", 1000, {1000, 100}, std::nullopt, sudo, {false, "sudo"}},
        {"no group to go by", 1000, {1000}, std::nullopt, std::nullopt, {true, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelperAccess::decide(c.uid, c.groups, c.socket, c.admin), c.access);
    }
}

// Each refresh looks again at whether this user may use the daemon and
// publishes it before its completion; a refusal is logged once.
TEST_F(HelperStatusManagerTest, EachRefreshPublishesWhetherThisUserMayUseTheDaemon)
{
    // Denied from the start, yet the constructor reports permitted before any check, as the first
    // expectation shows.
    std::atomic<bool> permitted {false};
    HelperStatusManager::Dependencies dependencies;
    dependencies.serviceManager = m_services;
    dependencies.socketPath = m_socket;
    dependencies.homeFolder = [] { return std::string("/home/tester"); };
    dependencies.openLoginItems = [] {};
    dependencies.sleep = [](std::chrono::milliseconds) {};
    // Read on each refresh through the atomic, since the check may run on the worker while the
    // test thread flips the flag.
    dependencies.checkAccess = [&permitted] { return HelperAccess {permitted.load(), "sudo"}; };
    HelperStatusManager manager(std::move(dependencies));
    int changes = 0;
    QObject::connect(&manager, &HelperStatusManager::accessChanged, [&changes] { ++changes; });
    EXPECT_TRUE(manager.access().permitted);

    refreshAndWait(manager);
    // The access is already updated when the completion runs, and accessChanged fires once for the
    // change.
    EXPECT_EQ(manager.access(), (HelperAccess {false, "sudo"}));
    EXPECT_EQ(changes, 1);
    // The same refusal again: no change signal, and no second warning.
    refreshAndWait(manager);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(m_log.count("WARN", "Helper unavailable to this user: not a member of the group sudo its socket admits"), 1);

    // The flag change takes effect only at the next refresh, which emits one more change.
    permitted = true;
    refreshAndWait(manager);
    EXPECT_EQ(manager.access(), (HelperAccess {true, "sudo"}));
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace tess
