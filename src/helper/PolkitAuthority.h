#pragma once

#include "HelperMessage.h"
#include "Outcome.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

struct DBusConnection;
struct DBusMessage;
struct DBusPendingCall;

namespace tess {

// The credentials of the process at the other end of a connection, taken
// when the connection is accepted.
struct PeerContext {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    // The process's start time in clock ticks since boot (from
    // /proc/<pid>/stat), which tells it apart from a later process that
    // reuses the pid; 0 when it could not be read, which no question to
    // polkit is asked with.
    std::uint64_t startTime = 0;
};

// Asks polkit on the system bus whether a peer may change the file system as
// root. One object per client connection; its bus connection is opened on
// first use and kept. Anything but a clear yes is a refusal.
class PolkitAuthority {
public:
    static constexpr const char* kAction = "app.quenby.tessaline.helper.rename";

    struct Decision {
        bool authorized = false;
        std::string reason;  // why not, when not authorized
        bool clientGone = false;  // the question was withdrawn: the client hung up
    };

    // `limit` bounds one question, including the password prompt it may show.
    explicit PolkitAuthority(std::chrono::milliseconds limit = kAuthorizationWaitLimit);
    ~PolkitAuthority();
    PolkitAuthority(const PolkitAuthority&) = delete;
    PolkitAuthority& operator=(const PolkitAuthority&) = delete;

    // Asks about `peer`. While polkit decides, `clientGone` is asked now and
    // then (and whenever `watchFd`, the client's socket, reports a hang-up):
    // once it says yes, the question is withdrawn and the answer is a
    // refusal with `clientGone` set. A question that found no answer within
    // the limit is withdrawn too, and refused.
    Decision check(const PeerContext& peer, int watchFd = -1, const std::function<bool()>& clientGone = {});

    // Field 22 of /proc/<pid>/stat; 0 when unreadable.
    static std::uint64_t processStartTime(pid_t pid);

private:
    Outcome connect();
    void disconnect();
    // Waits for the answer to `pending`; null when none came in time or the
    // client went (`gone` set).
    DBusMessage* await(DBusPendingCall* pending, int watchFd, const std::function<bool()>& clientGone, bool& gone, std::string& failure);
    void withdraw(const std::string& cancellationId);

    std::chrono::milliseconds m_limit;
    DBusConnection* m_connection = nullptr;
    std::uint64_t m_questions = 0;  // for the cancellation ids
};

}  // namespace tess
