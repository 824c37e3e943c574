/*
 * Admits connections under a per-user cap and a cap on the places shared by users other than root;
 * when the shared places are full, it closes another user's connection to make room. add() picks
 * that connection with roomFor(), marks it closedForRoom and releases its counts at once, so the
 * newcomer is counted before the other connection's thread calls remove(). beginRequest() and
 * endRequest() set busy and restart idleSince, which roomFor() ranks by. remove() hands the thread
 * to m_finished, and joinFinished() joins it outside the lock. All state is guarded by m_mutex.
 */
#include "ConnectionRegistry.h"

#include <sys/socket.h>

namespace tess {

ConnectionRegistry::ConnectionRegistry(std::size_t limit, std::size_t limitPerUser)
    : m_limit(limit)
    , m_limitPerUser(limitPerUser)
{
}

ConnectionRegistry::~ConnectionRegistry()
{
    // Threads still running are detached, because destroying a joinable std::thread would
    // terminate the process.
    joinFinished();
    std::lock_guard lock(m_mutex);
    for (auto& [id, entry] : m_open) {
        if (entry.thread.joinable()) {
            entry.thread.detach();
        }
    }
}

std::optional<std::uint64_t> ConnectionRegistry::roomFor(std::size_t held) const
{
    // Ranks a candidate: waiting before busy, then the user holding the
    // most, then the one waiting (or busy) longest.
    struct Rank {
        bool waiting = false;
        std::size_t ofUser = 0;
        Clock::time_point since;
        bool before(const Rank& other) const
        {
            // A waiting connection ranks before a busy one, whatever the counts.
            if (waiting != other.waiting) {
                return waiting;
            }
            if (ofUser != other.ofUser) {
                // The user holding more places gives first.
                return ofUser > other.ofUser;
            }
            // On a tie, the older timestamp wins: waiting, or busy, the longest.
            return since < other.since;
        }
    };
    std::optional<std::uint64_t> chosen;
    Rank chosenRank;
    for (const auto& [id, entry] : m_open) {
        // Root's connections and those already closed are never taken; a busy one only when the
        // newcomer holds none.
        if (entry.uid == 0 || entry.closedForRoom || (entry.busy && held > 0)) {
            continue;
        }
        const Rank rank {!entry.busy, m_openPerUser.at(entry.uid), entry.idleSince};
        // The other user must hold at least two more. Example: a newcomer holding 1 may take from
        // a user holding 3, leaving both with 2, so the order of the two counts never flips.
        if (rank.ofUser < held + 2) {
            continue;
        }
        if (!chosen || rank.before(chosenRank)) {
            chosen = id;
            chosenRank = rank;
        }
    }
    return chosen;
}

void ConnectionRegistry::release(const Entry& entry)
{
    // Runs once per entry: at eviction or in remove(), which skips entries closedForRoom.
    if (auto user = m_openPerUser.find(entry.uid); user != m_openPerUser.end() && --user->second == 0) {
        m_openPerUser.erase(user);
    }
    if (entry.uid != 0) {
        --m_shared;
    }
}

ConnectionRegistry::Admission ConnectionRegistry::add(int fd, uid_t uid)
{
    std::lock_guard lock(m_mutex);
    const auto user = m_openPerUser.find(uid);
    const std::size_t held = user == m_openPerUser.end() ? 0 : user->second;
    // The per-user cap holds for root too.
    if (m_closed || held >= m_limitPerUser) {
        return {};
    }
    Admission admission;
    // Root takes no shared place, so a full shared count never refuses root.
    if (uid != 0 && m_shared >= m_limit) {
        auto room = roomFor(held);
        if (!room) {
            return {};
        }
        Entry& closed = m_open.at(*room);
        closed.closedForRoom = true;
        // Released before the newcomer is counted, so the shared count never goes past m_limit.
        release(closed);
        // A waiting connection's thread sees the end of the stream and
        // leaves; the client sees the connection closed. A busy one's request
        // is dropped, unless polkit's yes came before, and answered either
        // way; then its thread closes it (madeRoom()).
        if (!closed.busy) {
            ::shutdown(closed.fd, SHUT_RDWR);
        }
        admission.madeRoomFrom = closed.uid;
        admission.tookBusy = closed.busy;
    }
    ++m_openPerUser[uid];
    if (uid != 0) {
        ++m_shared;
    }
    // Ids start at 1 and are never reused, so a stale id finds nothing.
    std::uint64_t id = m_nextId++;
    Entry entry;
    entry.fd = fd;
    entry.uid = uid;
    entry.idleSince = Clock::now();
    m_open.emplace(id, std::move(entry));
    admission.id = id;
    return admission;
}

void ConnectionRegistry::adopt(std::uint64_t id, std::thread thread)
{
    std::lock_guard lock(m_mutex);
    auto found = m_open.find(id);
    // The thread may have called remove() before adopt() runs; its thread object is still joined
    // later.
    if (found == m_open.end()) {
        // It has finished already.
        m_finished.push_back(std::move(thread));
        return;
    }
    found->second.thread = std::move(thread);
}

bool ConnectionRegistry::beginRequest(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_open.find(id);
    // A connection closed to make room serves no further request.
    if (found == m_open.end() || found->second.closedForRoom) {
        return false;
    }
    found->second.busy = true;
    // While busy, idleSince marks the start of the request.
    found->second.idleSince = Clock::now();
    return true;
}

void ConnectionRegistry::endRequest(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_open.find(id); found != m_open.end()) {
        found->second.busy = false;
        found->second.idleSince = Clock::now();
    }
}

bool ConnectionRegistry::madeRoom(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_open.find(id);
    // False for an id already removed.
    return found != m_open.end() && found->second.closedForRoom;
}

bool ConnectionRegistry::closing()
{
    std::lock_guard lock(m_mutex);
    return m_closed;
}

void ConnectionRegistry::remove(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_open.find(id);
    if (found == m_open.end()) {
        return;
    }
    // The serving thread calls remove() and cannot join itself, so another thread joins it later.
    if (found->second.thread.joinable()) {
        m_finished.push_back(std::move(found->second.thread));
    }
    // Its counts were released when its place was taken.
    if (!found->second.closedForRoom) {
        release(found->second);
    }
    m_open.erase(found);
    if (m_open.empty()) {
        // Wakes waitUntilEmpty().
        m_emptied.notify_all();
    }
}

void ConnectionRegistry::joinFinished()
{
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(m_mutex);
        // Swapped under the lock and joined outside it, so a slow join never blocks add() or
        // remove().
        finished.swap(m_finished);
    }
    for (auto& thread : finished) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void ConnectionRegistry::closeAll()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    // Only reading is shut down, so a reply being written can still reach its client.
    for (const auto& [id, entry] : m_open) {
        ::shutdown(entry.fd, SHUT_RD);
    }
}

bool ConnectionRegistry::waitUntilEmpty(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // False when connections remain after `limit`.
    return m_emptied.wait_for(lock, limit, [this] { return m_open.empty(); });
}

}  // namespace tess
