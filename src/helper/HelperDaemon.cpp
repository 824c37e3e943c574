#include "HelperDaemon.h"

#include "AccountLookups.h"
#include "ChildProcess.h"
#include "ClientSession.h"
#include "ConnectionRegistry.h"
#include "FrameIO.h"
#include "HelperEndpoint.h"
#include "HelperLogger.h"
#include "HelperToolService.h"
#include "LogLimiter.h"
#include "LogText.h"
#include "PeerAuthorizer.h"
#include "PendingConnections.h"
#include "PolkitAuthority.h"
#include "WireFormat.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tess {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxConnections = 64;  // shared by the users other than root
constexpr std::size_t kMaxConnectionsPerUser = 16;
// Accepted connections waiting for their checks, in all and per user, and
// the threads that check them.
constexpr std::size_t kMaxPending = 256;
constexpr std::size_t kMaxPendingPerUser = kMaxConnectionsPerUser;
constexpr std::size_t kCheckingThreads = 4;
// Accounts looked up at once (one thread each, however many connections an
// account opens), and the connections waiting for their account's lookup.
constexpr std::size_t kLookupThreads = 8;
constexpr std::size_t kMaxWaitingForLookup = kMaxPending;
constexpr auto kFirstRequestLimit = 5s;  // a new connection sending its first request
constexpr auto kIdleLimit = 30s;  // a connection waiting for its next request
constexpr auto kReplyLimit = 10s;  // writing one reply
// Running requests at SIGTERM: time for a disk-image program to be stopped
// (ChildProcess::kStopGrace) and cleaned up after.
constexpr auto kStopLimit = ChildProcess::kStopGrace + 2000ms;
constexpr auto kDrainLimit = 1000ms;  // queued log entries at exit

struct Connection {
    int fd = -1;
    std::uint64_t id = 0;
    PeerContext peer;
    // Copied for the connection's thread, which may outlive the daemon's
    // object at exit.
    std::chrono::milliseconds authorizationLimit {kAuthorizationWaitLimit};
    std::function<void(const HelperRequest&)> requestHook;
};

// Why the daemon no longer serves connection `id` although its client is
// still there; empty while it does.
std::optional<std::string> withdrawal(ConnectionRegistry& connections, std::uint64_t id)
{
    if (connections.madeRoom(id)) {
        return "its connection was closed to serve another user";
    }
    if (connections.closing()) {
        return "the daemon was stopping";
    }
    return std::nullopt;
}

void serveRequests(const Connection& connection, HelperToolService& service, ConnectionRegistry& connections,
    LogLimiter& limits, HelperLogger& logger)
{
    ClientSession client(
        logger, connection.peer, limits, connection.fd, [&connections, id = connection.id] { return withdrawal(connections, id); },
        connection.authorizationLimit);
    const std::string malformed = "Refused a malformed request from uid " + std::to_string(connection.peer.uid);
    for (bool first = true;; first = false) {
        const auto limit = first ? std::chrono::seconds(kFirstRequestLimit) : std::chrono::seconds(kIdleLimit);
        auto frame = FrameIO::readFrame(connection.fd, std::chrono::steady_clock::now() + limit, WireFormat::kMaxPayload);
        if (frame.status != FrameIO::Status::ok) {
            if (frame.status == FrameIO::Status::malformed && !connections.madeRoom(connection.id)) {
                client.refuse(malformed);
            }
            break;
        }
        // Closed meanwhile to make room for another user: not served.
        if (!connections.beginRequest(connection.id)) {
            break;
        }
        auto request = WireFormat::decodeRequest(frame.payload);
        if (!request) {
            client.refuse(malformed);
            break;
        }
        // A request that fails with an exception is answered as failed; the
        // connection and the daemon go on.
        HelperReply reply;
        try {
            if (connection.requestHook) {
                connection.requestHook(*request);
            }
            reply = service.handle(*request, client);
        } catch (const std::exception& error) {
            std::string text = std::string("Request failed: ") + error.what();
            client.log(text, "ERROR");
            reply = {false, text, {}};
        }
        client.finishRequest(reply);
        // What was done as root is on disk before the client hears of it.
        client.awaitRecord();
        // Every request that was read is answered, also when its place went
        // to another user meanwhile. A reply that waits for the client to
        // read it holds its place no more than an idle connection does.
        bool waiting = false;
        const auto written = FrameIO::writeFrame(connection.fd, WireFormat::encodeReply(reply), std::chrono::steady_clock::now() + kReplyLimit,
            [&] {
                connections.endRequest(connection.id);
                waiting = true;
            });
        if (!waiting) {
            connections.endRequest(connection.id);
        }
        if (written != FrameIO::Status::ok || connections.madeRoom(connection.id)) {
            break;
        }
    }
}

