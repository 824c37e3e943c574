#pragma once

#include "UserDirectory.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tess {

// Looks accounts up (their password entry and their groups, UserDirectory)
// on threads of their own with a time bound, so that an account whose lookup
// is slow (a directory service that hangs for it) holds up nobody else:
// - at most one lookup of an account runs at a time, and it answers every
//   question about that account asked before it ends: an account holds at
//   most one of the threads, whatever it asks;
// - the accounts are looked up in turn, first asked first;
// - every question is answered within `limit`: with what the lookup found,
//   or timedOut when it has not come back by then (the caller then refuses:
//   it fails closed). A lookup that never comes back keeps its thread, and
//   only the questions about its own account wait for it;
// - an account has at most `perAccount` questions waiting, a newer one
//   taking the place of its oldest, and past `maxWaiting` in all a newcomer
//   is answered displaced at once.
// Nothing that needs no lookup (root, a peer in the administrators' group)
// comes here.
class AccountLookups {
public:
    using Clock = std::chrono::steady_clock;

    struct Answer {
        enum class Status { found,
            unknown,  // no such account, or the lookup failed
            timedOut,
            displaced,
            stopped };
        Status status = Status::stopped;
        UserAccount account;  // found
        std::optional<std::vector<gid_t>> groups;  // found: empty when the groups could not be read
    };
    // Called exactly once per question, on a lookup thread, the thread that
    // keeps the time, or (displaced, stopped) the asking thread. It must not
    // block: it holds up the answers to other questions.
    using Done = std::function<void(const Answer&)>;

    AccountLookups(UserDirectory users, std::size_t threads, std::chrono::milliseconds limit, std::size_t perAccount,
        std::size_t maxWaiting);
    ~AccountLookups();  // stop()
    AccountLookups(const AccountLookups&) = delete;
    AccountLookups& operator=(const AccountLookups&) = delete;

    std::chrono::milliseconds limit() const { return m_limit; }

    // Asks about the account of `uid`; `done` gets the answer.
    void ask(uid_t uid, Done done);
    // Asks and waits for the answer (at most about `limit`).
    Answer lookUp(uid_t uid);
    // Answers every waiting question "stopped" and ends the threads; a thread
    // whose lookup has not come back is let go and ends when it does.
    void stop();

private:
    struct State;
    static void runLookups(const std::shared_ptr<State>& state, std::size_t slot);
    static void keepTime(const std::shared_ptr<State>& state);

    const std::chrono::milliseconds m_limit;
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
    std::thread m_timekeeper;
};

}  // namespace tess
