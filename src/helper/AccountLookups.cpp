/*
 * Runs account lookups on a fixed set of lookup threads plus one thread that keeps the time, all
 * sharing one State behind a single mutex. ask() files each question under its uid and puts the
 * uid on the queue of turns once. A lookup thread takes the next turn, looks the account up with
 * the mutex released, then answers every question filed for that uid meanwhile. The timekeeper
 * sleeps until the earliest deadline and answers expired questions timedOut. Callbacks run only
 * with the mutex released, and stop() waits for any such answering before it joins or lets go of
 * the threads.
 */
#include "AccountLookups.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <utility>

namespace tess {

namespace {

using Answer = AccountLookups::Answer;

// A pending callback and the time by which it must be answered; refused questions get the current
// time, which nothing reads.
struct Question {
    AccountLookups::Clock::time_point deadline;
    AccountLookups::Done done;
};

// At most one of running and queued is set: ask queues only an account that is not running, and
// runLookups clears queued before setting running.
struct Account {
    std::deque<Question> questions;
    bool running = false;  // its lookup runs on a thread
    bool queued = false;  // it waits for its turn
};

// Keeps the order of `from`; the caller adjusts State::waiting itself.
void moveQuestions(std::deque<Question>& from, std::vector<Question>& to)
{
    for (Question& question : from) {
        to.push_back(std::move(question));
    }
    from.clear();
}

Answer answerWith(Answer::Status status)
{
    Answer answer;
    answer.status = status;
    return answer;
}

// Groups are read only for an account that was found; any exception from either call becomes
// unknown.
Answer lookUpNow(const UserDirectory& users, uid_t uid)
{
    try {
        auto account = users.lookup(uid);
        if (!account) {
            return answerWith(Answer::Status::unknown);
        }
        Answer answer = answerWith(Answer::Status::found);
        answer.groups = users.groupsOf(*account);
        answer.account = std::move(*account);
        return answer;
    } catch (...) {
        // Out of memory in the lookup: the account is not known.
        return answerWith(Answer::Status::unknown);
    }
}

// A callback that throws is ignored so that the remaining questions still get their answer.
void answerAll(std::vector<Question>& questions, const Answer& answer)
{
    for (Question& question : questions) {
        try {
            question.done(answer);
        } catch (...) {
        }
    }
}

}  // namespace

// Held by shared_ptr in the object and in every thread, so a lookup thread that is let go still
// has it after the object is gone.
struct AccountLookups::State {
    UserDirectory users;
    std::chrono::milliseconds limit;
    std::size_t perAccount;
    std::size_t maxWaiting;

    std::mutex mutex;
    std::condition_variable work;  // a turn was queued, or stop
    std::condition_variable timer;  // a question was asked, or stop
    std::condition_variable answered;  // answers given outside the lock are done
    // An entry exists while the account has questions waiting or its lookup runs.
    std::map<uid_t, Account> accounts;
    // Uids in the order they were first asked; the queued flag keeps each uid here at most once.
    std::deque<uid_t> turns;
    // Indexed by the slot each lookup thread was started with.
    std::vector<bool> busy;  // per thread: a lookup runs on it
    // Questions waiting across all accounts, checked against maxWaiting.
    std::size_t waiting = 0;
    // Threads now calling callbacks with the mutex released.
    std::size_t answering = 0;
    bool stopped = false;

    // The questions of `uid` (and the account itself, unless its lookup
    // runs), taken out; called with `mutex` held.
    std::vector<Question> takeQuestions(uid_t uid)
    {
        std::vector<Question> taken;
        auto found = accounts.find(uid);
        if (found == accounts.end()) {
            return taken;
        }
        moveQuestions(found->second.questions, taken);
        waiting -= taken.size();
        if (found->second.queued) {
            turns.erase(std::remove(turns.begin(), turns.end(), uid), turns.end());
        }
        accounts.erase(found);
        return taken;
    }

