/*
 * Queues accepted sockets per uid in m_byUser and hands them out round-robin through m_turns to
 * worker threads started in the constructor. Under m_mutex, every uid in m_turns has a non-empty
 * queue, and m_waiting counts all queued sockets. add() makes room before queuing, and stop()
 * empties the queues and joins the workers.
 */
#include "PendingConnections.h"

#include <algorithm>
#include <unistd.h>

namespace tess {

PendingConnections::PendingConnections(std::size_t limit, std::size_t perUser, std::size_t threads, Check check, Displaced displaced)
    : m_limit(limit)
    , m_perUser(perUser)
    , m_check(std::move(check))
    , m_displaced(std::move(displaced))
{
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.emplace_back([this] { run(); });
    }
}

PendingConnections::~PendingConnections()
{
    stop();
}

void PendingConnections::removeTurn(uid_t uid)
{
    m_turns.erase(std::remove(m_turns.begin(), m_turns.end(), uid), m_turns.end());
}

PendingConnections::Pending PendingConnections::takePlaceFor(uid_t uid, bool userAtLimit)
{
    auto from = m_byUser.find(uid);
    if (!userAtLimit) {
        // Ties go to the first largest queue in map order, which is the lowest uid.
        from = std::max_element(m_byUser.begin(), m_byUser.end(), [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
    }
    Pending oldest = from->second.front();
    from->second.pop_front();
    --m_waiting;
    // An emptied user leaves m_turns too, or run() would look up a uid that has no queue.
    if (from->second.empty()) {
        removeTurn(from->first);
        m_byUser.erase(from);
    }
    return oldest;
}

void PendingConnections::add(int fd, const ucred& peer)
{
    std::vector<Pending> displaced;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            ::close(fd);
            return;
        }
        auto& ofUser = m_byUser[peer.uid];
        // Example: with limit 4 and users A and B holding two each, a newcomer from C displaces
        // A's oldest.
        if (ofUser.size() >= m_perUser) {
            displaced.push_back(takePlaceFor(peer.uid, true));
        } else if (m_waiting >= m_limit) {
            displaced.push_back(takePlaceFor(peer.uid, false));
        }
        // The place taken may have been the user's last: look again.
        auto& queue = m_byUser[peer.uid];
        if (queue.empty()) {
            m_turns.push_back(peer.uid);
        }
        queue.push_back({fd, peer});
        ++m_waiting;
    }
    // The wake-up, the displaced callbacks and close() all run after the lock is released, so none
    // of them holds up the workers.
    m_wake.notify_one();
    for (const Pending& lost : displaced) {
        if (m_displaced) {
            m_displaced(lost);
        }
        ::close(lost.fd);
    }
}

void PendingConnections::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopped || !m_turns.empty(); });
        if (m_stopped) {
            return;
        }
        // With A holding two and B one, turns [A, B] serve A, then B, then A again.
        const uid_t uid = m_turns.front();
        m_turns.pop_front();
        auto ofUser = m_byUser.find(uid);
        Pending next = ofUser->second.front();
        ofUser->second.pop_front();
        --m_waiting;
        if (ofUser->second.empty()) {
            m_byUser.erase(ofUser);
        } else {
            m_turns.push_back(uid);
        }
        lock.unlock();
        // The check answers for its connection; nothing it throws ends the
        // thread that checks the others.
        try {
            m_check(next);
        } catch (...) {
        }
        lock.lock();
    }
}

void PendingConnections::stop()
{
    std::map<uid_t, std::deque<Pending>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Swapping the queues out under the lock lets their fds be closed after the workers are
        // joined, with the mutex free.
        waiting.swap(m_byUser);
        m_turns.clear();
        m_waiting = 0;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
    m_threads.clear();
    for (const auto& [uid, queue] : waiting) {
        for (const Pending& pending : queue) {
            ::close(pending.fd);
        }
    }
}

}  // namespace tess
