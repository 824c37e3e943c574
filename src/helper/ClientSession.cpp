/*
 * Logs one client connection's requests to its user's log and tracks whether an authorised
 * request's lines reached root's record. request() only stores the announcement; log(), refuse(),
 * logConnectionTest(), drop() and authorized() write it just before their own line, while a
 * refusal or drop that the budget does not admit discards it. From authorized() until the request
 * ends, each written line's ticket is kept, and waitForRecord() spends one bound, m_recordWait,
 * shared by authorized() and awaitRecord(). finishRequest(reply) queues the outcome, and
 * awaitRecord() waits for it and then clears the reported flag.
 */
#include "ClientSession.h"

#include "LogLimiter.h"

#include <algorithm>
#include <poll.h>
#include <utility>

namespace tess {

ClientSession::ClientSession(HelperLogger& logger, const PeerContext& peer, LogLimiter& limits, int fd, Withdrawal withdrawal,
    std::chrono::milliseconds authorizationLimit)
    : m_logger(logger)
    , m_peer(peer)
    , m_authority(authorizationLimit)
    , m_limits(limits)
    , m_fd(fd)
    , m_withdrawal(std::move(withdrawal))
{
}

ClientSession::~ClientSession()
{
    // Writes an announcement still pending, then the counts due for each of the four kinds; any
    // exception is swallowed so that the destructor never throws.
    try {
        writeRequest();
        for (auto kind : {LogLimiter::Kind::refusal, LogLimiter::Kind::connectionTest, LogLimiter::Kind::droppedRequest, LogLimiter::Kind::handOver}) {
            if (std::size_t count = m_limits.takeDueCount(m_peer.uid, kind); count > 0) {
                m_logger.log(LogLimiter::countText({m_peer.uid, kind, count}), LogLimiter::level(kind), m_peer.uid);
            }
        }
    } catch (...) {
    }
}

bool ClientSession::connected() const
{
    // Without a socket the client counts as connected for good.
    if (m_fd < 0) {
        return true;
    }
    // A hang-up of the client (or the daemon's own shutdown of both ways)
    // shows as POLLHUP; requests the client sent meanwhile do not count.
    pollfd entry {m_fd, POLLRDHUP, 0};
    // A failing poll is read as still connected, so a poll error alone never gives a request up.
    if (::poll(&entry, 1, 0) < 0) {
        return true;
    }
    // Only hang-up, error or an invalid descriptor count as gone; readable data does not.
    return (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

std::optional<std::string> ClientSession::whyGivenUp() const
{
    if (!connected()) {
        return "the client closed its connection";
    }
    // The client's departure is checked first; with no Withdrawal set, a connected client is
    // always served.
    return m_withdrawal ? m_withdrawal() : std::nullopt;
}

HelperLogger::Record ClientSession::record() const
{
    return m_authorized ? HelperLogger::Record::action : HelperLogger::Record::activity;
}

void ClientSession::request(std::string text)
{
    // Writes a previous announcement that still waits and clears m_authorized, so a new request
    // starts as activity.
    finishRequest();
    m_requestText = text;
    m_pendingRequest = std::move(text);
    // Each request gets the full bound again, to be shared by both waits.
    m_recordWait = kRecordWriteLimit;
}

Outcome ClientSession::waitForRecord()
{
    const auto start = std::chrono::steady_clock::now();
    // A remainder already below zero is passed as zero. Example: if the first wait took 7s of 10s,
    // the second gets 3s. The ticket is taken and reset to 0, so one line is never waited for
    // twice.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(m_recordWait, std::chrono::steady_clock::duration::zero()));
    Outcome recorded = m_logger.waitForRecord(std::exchange(m_recordTicket, 0), left);
    m_recordWait -= std::chrono::steady_clock::now() - start;
    return recorded;
}

Outcome ClientSession::authorized()
{
    m_authorized = true;
    // The number is taken before the announcement is written, so write() files the announcement
    // under it.
    m_request = m_logger.beginRequest();
    writeRequest();
    // No line was queued for root's record since the ticket was last taken: nothing to wait for.
    if (m_recordTicket == 0) {
        return Outcome::success();
    }
    Outcome recorded = waitForRecord();
    if (!recorded) {
        HelperLogger::reportToServiceManager("Refused a request of uid " + std::to_string(m_peer.uid)
            + " that polkit authorised: its line is not on root's record (" + recorded.reason() + ")");
        // Keeps awaitRecord() from reporting this request a second time.
        m_recordReported = true;
    }
    return recorded;
}

void ClientSession::write(std::string text, std::string_view level)
{
    // Only a line written while authorised becomes the ticket that is waited for.
    const std::uint64_t ticket = m_logger.log(std::move(text), level, m_peer.uid, record(), m_authorized ? m_request : 0);
    if (m_authorized) {
        m_recordTicket = ticket;
    }
}

void ClientSession::writeRequest()
{
    if (m_pendingRequest) {
        // Moved out and reset first, so the announcement is written at most once.
        std::string text = std::move(*m_pendingRequest);
        m_pendingRequest.reset();
        write(std::move(text), "INFO");
    }
}

void ClientSession::log(std::string text, std::string_view level)
{
    writeRequest();
    write(std::move(text), level);
}

void ClientSession::logLimited(LogLimiter::Kind kind, std::string text, std::string_view level, bool countInLine)
{
    const auto admitted = m_limits.admit(m_peer.uid, kind);
    // Not admitted: the announcement goes too, so a refused request leaves no line.
    if (!admitted.write) {
        m_pendingRequest.reset();
        return;
    }
    if (admitted.notWritten > 0) {
        std::string count = LogLimiter::countText({m_peer.uid, kind, admitted.notWritten});
        // For example, a refusal becomes "text (count)" on one line, while a connection test gets
        // the count as a line of its own before it.
        if (countInLine) {
            text += " (" + count + ")";
        } else {
            log(std::move(count), level);
        }
    }
    log(std::move(text), level);
}

void ClientSession::refuse(std::string text)
{
    logLimited(LogLimiter::Kind::refusal, std::move(text), "ERROR", true);
}

void ClientSession::logConnectionTest(std::string text)
{
    logLimited(LogLimiter::Kind::connectionTest, std::move(text), "DEBUG", false);
}

void ClientSession::logHandOver(std::initializer_list<std::string> lines)
{
    // One admission covers every line, so the lines are written all or none.
    const auto admitted = m_limits.admit(m_peer.uid, LogLimiter::Kind::handOver);
    if (!admitted.write) {
        return;
    }
    if (admitted.notWritten > 0) {
        log(LogLimiter::countText({m_peer.uid, LogLimiter::Kind::handOver, admitted.notWritten}), "INFO");
    }
    for (const std::string& line : lines) {
        log(line, "INFO");
    }
}

void ClientSession::drop(std::string text)
{
    logLimited(LogLimiter::Kind::droppedRequest, std::move(text), "ERROR", true);
}

void ClientSession::finishRequest()
{
    writeRequest();
    m_authorized = false;
}

void ClientSession::finishRequest(const HelperReply& reply)
{
    if (m_authorized) {
        // Example: success with an empty message gives "Outcome: success", with "done" it gives
        // "Outcome: success: done"; a failure gives "Outcome: failure: " plus its message.
        m_outcome = reply.success ? "Outcome: success" + (reply.message.empty() ? std::string() : ": " + reply.message)
                                  : "Outcome: failure: " + reply.message;
        writeRequest();
        // Written as Record::outcome under the request's number; its ticket replaces the
        // announcement's as the one awaitRecord() waits for.
        m_recordTicket = m_logger.log(m_outcome, reply.success ? "INFO" : "ERROR", m_peer.uid, HelperLogger::Record::outcome, m_request);
    }
    finishRequest();
}

void ClientSession::awaitRecord()
{
    if (m_recordTicket != 0) {
        Outcome recorded = waitForRecord();
        // Not reported again when authorized() already told of a missing line.
        if (!recorded && !m_recordReported) {
            // The request was carried out as far as its outcome says: the
            // record is to show it, not a request that the daemon's end cut off.
            HelperLogger::reportToServiceManager("Root's record lacks the outcome of request " + std::to_string(m_request) + " of uid "
                + std::to_string(m_peer.uid) + " (" + m_requestText + "): " + m_outcome + " (" + recorded.reason() + ")");
        }
    }
    // Reset for the next request in every case.
    m_recordReported = false;
}

}  // namespace tess
