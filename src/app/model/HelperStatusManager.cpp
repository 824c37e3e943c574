/*
 * Tracks whether the privileged daemon is registered, enabled and answering, and whether this user
 * may use it. A refresh can be started by a call, by this application becoming active, or by a
 * daemon start or stop notice. It first publishes isRefreshing on the owning thread, then on the
 * single-thread worker checks access, reads the status, registers without a prompt when
 * unregistered, pings when enabled, and hands the user's home to a daemon not yet given it.
 * Results come back by queued invocation to applyState, which emits only the signals whose values
 * changed. The initialization flag is read and written from both threads, under a mutex with a
 * claim counter.
 */
#include "model/HelperStatusManager.h"

#include "core/XdgPaths.h"
#include "helperclient/XPCService.h"
#include "log/AppLogger.h"
#include "platform/DBusSystemNotifications.h"
#include "platform/SystemServiceManager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <pwd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tess {

namespace {

// The enum's underlying integer as text, for logs and the unknown-status label; a status of value
// 7 gives "7".
std::string rawValue(ServiceStatus status)
{
    return std::to_string(static_cast<int>(status));
}

// The home folder of the password database, which is the one the daemon
// accepts for this user; $HOME only when the database has no entry.
std::string userHomeFolder()
{
    // Holds the strings of the password entry; when the entry needs more room, getpwuid_r returns
    // nonzero and the $HOME fallback is used.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    // Only an existing entry with an absolute home counts; an empty or relative pw_dir falls
    // through to the fallback.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr
        && found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return XdgPaths::homeDirectory();
}

}  // namespace

HelperStatusManager& HelperStatusManager::shared()
{
    // Built once, on the first call. The object is heap-allocated and never deleted, so its
    // destructor's wait for the worker never runs for it.
    static HelperStatusManager* instance = [] {
        Dependencies dependencies;
        dependencies.serviceManager = makeSystemServiceManager();
        dependencies.notifications = std::make_unique<DBusSystemNotifications>();
        return new HelperStatusManager(std::move(dependencies));
    }();
    return *instance;
}

HelperStatusManager::HelperStatusManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_serviceManager(std::move(dependencies.serviceManager))
    , m_notifications(std::move(dependencies.notifications))
    , m_socketPath(dependencies.socketPath.empty() ? XPCService().socketPath() : std::move(dependencies.socketPath))
    , m_homeFolder(std::move(dependencies.homeFolder))
    , m_openLoginItems(std::move(dependencies.openLoginItems))
    , m_sleep(std::move(dependencies.sleep))
    , m_checkAccess(std::move(dependencies.checkAccess))
{
    // Each empty dependency gets the system default that Dependencies describes.
    if (!m_homeFolder)
        m_homeFolder = userHomeFolder;
    if (!m_openLoginItems) {
        // Linux approves a system daemon at the password prompt that enables it.
        m_openLoginItems = [this] {
            // Enabling may block on a password prompt, so it runs on the worker, queued behind any
            // running refresh. The refresh after it is posted back, because refreshStatus posts to
            // this object and must start from its thread.
            m_worker.start([this] {
                const Status enabled = m_serviceManager->registerService();
                if (!enabled.ok()) {
                    TESS_LOG_WARN("Could not enable app.quenby.tessaline.helper.service: " + enabled.error().message);
                }
                QMetaObject::invokeMethod(
                    this, [this] { refreshStatus(); }, Qt::QueuedConnection);
            });
        };
    }
    if (!m_sleep)
        m_sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
    if (!m_checkAccess)
        m_checkAccess = [socket = m_socketPath] { return HelperAccess::check(socket); };
    // One thread runs refreshes, enable requests and approval requests one at a time, in the order
    // they were started, so two pings or registrations never overlap.
    m_worker.setMaxThreadCount(1);

    // Without notifications, only explicit refreshes and activations update the state.
    if (m_notifications) {
        connect(m_notifications.get(), &SystemNotifications::helperDidBecomeActive, this,
            [this] { onHelperNotification("didBecomeActive"); });
        connect(m_notifications.get(), &SystemNotifications::helperDidBecomeInactive, this,
            [this] { onHelperNotification("didBecomeInactive"); });
        m_notifications->startInBackground();
    }
    // Qt tells the application object when this application becomes the
    // active one (activation of other applications never reaches us).
    if (QCoreApplication* application = QCoreApplication::instance(); application != nullptr && application->thread() == thread())
        application->installEventFilter(this);
}

HelperStatusManager::~HelperStatusManager()
{
    // Blocks until the running and queued tasks end, since each of them captures this.
    m_worker.waitForDone();
}

std::string HelperStatusManager::statusText(ServiceStatus status)
{
    // Every enumerator returns here; only a value outside the enum reaches the fallback, so a cast
    // 7 gives "Unknown (7)".
    switch (status) {
    case ServiceStatus::notRegistered:
        return "Not Registered";
    case ServiceStatus::enabled:
        return "Enabled";
    case ServiceStatus::requiresApproval:
        return "Requires Approval (Disabled in systemd)";
    case ServiceStatus::notFound:
        return "Not Found (Unit file issue?)";
    }
    return "Unknown (" + rawValue(status) + ")";
}