    // Gives `answer` to `questions` outside the lock, which `lock` holds
    // again afterwards; stop() waits for it.
    void answerOutsideLock(std::unique_lock<std::mutex>& lock, std::vector<Question>& questions, const Answer& answer)
    {
        if (questions.empty()) {
            return;
        }
        // Raised before unlocking, so stop() cannot miss answers still being given.
        ++answering;
        lock.unlock();
        answerAll(questions, answer);
        lock.lock();
        --answering;
        // Wakes stop() if it waits for answering to reach zero.
        answered.notify_all();
    }
};

AccountLookups::AccountLookups(UserDirectory users, std::size_t threads, std::chrono::milliseconds limit, std::size_t perAccount,
    std::size_t maxWaiting)
    : m_limit(limit)
    , m_state(std::make_shared<State>())
{
    m_state->users = std::move(users);
    m_state->limit = limit;
    // Clamped to at least 1 so that the eviction in ask() never pops from an empty deque.
    m_state->perAccount = std::max<std::size_t>(perAccount, 1);
    m_state->maxWaiting = std::max<std::size_t>(maxWaiting, 1);
    // Sized before any thread starts, since each thread writes busy[slot].
    m_state->busy.assign(threads, false);
    for (std::size_t slot = 0; slot < threads; ++slot) {
        m_threads.emplace_back(runLookups, m_state, slot);
    }
    m_timekeeper = std::thread(keepTime, m_state);
}

AccountLookups::~AccountLookups()
{
    stop();
}

void AccountLookups::ask(uid_t uid, Done done)
{
    State& state = *m_state;
    std::vector<Question> refused;
    // displaced unless stopped: a question refused here was either evicted or turned away by
    // maxWaiting.
    Answer::Status status = Answer::Status::displaced;
    {
        std::lock_guard lock(state.mutex);
        if (state.stopped) {
            status = Answer::Status::stopped;
            refused.push_back({Clock::now(), std::move(done)});
        } else {
            // Creates the entry when absent; it is erased below if it ends up with nothing queued.
            Account& account = state.accounts[uid];
            // With perAccount 2, the third question for one uid pushes out the first, which is
            // answered displaced.
            if (account.questions.size() >= state.perAccount) {
                refused.push_back(std::move(account.questions.front()));
                account.questions.pop_front();
                --state.waiting;
            }
            // Checked after the eviction, so with maxWaiting 1 and perAccount 1 a second question
            // for the same uid replaces the first instead of being refused.
            if (state.waiting >= state.maxWaiting) {
                refused.push_back({Clock::now(), std::move(done)});
            } else {
                account.questions.push_back({Clock::now() + state.limit, std::move(done)});
                ++state.waiting;
            }
            // An account that is neither running nor queued but got no question (the newcomer was
            // refused) would otherwise stay as an empty entry.
            if (!account.running && !account.queued) {
                if (account.questions.empty()) {
                    state.accounts.erase(uid);
                } else {
                    account.queued = true;
                    state.turns.push_back(uid);
                    state.work.notify_one();
                }
            }
            // The timekeeper may be waiting with no deadline at all and must see the new one.
            state.timer.notify_one();
        }
    }
    answerAll(refused, answerWith(status));
}

AccountLookups::Answer AccountLookups::lookUp(uid_t uid)
{
    // Shared with the callback, which can still run after lookUp has returned timedOut.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    ask(uid, [promise](const Answer& answer) { promise->set_value(answer); });
    // The thread that keeps the time answers by the limit; this wait is
    // only a guard against that thread being held.
    if (future.wait_for(m_limit * 2 + std::chrono::seconds(1)) != std::future_status::ready) {
        return answerWith(Answer::Status::timedOut);
    }
    return future.get();
}

void AccountLookups::runLookups(const std::shared_ptr<State>& shared, std::size_t slot)
{
    State& state = *shared;
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.work.wait(lock, [&] { return state.stopped || !state.turns.empty(); });
        if (state.stopped) {
            return;
        }
        const uid_t uid = state.turns.front();
        state.turns.pop_front();
        // The timekeeper or stop() may have removed the account after it was queued; its turn is
        // then skipped.
        auto found = state.accounts.find(uid);
        if (found == state.accounts.end()) {
            continue;
        }
        found->second.queued = false;
        found->second.running = true;
        state.busy[slot] = true;
        lock.unlock();
        // The mutex is released here so a slow lookup holds up neither ask() nor the other
        // threads.
        const Answer answer = lookUpNow(state.users, uid);
        lock.lock();
        state.busy[slot] = false;
        // stop() has already answered every question stopped, so this answer goes to nobody.
        if (state.stopped) {
            return;
        }
        // Everyone who asked about the account meanwhile has this answer.
        std::vector<Question> questions = state.takeQuestions(uid);
        state.answerOutsideLock(lock, questions, answer);
    }
}

