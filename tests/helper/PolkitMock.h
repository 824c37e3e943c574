#pragma once

#include "TempDir.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tess::test {

// polkitd as python3-dbusmock simulates it, on the bus at `address`. It
// refuses every action until setAllowed() names it, and logs every call.
class PolkitMock {
public:
    explicit PolkitMock(const std::string& address);
    ~PolkitMock();
    PolkitMock(const PolkitMock&) = delete;
    PolkitMock& operator=(const PolkitMock&) = delete;

    // True once the mock owns its name on the bus.
    bool running() const { return m_running; }
    bool setAllowed(const std::vector<std::string>& actions);
    // From now on, only the next `checks` checks of an allowed action are
    // authorised; every later one is refused.
    bool refuseAfter(int checks);
    // From now on, a question the daemon withdraws (CancelCheckAuthorization)
    // reaches the mock and stands in calls().
    bool hearWithdrawals();
    // Loads the mock template of our own at `path`, with the one whole-number
    // parameter `key` set to `value` (none when `key` is null).
    bool addTemplate(const std::string& path, const char* key, int value);
    // With `hang`, every check waits for releaseHangingCalls(), as polkit
    // does while a person has not answered its password prompt.
    bool simulateHang(bool hang);
    // Answers the checks that wait (as set by setAllowed()).
    bool releaseHangingCalls();
    // Whether a check waits for its answer.
    bool hasHangingCalls() const;
    // Until a question hangs there; false when `limit` passed first. These
    // waits wake each time the mock logs a call.
    bool waitForHangingCall(std::chrono::milliseconds limit) const;
    // Until calls() holds `text`, or at least `count` checks.
    bool waitForCall(const std::string& text, std::chrono::milliseconds limit) const;
    bool waitForChecks(int count, std::chrono::milliseconds limit) const;
    // The CheckAuthorization calls it received so far.
    int checkCount() const;
    // Every call it received, one per line, arguments as Python writes them.
    std::string calls() const;

private:
    // Calls `method` of the mock's own interface with at most one argument
    // (`type` DBUS_TYPE_INVALID for none); whether it answered, and its
    // Boolean answer in `answer` when one is given.
    bool callMock(const char* method, int type, const void* argument, bool* answer = nullptr) const;

    TempDir m_dir;
    std::string m_address;
    pid_t m_pid = -1;
    bool m_running = false;
};

}  // namespace tess::test