// A connection's thread. Nothing thrown here may end the process, which
// serves every other client as root.
void serveConnection(Connection connection, std::shared_ptr<HelperToolService> service,
    std::shared_ptr<ConnectionRegistry> connections, std::shared_ptr<LogLimiter> limits, HelperLogger& logger)
{
    try {
        serveRequests(connection, *service, *connections, *limits, logger);
    } catch (const std::exception& error) {
        try {
            logger.log("Connection from uid " + std::to_string(connection.peer.uid) + " failed: " + error.what(), "ERROR", connection.peer.uid);
        } catch (...) {
        }
    } catch (...) {
        try {
            logger.log("Connection from uid " + std::to_string(connection.peer.uid) + " failed", "ERROR", connection.peer.uid);
        } catch (...) {
        }
    }
    connections->remove(connection.id);
    ::close(connection.fd);
}

}  // namespace

HelperDaemon::Config HelperDaemon::configFromEnvironment()
{
    Config config;
    config.socketPath = HelperEndpoint::socketPath();
    config.adminGroup = PeerAuthorizer::adminGroupFromEnvironment();
    config.diskImageTool = HelperToolService::installedDiskImageTool();
    config.childTimeLimit = ChildProcess::timeLimitFromEnvironment();
    config.rootLogPath = HelperLogger::kDefaultRootLog;
    if (const char* path = std::getenv(kRootLogVariable); path != nullptr && path[0] == '/') {
        config.rootLogPath = path;
    }
    if (const char* text = std::getenv(kLogSizeLimitVariable); text != nullptr && *text != '\0') {
        char* end = nullptr;
        unsigned long long bytes = std::strtoull(text, &end, 10);
        if (*end == '\0' && bytes >= 4096 && bytes <= (1ull << 32)) {
            config.logSizeLimit = static_cast<std::size_t>(bytes);
        }
    }
    return config;
}

HelperDaemon::HelperDaemon(HelperLogger& logger, Config config)
    : m_logger(logger)
    , m_config(std::move(config))
    , m_connections(std::make_shared<ConnectionRegistry>(kMaxConnections, kMaxConnectionsPerUser))
    , m_limits(std::make_shared<LogLimiter>())
{
    m_logger.configure(m_config.rootLogPath, m_config.logSizeLimit);
    m_logger.markStart();
}

HelperDaemon::~HelperDaemon()
{
    // Nothing checks a connection for this object any more.
    if (m_pending) {
        m_pending->stop();
    }
    if (m_lookups) {
        m_lookups->stop();
    }
    if (m_signalFd >= 0) {
        ::close(m_signalFd);
    }
}

int HelperDaemon::fail(const std::string& why)
{
    m_logger.log(why, "ERROR");
    HelperLogger::reportToServiceManager(why);
    m_logger.drain(kDrainLimit);
    return 1;
}