void AccountLookups::keepTime(const std::shared_ptr<State>& shared)
{
    State& state = *shared;
    std::unique_lock lock(state.mutex);
    while (!state.stopped) {
        // Each account's questions wait in the order of their deadlines.
        std::optional<Clock::time_point> earliest;
        for (const auto& [uid, account] : state.accounts) {
            if (!account.questions.empty() && (!earliest || account.questions.front().deadline < *earliest)) {
                earliest = account.questions.front().deadline;
            }
        }
        const auto now = Clock::now();
        if (!earliest) {
            // No deadline pending: sleep until ask() or stop() signals.
            state.timer.wait(lock);
            continue;
        }
        if (*earliest > now) {
            // Woken early by a new question or stop, the scan reruns to find the new earliest
            // deadline.
            state.timer.wait_until(lock, *earliest);
            continue;
        }
        std::vector<Question> expired;
        for (auto it = state.accounts.begin(); it != state.accounts.end();) {
            Account& account = it->second;
            // Fronts expire first, so popping stops at the first question still in time.
            while (!account.questions.empty() && account.questions.front().deadline <= now) {
                expired.push_back(std::move(account.questions.front()));
                account.questions.pop_front();
                --state.waiting;
            }
            // An account whose lookup runs stays until it comes back, so
            // that no second lookup of it starts meanwhile.
            if (account.questions.empty() && !account.running) {
                if (account.queued) {
                    state.turns.erase(std::remove(state.turns.begin(), state.turns.end(), it->first), state.turns.end());
                }
                it = state.accounts.erase(it);
            } else {
                ++it;
            }
        }
        state.answerOutsideLock(lock, expired, answerWith(Answer::Status::timedOut));
    }
}

void AccountLookups::stop()
{
    State& state = *m_state;
    std::vector<Question> waiting;
    std::vector<bool> busy;
    {
        std::unique_lock lock(state.mutex);
        // A second call, such as the destructor after an explicit stop(), does nothing.
        if (state.stopped && m_threads.empty()) {
            return;
        }
        state.stopped = true;
        for (auto& [uid, account] : state.accounts) {
            moveQuestions(account.questions, waiting);
        }
        state.accounts.clear();
        state.turns.clear();
        state.waiting = 0;
        state.work.notify_all();
        state.timer.notify_all();
        // No callback may still run outside the lock once the threads are joined.
        state.answered.wait(lock, [&] { return state.answering == 0; });
        // Copied under the lock; a thread that finishes its lookup later sees stopped and returns
        // without touching it.
        busy = state.busy;
    }
    // Answered after the lock is released, like every other callback.
    answerAll(waiting, answerWith(Answer::Status::stopped));
    if (m_timekeeper.joinable()) {
        m_timekeeper.join();
    }
    for (std::size_t slot = 0; slot < m_threads.size(); ++slot) {
        // A thread in a lookup that has not come back is let go; it holds
        // the state it needs.
        if (busy[slot]) {
            // Joining it could block for as long as the lookup hangs; it returns on its own once
            // the lookup comes back and it finds stopped set.
            m_threads[slot].detach();
        } else if (m_threads[slot].joinable()) {
            m_threads[slot].join();
        }
    }
    m_threads.clear();
}

}  // namespace tess