void HelperStatusManager::refreshStatus(Completion completion)
{
    // Queued before the worker starts, so it lands before this refresh's result.
    QMetaObject::invokeMethod(
        this, [this] { applyState(m_status, m_isCommunicating, true); }, Qt::QueuedConnection);
    // The completion moves into the task and is passed by reference down to publish, which copies
    // it into the last queued call.
    m_worker.start([this, completion = std::move(completion)] { runRefresh(completion); });
}

void HelperStatusManager::runRefresh(const Completion& completion)
{
    // Whether this user may use the daemon: the groups and the socket as they are now.
    QMetaObject::invokeMethod(
        this, [this, access = m_checkAccess()] { applyAccess(access); }, Qt::QueuedConnection);
    ServiceStatus status = m_serviceManager->status();
    TESS_LOG_DEBUG("ServiceManager Status = " + statusText(status));
    // Only notRegistered leads to registration. requiresApproval and notFound go straight to
    // publish with communicating false and no ping.
    if (status == ServiceStatus::notRegistered)
        status = registerWithRetries();
    if (status == ServiceStatus::enabled) {
        testConnection(status, completion);
        return;
    }
    TESS_LOG_INFO("Service not enabled (Status: " + rawValue(status) + "). Skipping XPC check.");
    publish(status, false, false, completion);
}

ServiceStatus HelperStatusManager::registerWithRetries()
{
    // With 3 attempts: attempt 1 fails and sleeps 500 ms, attempt 2 fails and sleeps 1000 ms,
    // attempt 3 fails with no sleep and returns notRegistered. A failing registration therefore
    // holds the worker about 1.5 s plus the calls themselves.
    for (int attempt = 1; attempt <= kRegistrationAttempts; ++attempt) {
        // Never a dialog here: this runs on every activation, and a dialog
        // that takes the focus away and gives it back would start another.
        const Status registered = m_serviceManager->registerServiceWithoutPrompt();
        if (registered.ok()) {
            // The status is read again rather than assumed. Whatever it is decides, back in
            // runRefresh, whether the ping follows.
            const ServiceStatus status = m_serviceManager->status();
            TESS_LOG_INFO("Helper register() succeeded on refresh attempt " + std::to_string(attempt) + " — status: " + rawValue(status));
            return status;
        }
        TESS_LOG_ERROR("❌ Helper register() on refresh attempt " + std::to_string(attempt) + " failed: " + registered.error().message);
        if (attempt < kRegistrationAttempts)
            m_sleep(std::chrono::milliseconds(500 * attempt));
    }
    return ServiceStatus::notRegistered;
}

void HelperStatusManager::testConnection(ServiceStatus status, const Completion& completion)
{
    // A new client on the configured socket for each ping. An error that maps to no XPCError is
    // treated as noResult.
    const auto outcome = XPCService(m_socketPath).testConnection(XPCService::kPingTimeout);
    bool success = false;
    if (outcome.ok()) {
        TESS_LOG_DEBUG(std::string("Received ping response: success=") + (outcome->success ? "true" : "false") + ", message=" + outcome->message);
        // A reply that arrives but reports failure leaves success false and keeps the
        // initialization flag as it is.
        success = outcome->success;
    } else {
        switch (xpcErrorFrom(outcome.error()).value_or(XPCError::noResult)) {
        case XPCError::proxyCreationFailed:
            TESS_LOG_ERROR("❌ Failed to create XPC proxy");
            // Nobody listens: whoever answers next is a new daemon process.
            forgetInitialization();
            break;
        case XPCError::timeout:
            TESS_LOG_ERROR("❌ XPC Communication TIMEOUT after 2.0s");
            break;
        case XPCError::noResult:
            break;  // the client has logged the interruption
        }
    }
    // The home goes to the daemon before it is reported ready, so that work
    // sent to it afterwards is logged in the user's folder.
    if (success)
        initializeHelperIfNeeded();
    // A ping was attempted, so logResult is true and the outcome is logged on the owning thread.
    publish(status, success, true, completion);
}

void HelperStatusManager::initializeHelperIfNeeded()
{
    std::uint64_t claim = 0;
    // The flag is set before sending, so later refreshes do not send the home again while this
    // hand-over is in flight or after it succeeds.
    if (!claimInitialization(claim))
        return;
    const std::string home = m_homeFolder();
    // The hand-over uses the ping's timeout.
    const auto outcome = XPCService(m_socketPath).initializeHelper(home, XPCService::kPingTimeout);
    if (outcome.ok() && outcome->success) {
        TESS_LOG_INFO("Helper initialized with user home: " + home);
        return;
    }
    TESS_LOG_WARN("⚠️ Helper initialization failed: " + (outcome.ok() ? outcome->message : outcome.error().message));
    // Clears the flag only when no later claim or forget has moved the counter on since this
    // claim.
    releaseInitialization(claim);
}

