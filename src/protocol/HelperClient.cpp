/*
 * Sends one request to the daemon and collects its reply, using a fresh Unix stream socket for
 * each call. Connecting, writing the request frame and reading the reply frame all count against
 * one deadline set when the call starts. SocketFd closes the descriptor on every return path.
 * Failures become HelperCallResult kinds: trouble before the connection exists is connectFailed,
 * an expired deadline at any stage is timedOut, and a failed write, a hang-up, a malformed frame
 * or a reply that does not decode is noReply. The named operations only build a HelperRequest from
 * their selector and arguments and pass it to call.
 */
#include "HelperClient.h"

#include "FrameIO.h"
#include "HelperEndpoint.h"
#include "WireFormat.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tess {

namespace {

// Owns one descriptor and closes it when destroyed. Copying is deleted so that a descriptor is
// never closed twice; a negative value, as left by a failed socket(), is not closed.
class SocketFd {
public:
    explicit SocketFd(int fd)
        : m_fd(fd)
    {
    }
    ~SocketFd()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

HelperCallResult failure(HelperCallResult::Failure kind, std::string detail = {})
{
    HelperCallResult result;
    result.failure = kind;
    result.detail = std::move(detail);
    return result;
}

}  // namespace

HelperClient::HelperClient(std::string socketPath)
    : m_socketPath(std::move(socketPath))
{
}

HelperClient::HelperClient()
    : HelperClient(HelperEndpoint::socketPath())
{
}

HelperCallResult HelperClient::call(const HelperRequest& request, Timeout timeout) const
{
    using Failure = HelperCallResult::Failure;
    // Computed once: every step below measures against this deadline, so the steps together never
    // take longer than `timeout`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    auto payload = WireFormat::encodeRequest(request);
    if (!payload) {
        return failure(Failure::connectFailed, "The request is too large or has the wrong number of arguments");
    }

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address was zero-filled, so a path that leaves at least one byte of sun_path unused
    // stays NUL-terminated. An empty path or one too long is refused, and both report the
    // ENAMETOOLONG text.
    if (m_socketPath.empty() || m_socketPath.size() >= sizeof address.sun_path) {
        return failure(Failure::connectFailed, std::strerror(ENAMETOOLONG));
    }
    std::memcpy(address.sun_path, m_socketPath.data(), m_socketPath.size());

    // A daemon whose queue is full holds the caller at most until its
    // time-out: connect() waits its turn in the queue (with the other
    // clients, not behind them) for as long as SO_SNDTIMEO allows.
    SocketFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) {
        return failure(Failure::connectFailed, std::strerror(errno));
    }
    for (;;) {
        // The time left is rounded up to whole microseconds and split for timeval: 2.5 s left is 2
        // 500 000 µs, which gives {2, 500000}.
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return failure(Failure::timedOut);
        }
        timeval wait {static_cast<time_t>(left.count() / 1'000'000), static_cast<suseconds_t>(left.count() % 1'000'000)};
        // SO_SNDTIMEO is set again before each attempt, so each retry of connect waits only for
        // what is left of the deadline.
        if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0) {
            return failure(Failure::connectFailed, std::strerror(errno));
        }
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        // EAGAIN means the send time-out ran out while the connect waited; the loop works out the
        // time left again and returns timedOut once it is gone.
        if (errno != EAGAIN) {
            return failure(Failure::connectFailed, std::strerror(errno));
        }
    }

    switch (FrameIO::writeFrame(socket.get(), *payload, deadline)) {
    case FrameIO::Status::ok:
        break;
    case FrameIO::Status::timedOut:
        return failure(Failure::timedOut);
    default:
        return failure(Failure::noReply);
    }

    // A reply is bounded by the same payload limit as requests, so a length announced beyond
    // WireFormat::kMaxPayload is refused without reading it.
    auto frame = FrameIO::readFrame(socket.get(), deadline, WireFormat::kMaxPayload);
    if (frame.status == FrameIO::Status::timedOut) {
        return failure(Failure::timedOut);
    }
    if (frame.status != FrameIO::Status::ok) {
        return failure(Failure::noReply);
    }
    auto reply = WireFormat::decodeReply(frame.payload);
    if (!reply) {
        return failure(Failure::noReply);
    }
    HelperCallResult result;
    result.reply = std::move(*reply);
    return result;
}

HelperCallResult HelperClient::testConnection(Timeout timeout) const
{
    // Each named operation takes one selector plus its arguments in the order the daemon expects;
    // testConnection and getVersion carry no arguments.
    return call({HelperSelector::testConnection, {}}, timeout);
}

HelperCallResult HelperClient::getVersion(Timeout timeout) const
{
    return call({HelperSelector::getVersion, {}}, timeout);
}

HelperCallResult HelperClient::initializeForUser(const std::string& userHome, Timeout timeout) const
{
    return call({HelperSelector::initializeForUser, {userHome}}, timeout);
}

HelperCallResult HelperClient::createDirectory(const std::string& path, Timeout timeout) const
{
    return call({HelperSelector::createDirectory, {path}}, timeout);
}

HelperCallResult HelperClient::renameFile(const std::string& sourcePath, const std::string& destinationPath, Timeout timeout) const
{
    return call({HelperSelector::renameFile, {sourcePath, destinationPath}}, timeout);
}

HelperCallResult HelperClient::mountDiskImage(const std::string& path, Timeout timeout) const
{
    return call({HelperSelector::mountDiskImage, {path}}, timeout);
}

HelperCallResult HelperClient::unmountDiskImage(const std::string& mountPoint, Timeout timeout) const
{
    return call({HelperSelector::unmountDiskImage, {mountPoint}}, timeout);
}

HelperCallResult HelperClient::applyAttributes(const std::string& templatePath, const std::string& targetPath, Timeout timeout) const
{
    return call({HelperSelector::applyAttributes, {templatePath, targetPath}}, timeout);
}

HelperCallResult HelperClient::removeDirectory(const std::string& path, Timeout timeout) const
{
    return call({HelperSelector::removeDirectory, {path}}, timeout);
}

}  // namespace tess
