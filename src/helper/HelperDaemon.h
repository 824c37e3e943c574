#pragma once

#include "AccountLookups.h"
#include "HelperListener.h"
#include "HelperLogger.h"
#include "HelperMessage.h"
#include "LogFile.h"
#include "LogLimiter.h"
#include "PolkitAuthority.h"
#include "SystemNotifier.h"
#include "UserDirectory.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

namespace tess {

class ConnectionRegistry;
class PendingConnections;
class HelperToolService;

// The daemon's life: start-up, the accept loop, and the stop on SIGTERM.
// SIGTERM must be blocked in every thread before the daemon (or anything that
// starts a thread) is created; it is then read from a signalfd.
class HelperDaemon {
public:
    static constexpr const char* kDidBecomeActive = "app.quenby.tessaline.helper.didBecomeActive";
    static constexpr const char* kDidBecomeInactive = "app.quenby.tessaline.helper.didBecomeInactive";
    static constexpr const char* kRootLogVariable = "TESSALINE_HELPER_ROOT_LOG";
    static constexpr const char* kLogSizeLimitVariable = "TESSALINE_HELPER_LOG_SIZE_LIMIT";
    static constexpr std::chrono::milliseconds kLookupLimit {5000};

    struct Config {
        std::string socketPath;
        std::optional<gid_t> adminGroup;
        UserDirectory users;
        std::string diskImageTool;
        std::chrono::milliseconds childTimeLimit {60000};
        // Root's own log (empty: none), written from the start: the record
        // of what was done as root, and beside it the daemon's own lines and
        // those of clients without a log of their own (see HelperLogger);
        // and the size at which a log file is rotated.
        std::string rootLogPath;
        std::size_t logSizeLimit = LogFile::kDefaultSizeLimit;
        // Reads a peer's start time (0: unreadable); empty for /proc.
        std::function<std::uint64_t(pid_t)> startTimeReader;
        // How long one request waits for polkit's answer.
        std::chrono::milliseconds authorizationLimit {kAuthorizationWaitLimit};
        // How long a connection (or a hand-over) waits for its account's
        // lookup before it is refused.
        std::chrono::milliseconds lookupLimit {kLookupLimit};
        // How long a hand-over waits for the user's log folder.
        std::chrono::milliseconds handOverLimit {HelperLogger::kHandOverLimit};
        // Test builds only: runs before each request is handled, and between
        // the checks of a rename, attribute copy or removal and its change
        // (HelperToolService::CheckpointHook).
        std::function<void(const HelperRequest&)> requestHook;
        std::function<void(const std::string&, const std::string&)> checkpointHook;
    };

    // The socket (TESSALINE_HELPER_SOCKET), the administrators' group
    // (TESSALINE_HELPER_ADMIN_GROUP), the system's password database, the
    // installed disk-image program, the time limit for the programs the
    // daemon runs (TESSALINE_HELPER_CHILD_TIME_LIMIT, in seconds), root's
    // log (TESSALINE_HELPER_ROOT_LOG, an absolute path) and the size limit
    // of a log file (TESSALINE_HELPER_LOG_SIZE_LIMIT, in bytes).
    static Config configFromEnvironment();

    HelperDaemon(HelperLogger& logger, Config config);
    ~HelperDaemon();
    HelperDaemon(const HelperDaemon&) = delete;
    HelperDaemon& operator=(const HelperDaemon&) = delete;

    // Runs until SIGTERM. Returns the process's exit status: 0 after SIGTERM,
    // non-zero when it could not listen.
    int run();

private:
    // Accepts one connection and queues it for its checks.
    void acceptConnection();
    // The checks of a connection, on a checking thread: served on a thread
    // of its own, or closed. A peer that needs its account's groups is
    // handed to the account lookups, whose answer finishLookup() takes.
    void checkConnection(int fd, const ucred& credentials);
    // The account's lookup for a connection has answered (or timed out).
    void finishLookup(int fd, const PeerContext& peer, const AccountLookups::Answer& answer);
    // The checks that follow the authorisation: the start time, a place.
    void finishCheck(int fd, PeerContext peer);
    void refuseConnection(int fd, uid_t uid, const std::string& why);
    // A line about the connection of `uid`, as the user's budget allows.
    void logAbout(uid_t uid, LogLimiter::Kind kind, std::string text);
    void stop();
    int fail(const std::string& why);

    HelperLogger& m_logger;
    Config m_config;
    std::shared_ptr<HelperToolService> m_service;
    std::shared_ptr<ConnectionRegistry> m_connections;
    std::shared_ptr<LogLimiter> m_limits;
    std::shared_ptr<AccountLookups> m_lookups;
    std::unique_ptr<PendingConnections> m_pending;
    HelperListener m_listener;
    SystemNotifier m_notifier;
    int m_signalFd = -1;
};

}  // namespace tess