bool HelperStatusManager::claimInitialization(std::uint64_t& claim)
{
    std::lock_guard lock(m_initMutex);
    if (m_helperInitialized)
        return false;
    m_helperInitialized = true;
    // Each claim gets a new number, so releaseInitialization can tell its own claim from a later
    // one.
    claim = ++m_initClaims;
    return true;
}

void HelperStatusManager::releaseInitialization(std::uint64_t claim)
{
    std::lock_guard lock(m_initMutex);
    // Example: claim 4 is taken, then a daemon notice moves the counter to 5. release(4) then
    // leaves the flag untouched.
    if (m_initClaims == claim)
        m_helperInitialized = false;
}

void HelperStatusManager::forgetInitialization()
{
    std::lock_guard lock(m_initMutex);
    m_helperInitialized = false;
    // Moving the counter voids any claim in flight, so that claim's late failure cannot clear a
    // flag set by a newer claim.
    ++m_initClaims;
}

void HelperStatusManager::publish(ServiceStatus status, bool communicating, bool logResult, const Completion& completion)
{
    // publish is called on the worker; the state change, the log and the completion all run on
    // this object's thread.
    QMetaObject::invokeMethod(
        this,
        [this, status, communicating, logResult, completion] {
            if (logResult)
                TESS_LOG_INFO(std::string("XPC Communication result: ") + (communicating ? "SUCCESS" : "FAILED"));
            // refreshing goes false here. The completion runs after the signals, so it sees the
            // new state.
            applyState(status, communicating, false);
            if (completion)
                completion();
        },
        Qt::QueuedConnection);
}

void HelperStatusManager::applyState(ServiceStatus status, bool communicating, bool refreshing)
{
    // Readiness is compared before and after the update. Example: enabled stays enabled while
    // communicating goes from false to true; that emits isCommunicatingChanged and
    // isHelperReadyChanged(true), but not statusChanged.
    const bool wasReady = isHelperReady();
    const bool statusChange = status != m_status;
    const bool communicatingChange = communicating != m_isCommunicating;
    const bool refreshingChange = refreshing != m_isRefreshing;
    m_status = status;
    m_isCommunicating = communicating;
    m_isRefreshing = refreshing;
    if (statusChange)
        emit statusChanged(status);
    if (communicatingChange)
        emit isCommunicatingChanged(communicating);
    if (refreshingChange)
        emit isRefreshingChanged(refreshing);
    if (wasReady != isHelperReady())
        emit isHelperReadyChanged(isHelperReady());
}

void HelperStatusManager::applyAccess(const HelperAccess& access)
{
    // HelperAccess has a defaulted ==, so an unchanged result emits nothing and does not repeat
    // the warning.
    if (access == m_access)
        return;
    m_access = access;
    if (!access.permitted)
        TESS_LOG_WARN("Helper unavailable to this user: not a member of the group " + access.groupName + " its socket admits");
    emit accessChanged();
}

void HelperStatusManager::requestApproval()
{
    TESS_LOG_INFO("Requesting helper registration/approval...");
    // Runs on the worker behind any refresh. A success only logs; no refresh is started here.
    m_worker.start([this] {
        const Status registered = m_serviceManager->registerService();
        if (registered.ok()) {
            TESS_LOG_INFO("Register call sent successfully.");
            return;
        }
        TESS_LOG_ERROR("❌ Registration failed: " + registered.error().message + ". Opening systemd.");
        // The registration was the approval prompt itself, dismissed or
        // refused: it is not shown a second time for one click.
        QMetaObject::invokeMethod(
            this, [this] { openApprovalPlace(/*promptShown=*/true); }, Qt::QueuedConnection);
    });
}

void HelperStatusManager::openLoginItemsSettings()
{
    // With promptShown false, the login-items action runs. By default that is the enable request
    // on the worker, followed by a refresh.
    openApprovalPlace(/*promptShown=*/false);
}

void HelperStatusManager::openApprovalPlace(bool promptShown)
{
    TESS_LOG_INFO("Opening systemd -> app.quenby.tessaline.helper.service");
    // With promptShown true, only the log line above happens.
    if (!promptShown)
        m_openLoginItems();
}

void HelperStatusManager::handleAppActivation()
{
    refreshStatus();
}

bool HelperStatusManager::eventFilter(QObject* watched, QEvent* event)
{
    // Reacts only to activation of the application object itself. Returning the base result lets
    // every event continue to its target.
    if (event->type() == QEvent::ApplicationActivate && watched == QCoreApplication::instance())
        handleAppActivation();
    return QObject::eventFilter(watched, event);
}

void HelperStatusManager::onHelperNotification(const char* name)
{
    TESS_LOG_DEBUG(std::string("Received helper ") + name + " D-Bus signal");
    // A daemon that starts or stops is a new process: it needs the home again.
    forgetInitialization();
    refreshStatus();
}

}  // namespace tess
