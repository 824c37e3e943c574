#pragma once

#include "HelperLogger.h"
#include "LogLimiter.h"
#include "PolkitAuthority.h"

#include <chrono>
#include <cstdint>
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
// request did or with a refusal that is logged. Connection tests are logged
// as the user's budget for them allows, in the same way.
class ClientSession {
public:
    // How long the answer to a request waits for its record of what was done
    // as root to be written.
    static constexpr std::chrono::seconds kRecordWriteLimit {10};

    // `fd` is the connection's socket (-1: none, the client never leaves).
    ClientSession(HelperLogger& logger, const PeerContext& peer, LogLimiter& limits, int fd = -1);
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

    // The INFO line that announces the request being served.
    void request(std::string text);
    // Polkit authorised the request: what follows records what was done as root.
    void authorized();
    // An entry about the request (after its announcement).
    void log(std::string text, std::string_view level);
    // An ERROR entry for a refused request; see the class.
    void refuse(std::string text);
    // A DEBUG entry for a connection test; see the class.
    void logConnectionTest(std::string text);
    // An ERROR entry for a request that is not carried out because its
    // client has gone; limited as connection tests are.
    void drop(std::string text);
    // Ends the request: its announcement is written if it still waits.
    void finishRequest();
    // Waits until the request's record of what was done as root is written
    // (at most kRecordWriteLimit); the answer is sent after it.
    void awaitRecord();

private:
    void writeRequest();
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
    std::uint64_t m_recordTicket = 0;  // the last line of the record queued
    std::optional<std::string> m_pendingRequest;
    bool m_authorized = false;
};

}  // namespace tess
