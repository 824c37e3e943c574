#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <sys/socket.h>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tess {

// Connections that were accepted and wait for their checks (who the peer
// is, whether it may be served, its process's start time), which a few
// threads of their own run, so that the thread that accepts does nothing but
// accept and whatever the checks cost (the password and group databases,
// /proc) no connection waits in the listening socket's queue behind them.
// No user's connections keep another's waiting: the threads take the users
// in turn, each user's oldest connection first; a user has at most
// `perUser` connections waiting, and a newer one takes the place of its
// oldest; past `limit` in all, a newcomer takes the place of the oldest
// connection of the user with the most waiting.
class PendingConnections {
public:
    struct Pending {
        int fd = -1;
        ucred peer {};
    };
    // Runs on a checking thread and takes over `fd`; throws nothing.
    using Check = std::function<void(const Pending&)>;
    // Called, outside the lock, for each connection that lost its place in
    // the queue before it was checked (its fd is closed afterwards).
    using Displaced = std::function<void(const Pending&)>;

    PendingConnections(std::size_t limit, std::size_t perUser, std::size_t threads, Check check, Displaced displaced);
    ~PendingConnections();  // stop()
    PendingConnections(const PendingConnections&) = delete;
    PendingConnections& operator=(const PendingConnections&) = delete;

    // Queues the connection on `fd` (owned from now on); after stop() it is
    // closed at once.
    void add(int fd, const ucred& peer);
    // Ends the checking threads once their current check is done, and
    // closes the connections that still wait.
    void stop();

private:
    // The connection whose place a newcomer of user `uid` takes, removed
    // from the queue; called with m_mutex held, when a limit is reached.
    Pending takePlaceFor(uid_t uid, bool userAtLimit);
    void removeTurn(uid_t uid);
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<uid_t, std::deque<Pending>> m_byUser;
    std::deque<uid_t> m_turns;  // users with connections waiting, next first
    std::size_t m_waiting = 0;
    bool m_stopped = false;
    const std::size_t m_limit;
    const std::size_t m_perUser;
    const Check m_check;
    const Displaced m_displaced;
    std::vector<std::thread> m_threads;
};

}  // namespace tess
