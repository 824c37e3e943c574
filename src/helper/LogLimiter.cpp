/*
 * Rate-limits log lines with one token bucket for each pair of uid and kind, all kept in one map
 * guarded by one mutex. admit() spends a token, or counts the line as not written. takeDueCount()
 * spends a token to release such a count, and takeAllCounts() drains every count whatever the
 * tokens. Every lookup through stateFor() first refills the bucket from the time since its last
 * refill, read from the clock given to the constructor.
 */
#include "LogLimiter.h"

#include <algorithm>

namespace tess {

LogLimiter::LogLimiter(Budget refusals, Budget connections, std::function<Clock::time_point()> now, Budget connectionTests,
    Budget droppedRequests, Budget handOvers)
    : m_refusals(refusals)
    , m_connections(connections)
    , m_connectionTests(connectionTests)
    , m_droppedRequests(droppedRequests)
    , m_handOvers(handOvers)
    , m_now(std::move(now))
{
}

// Hand-overs, and any value outside the named kinds, get the hand-over budget.
const LogLimiter::Budget& LogLimiter::budget(Kind kind) const
{
    switch (kind) {
    case Kind::refusal:
        return m_refusals;
    case Kind::connection:
        return m_connections;
    case Kind::connectionTest:
        return m_connectionTests;
    case Kind::droppedRequest:
        return m_droppedRequests;
    case Kind::handOver:
        break;
    }
    return m_handOvers;
}

// Tokens grow by burst / interval per second of elapsed time and never pass burst. With 10 per 10
// s, 2.5 tokens plus 4 s gives 6.5.
void LogLimiter::refill(State& state, Kind kind, Clock::time_point now) const
{
    const Budget& limit = budget(kind);
    const double elapsed = std::chrono::duration<double>(now - state.refilled).count();
    const double perSecond = static_cast<double>(limit.burst) / std::chrono::duration<double>(limit.interval).count();
    state.tokens = std::min(static_cast<double>(limit.burst), state.tokens + elapsed * perSecond);
    state.refilled = now;
}

// An entry goes only when its bucket is full again and it holds no count, so no count and no limit
// is lost. kOtherUsers entries are always kept.
void LogLimiter::forgetIdleUsers(Clock::time_point now)
{
    for (auto it = m_states.begin(); it != m_states.end();) {
        refill(it->second, it->first.second, now);
        const bool whole = it->second.tokens >= static_cast<double>(budget(it->first.second).burst);
        if (whole && it->second.notWritten == 0 && it->first.first != kOtherUsers) {
            it = m_states.erase(it);
        } else {
            ++it;
        }
    }
}

LogLimiter::State& LogLimiter::stateFor(uid_t uid, Kind kind, Clock::time_point now)
{
    if (auto found = m_states.find({uid, kind}); found != m_states.end()) {
        refill(found->second, kind, now);
        return found->second;
    }
    if (m_states.size() >= kKinds * kMaxUsers) {
        forgetIdleUsers(now);
    }
    // Still full after the sweep: the line is charged to this kind's shared kOtherUsers bucket,
    // created below if missing, so the map passes the cap by at most kKinds entries.
    if (m_states.size() >= kKinds * kMaxUsers) {
        uid = kOtherUsers;
        if (auto others = m_states.find({uid, kind}); others != m_states.end()) {
            refill(others->second, kind, now);
            return others->second;
        }
    }
    State& created = m_states[{uid, kind}];
    // A new bucket starts full, so a first burst of lines is written at once.
    created.tokens = static_cast<double>(budget(kind).burst);
    created.refilled = now;
    return created;
}

LogLimiter::Admission LogLimiter::admit(uid_t uid, Kind kind)
{
    std::lock_guard lock(m_mutex);
    State& state = stateFor(uid, kind, m_now());
    // The count grows until an admitted line or a take call hands it out.
    if (state.tokens < 1.0) {
        ++state.notWritten;
        return {};
    }
    state.tokens -= 1.0;
    Admission admitted {true, state.notWritten};
    state.notWritten = 0;
    return admitted;
}

std::size_t LogLimiter::takeDueCount(uid_t uid, Kind kind)
{
    std::lock_guard lock(m_mutex);
    auto found = m_states.find({uid, kind});
    // No entry or no count: nothing is due and no token is spent.
    if (found == m_states.end() || found->second.notWritten == 0) {
        return 0;
    }
    State& state = found->second;
    refill(state, kind, m_now());
    if (state.tokens < 1.0) {
        return 0;
    }
    state.tokens -= 1.0;
    return std::exchange(state.notWritten, 0);
}

std::vector<LogLimiter::Count> LogLimiter::takeAllCounts()
{
    std::lock_guard lock(m_mutex);
    std::vector<Count> counts;
    for (auto& [key, state] : m_states) {
        if (state.notWritten > 0) {
            counts.push_back({key.first, key.second, std::exchange(state.notWritten, 0)});
        }
    }
    return counts;
}

const char* LogLimiter::level(Kind kind)
{
    switch (kind) {
    case Kind::refusal:
    case Kind::droppedRequest:
        return "ERROR";
    case Kind::connection:
    case Kind::connectionTest:
        return "DEBUG";
    case Kind::handOver:
        break;
    }
    return "INFO";
}

// Example: uid 1000, refusal, 3 gives "3 more refusals from uid 1000 were not logged"; a count of
// 1 takes the singular forms.
std::string LogLimiter::countText(const Count& count)
{
    const bool one = count.notWritten == 1;
    std::string text = std::to_string(count.notWritten);
    switch (count.kind) {
    case Kind::refusal:
        text += one ? " more refusal" : " more refusals";
        break;
    case Kind::connection:
        text += one ? " more connection" : " more connections";
        break;
    case Kind::connectionTest:
        text += one ? " more connection test" : " more connection tests";
        break;
    case Kind::droppedRequest:
        text += one ? " more dropped request" : " more dropped requests";
        break;
    case Kind::handOver:
        text += one ? " more hand-over" : " more hand-overs";
        break;
    }
    text += count.uid == kOtherUsers ? " from other users" : " from uid " + std::to_string(count.uid);
    text += one ? " was not logged" : " were not logged";
    return text;
}

}  // namespace tess
