/*
 * Reads and writes length-prefixed frames on a stream socket, and every wait is bounded by one
 * steady-clock deadline. waitFor polls in slices of at most a minute. readExactly fills a buffer
 * with non-blocking recv calls and reports whether a hang-up came before the first byte or partway
 * through. readFrame maps those outcomes to FrameIO statuses, so a peer that closes between frames
 * reads as closed and one that closes inside a frame reads as malformed. writeFrame puts header
 * and payload in one buffer and waits for POLLOUT only when the socket takes no more.
 */
#include "FrameIO.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tess {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes.
FrameIO::Status waitFor(int fd, short events, FrameIO::Deadline deadline)
{
    for (;;) {
        // ceil rounds a remainder such as 0.3 ms up to 1 ms, so there is one more poll and no
        // time-out is reported before the deadline has passed.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return FrameIO::Status::timedOut;
        }
        pollfd entry {fd, events, 0};
        // Each poll lasts at most 60 s and the remaining time is worked out again after it; with
        // 150 s left the polls last 60, 60 and then 30 s.
        int timeout = left.count() > 60'000 ? 60'000 : static_cast<int>(left.count());
        int ready = ::poll(&entry, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return FrameIO::Status::ioError;
        }
        // Zero means the slice ran out without the event, and the loop checks the deadline again.
        // A hang-up or error also makes poll report the descriptor ready, and the recv or send
        // that follows reports it.
        if (ready > 0) {
            return FrameIO::Status::ok;
        }
    }
}

// eofAtStart and eofInside keep apart a peer that closed between frames and one that closed
// partway through a frame.
enum class Fill { full,
    eofAtStart,
    eofInside,
    timedOut,
    ioError };

Fill readExactly(int fd, char* data, std::size_t size, FrameIO::Deadline deadline)
{
    std::size_t done = 0;
    while (done < size) {
        auto wait = waitFor(fd, POLLIN, deadline);
        if (wait == FrameIO::Status::timedOut) {
            return Fill::timedOut;
        }
        if (wait != FrameIO::Status::ok) {
            return Fill::ioError;
        }
        // MSG_DONTWAIT keeps a wake-up that finds no data from blocking past the deadline; the
        // EAGAIN it gives leads back into waitFor.
        ssize_t got = ::recv(fd, data + done, size - done, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            // A reset connection is handled like an orderly close: where it happened decides
            // between eofAtStart and eofInside.
            if (errno == ECONNRESET) {
                return done == 0 ? Fill::eofAtStart : Fill::eofInside;
            }
            return Fill::ioError;
        }
        if (got == 0) {
            return done == 0 ? Fill::eofAtStart : Fill::eofInside;
        }
        done += static_cast<std::size_t>(got);
    }
    return Fill::full;
}

}  // namespace

std::string FrameIO::header(std::size_t length)
{
    // Big-endian, most significant byte first: a length of 300 gives the bytes 00 00 01 2C.
    auto value = static_cast<std::uint32_t>(length);
    return {static_cast<char>((value >> 24) & 0xFF), static_cast<char>((value >> 16) & 0xFF),
        static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

FrameIO::ReadResult FrameIO::readFrame(int fd, Deadline deadline, std::size_t maxPayload)
{
    char head[4];
    switch (readExactly(fd, head, sizeof head, deadline)) {
    case Fill::full:
        break;
    case Fill::eofAtStart:
        return {Status::closed, {}};
    case Fill::eofInside:
        return {Status::malformed, {}};
    case Fill::timedOut:
        return {Status::timedOut, {}};
    case Fill::ioError:
        return {Status::ioError, {}};
    }
    // Going through uint8_t keeps bytes of 0x80 and above from sign-extending into the higher
    // bits.
    std::uint32_t length = 0;
    for (char byte : head) {
        length = (length << 8) | static_cast<std::uint8_t>(byte);
    }
    // The length is checked before the payload buffer is allocated, so a header that announces
    // gigabytes costs nothing.
    if (length == 0 || length > maxPayload) {
        return {Status::malformed, {}};
    }

    ReadResult result {Status::ok, std::string(length, '\0')};
    switch (readExactly(fd, result.payload.data(), length, deadline)) {
    case Fill::full:
        return result;
    case Fill::eofAtStart:
    // Once a full header has arrived, a hang-up at any point in the payload is malformed, even
    // before its first byte.
    case Fill::eofInside:
        return {Status::malformed, {}};
    case Fill::timedOut:
        return {Status::timedOut, {}};
    case Fill::ioError:
        break;
    }
    return {Status::ioError, {}};
}

FrameIO::Status FrameIO::writeFrame(int fd, std::string_view payload, Deadline deadline, const std::function<void()>& beforeWaiting)
{
    std::string frame = header(payload.size());
    frame.append(payload);
    std::size_t done = 0;
    bool waited = false;
    while (done < frame.size()) {
        // What fits the socket goes at once; only then is there a wait.
        ssize_t sent = ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return Status::ioError;
        }
        // beforeWaiting runs at most once per frame, just before the first wait for room, and
        // never when the whole frame goes out without waiting.
        if (!waited && beforeWaiting) {
            beforeWaiting();
        }
        waited = true;
        if (auto wait = waitFor(fd, POLLOUT, deadline); wait != Status::ok) {
            return wait;
        }
    }
    return Status::ok;
}

}  // namespace tess
