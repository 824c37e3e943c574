#pragma once

#include "HelperLogger.h"
#include "HelperMessage.h"
#include "LogLimiter.h"
#include "PolkitAuthority.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tess {

// One client connection as the service sees it: who is calling, the polkit
// questions asked for it, and its log entries, which go to its own user's
// log. The lines of a request that polkit authorised are the record of what
// was done as root (HelperLogger::Record::action); the rest is activity.
// A user who is refused again and again cannot flood the log, however many
// connections it opens: refusals are logged as the user's budget in the
// shared LogLimiter allows, with the count of those that were not, and the
// line that announces a request is written only together with what the
// request did or with a refusal that is logged. Connection tests and
// hand-overs are logged as the user's budget for them allows, in the same
// way. Nothing is done as root before the request's line is on root's
// record (authorized()); an authorised request's lines there carry its
// number, and its last one is its outcome (finishRequest()).
class ClientSession {
public:
    // How long a request waits, in all, for its lines on root's record: the
    // line before it acts and its outcome share this one bound.
    static constexpr std::chrono::seconds kRecordWriteLimit {10};

    // Why the daemon no longer serves the connection although its client is
    // still there (its place went to another user, the daemon stops); empty
    // while it does.
    using Withdrawal = std::function<std::optional<std::string>()>;

    // `fd` is the connection's socket (-1: none, the client never leaves).
    // `authorizationLimit` bounds each question to polkit.
    ClientSession(HelperLogger& logger, const PeerContext& peer, LogLimiter& limits, int fd = -1, Withdrawal withdrawal = {},
        std::chrono::milliseconds authorizationLimit = kAuthorizationWaitLimit);
    // Logs how many refusals and connection tests of the user were not,
    // when the budget allows.
    ~ClientSession();
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    const PeerContext& peer() const { return m_peer; }
    PolkitAuthority& authority() { return m_authority; }
    int fd() const { return m_fd; }
    // False once the client has closed its connection (or the daemon has,
    // to make room for another user).
    bool connected() const;
    // Why the request being served is to be given up: the client has gone,
    // or the daemon withdrew the connection (see Withdrawal); empty while
    // it is to be served.
    std::optional<std::string> whyGivenUp() const;

    // The INFO line that announces the request being served.
    void request(std::string text);
    // Polkit authorised the request: what follows records what was done as
    // root, under the request's number. Writes the request's line to root's
    // record and waits for it (within kRecordWriteLimit): a failure says why
    // it is not there, and then nothing may be done as root (the failure is
    // told to the service manager too).
    Outcome authorized();
    // An entry about the request (after its announcement).
    void log(std::string text, std::string_view level);
    // An ERROR entry for a refused request; see the class.
    void refuse(std::string text);
    // A DEBUG entry for a connection test; see the class.
    void logConnectionTest(std::string text);
    // The INFO entries of one hand-over of the home folder, all or none, as
    // the user's budget for hand-overs allows.
    void logHandOver(std::initializer_list<std::string> lines);
    // An ERROR entry for a request that is not carried out because its
    // client has gone; limited as connection tests are.
    void drop(std::string text);
    // Ends the request: its announcement is written if it still waits.
    void finishRequest();
    // The same for a request answered with `reply`: an authorised request's
    // last line on root's record is its outcome, "Outcome: success[:
    // message]" or "Outcome: failure: message".
    void finishRequest(const HelperReply& reply);
    // Waits until the request's record of what was done as root is written
    // (within what kRecordWriteLimit leaves); the answer is sent after it. An
    // outcome that did not reach the record is told to the service manager,
    // naming the request.
    void awaitRecord();

private:
    void writeRequest();
    // Waits for the last line queued for root's record, within what is left
    // of the request's bound.
    Outcome waitForRecord();
    void write(std::string text, std::string_view level);
    // Logs `text` (with the count of lines not logged before it, as part of
    // the line or on a line of its own) as the user's budget for `kind`
    // allows; else forgets the request's announcement.
    void logLimited(LogLimiter::Kind kind, std::string text, std::string_view level, bool countInLine);
    HelperLogger::Record record() const;

    HelperLogger& m_logger;
    PeerContext m_peer;
    PolkitAuthority m_authority;
    LogLimiter& m_limits;
    int m_fd = -1;
    Withdrawal m_withdrawal;
    std::uint64_t m_recordTicket = 0;  // the last line of the record queued
    bool m_recordReported = false;  // a missing line of this request was told already
    std::chrono::steady_clock::duration m_recordWait = kRecordWriteLimit;  // what is left of the request's bound
    std::uint64_t m_request = 0;  // the number of the last authorised request
    std::string m_requestText;  // and the line that announced it
    std::string m_outcome;  // and its outcome
    std::optional<std::string> m_pendingRequest;
    bool m_authorized = false;
};

}  // namespace tess