int HelperDaemon::run()
{
    // 1. The service (its creation writes the banner), and the lookups of
    // accounts, which it shares with the checks of connections.
    m_lookups = std::make_shared<AccountLookups>(m_config.users, kLookupThreads, m_config.lookupLimit, kMaxPendingPerUser, kMaxWaitingForLookup);
    m_service = std::make_shared<HelperToolService>(m_logger, m_lookups, m_config.diskImageTool, m_config.childTimeLimit, m_config.handOverLimit);
    m_service->setCheckpointHook(m_config.checkpointHook);

    // 2. SIGTERM is read from a descriptor; the caller has blocked it.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    m_signalFd = ::signalfd(-1, &terminate, SFD_CLOEXEC);
    if (m_signalFd < 0) {
        return fail(std::string("Cannot watch SIGTERM: ") + std::strerror(errno));
    }

    // 3. The checks of new connections run apart from the thread that
    // accepts them. Listen; a daemon that cannot listen ends at once and
    // says so.
    m_pending = std::make_unique<PendingConnections>(
        kMaxPending, kMaxPendingPerUser, kCheckingThreads, [this](const PendingConnections::Pending& pending) { checkConnection(pending.fd, pending.peer); },
        [this](const PendingConnections::Pending& lost) {
            logAbout(lost.peer.uid, LogLimiter::Kind::refusal,
                "Refused a connection from uid " + std::to_string(lost.peer.uid) + ": too many connections waiting to be checked");
        });
    if (Outcome listening = m_listener.open(m_config.socketPath, m_config.adminGroup); !listening) {
        return fail(listening.reason());
    }

    // 4. Announce it only now that clients can connect.
    if (Outcome posted = m_notifier.post(kDidBecomeActive); posted) {
        m_logger.log("Posted didBecomeActive D-Bus signal", "INFO");
    } else {
        m_logger.log("Could not post didBecomeActive on the system bus: " + posted.reason(), "ERROR");
    }

    for (;;) {
        pollfd entries[2] = {{m_listener.fd(), POLLIN, 0}, {m_signalFd, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(std::string("Cannot wait for connections: ") + std::strerror(errno));
        }
        if (entries[1].revents != 0) {
            signalfd_siginfo info {};
            if (::read(m_signalFd, &info, sizeof info) == static_cast<ssize_t>(sizeof info) && info.ssi_signo == SIGTERM) {
                stop();
                return 0;
            }
        }
        if (entries[0].revents != 0) {
            acceptConnection();
        }
        m_connections->joinFinished();
    }
}

void HelperDaemon::logAbout(uid_t uid, LogLimiter::Kind kind, std::string text)
{
    const auto admitted = m_limits->admit(uid, kind);
    if (!admitted.write) {
        return;
    }
    const char* level = LogLimiter::level(kind);
    if (admitted.notWritten > 0) {
        const std::string count = LogLimiter::countText({uid, kind, admitted.notWritten});
        if (kind == LogLimiter::Kind::refusal) {
            text += " (" + count + ")";
        } else {
            m_logger.log(count, level, uid);
        }
    }
    m_logger.log(std::move(text), level, uid);
}

void HelperDaemon::acceptConnection()
{
    int fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            m_logger.log(std::string("Cannot accept a connection: ") + std::strerror(errno), "ERROR");
            std::this_thread::sleep_for(100ms);
        }
        return;
    }
    // The credentials the kernel recorded at connect(), whatever the peer
    // did since; everything else is checked on the checking threads.
    ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        m_logger.log(std::string("Refused a connection without credentials: ") + std::strerror(errno), "ERROR");
        ::close(fd);
        return;
    }
    m_pending->add(fd, credentials);
}

void HelperDaemon::refuseConnection(int fd, uid_t uid, const std::string& why)
{
    logAbout(uid, LogLimiter::Kind::refusal, "Refused a connection from uid " + std::to_string(uid) + why);
    ::close(fd);
}

void HelperDaemon::checkConnection(int fd, const ucred& credentials)
{
    // Every line about the connection is the client's: it goes to the log
    // of its own user (or root's), and a flood of them is cut per user.
    PeerContext peer {credentials.pid, credentials.uid, credentials.gid, 0};
    try {
        logAbout(peer.uid, LogLimiter::Kind::connection, "New XPC connection from client");
        // A client that has gone already is not served (nor looked up).
        pollfd entry {fd, POLLRDHUP, 0};
        if (::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLHUP | POLLERR)) != 0) {
            ::close(fd);
            return;
        }
        const PeerAuthorizer authorizer(m_config.adminGroup);
        switch (authorizer.decide(peer.uid, peer.gid)) {
        case PeerAuthorizer::Decision::authorized:
            return finishCheck(fd, peer);
        case PeerAuthorizer::Decision::refused:
            return refuseConnection(fd, peer.uid, ": not root or an administrator");
        case PeerAuthorizer::Decision::needsGroups:
            // Looked up apart, so that this thread goes on to the next
            // connection, whoever it is, however slow this account's lookup.
            m_lookups->ask(peer.uid, [this, fd, peer](const AccountLookups::Answer& answer) { finishLookup(fd, peer, answer); });
            return;
        }
    } catch (const std::exception& error) {
        // Out of memory in a check: the connection is not served.
        m_logger.log(std::string("Cannot check a connection: ") + error.what(), "ERROR");
        ::close(fd);
    }
}

void HelperDaemon::finishLookup(int fd, const PeerContext& peer, const AccountLookups::Answer& answer)
{
    using Status = AccountLookups::Answer::Status;
    try {
        switch (answer.status) {
        case Status::found:
            if (answer.groups && PeerAuthorizer(m_config.adminGroup).isAdministrator(*answer.groups)) {
                return finishCheck(fd, peer);
            }
            return refuseConnection(fd, peer.uid, ": not root or an administrator");
        case Status::unknown:
            return refuseConnection(fd, peer.uid, ": not root or an administrator");
        case Status::timedOut:
            return refuseConnection(fd, peer.uid, ": its account's groups could not be looked up within " + LogText::seconds(m_config.lookupLimit));
        case Status::displaced:
            return refuseConnection(fd, peer.uid, ": too many connections waiting to be checked");
        case Status::stopped:
            break;
        }
    } catch (const std::exception& error) {
        m_logger.log(std::string("Cannot check a connection: ") + error.what(), "ERROR");
    }
    ::close(fd);
}

void HelperDaemon::finishCheck(int fd, PeerContext peer)
{
    try {
        // Without its start time polkit could be asked about whatever process
        // reuses the pid later: such a connection is not served.
        peer.startTime = m_config.startTimeReader ? m_config.startTimeReader(peer.pid) : PolkitAuthority::processStartTime(peer.pid);
        if (peer.startTime == 0) {
            return refuseConnection(fd, peer.uid, ", pid " + std::to_string(peer.pid) + ": the start time of its process could not be read");
        }
        auto admission = m_connections->add(fd, peer.uid);
        if (!admission.id) {
            return refuseConnection(fd, peer.uid, ": too many connections");
        }
        if (admission.madeRoomFrom) {
            logAbout(peer.uid, LogLimiter::Kind::connection,
                std::string(admission.tookBusy ? "Closed a busy connection of uid " : "Closed an idle connection of uid ")
                    + std::to_string(*admission.madeRoomFrom) + " to serve uid " + std::to_string(peer.uid));
        }
        const std::uint64_t id = *admission.id;
        try {
            Connection connection {fd, id, peer, m_config.authorizationLimit, m_config.requestHook};
            m_connections->adopt(id, std::thread(serveConnection, std::move(connection), m_service, m_connections, m_limits, std::ref(m_logger)));
        } catch (const std::exception& error) {
            m_logger.log(std::string("Cannot serve a connection: ") + error.what(), "ERROR");
            m_connections->remove(id);
            ::close(fd);
        }
    } catch (const std::exception& error) {
        m_logger.log(std::string("Cannot check a connection: ") + error.what(), "ERROR");
        ::close(fd);
    }
}

void HelperDaemon::stop()
{
    m_logger.log("Received SIGTERM, notifying app and exiting", "INFO");
    m_listener.close();
    m_pending->stop();
    m_lookups->stop();
    // No disk-image program outlives the daemon (outside systemd nothing
    // else would stop it).
    m_service->stopChildren();
    m_connections->closeAll();
    m_connections->waitUntilEmpty(kStopLimit);
    m_connections->joinFinished();
    for (const auto& count : m_limits->takeAllCounts()) {
        m_logger.log(LogLimiter::countText(count), LogLimiter::level(count.kind), count.uid);
    }
    if (Outcome posted = m_notifier.post(kDidBecomeInactive); !posted) {
        m_logger.log("Could not post didBecomeInactive on the system bus: " + posted.reason(), "ERROR");
    }
    m_logger.retryRecord();
    m_logger.drain(kDrainLimit);
}

}  // namespace tess
