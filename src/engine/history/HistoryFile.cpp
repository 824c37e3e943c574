/*
 * Loads one history entry from disk and chooses the path by file name. A journal goes to
 * HistoryJournal::readSettled and is always marked interrupted. Any other path is opened only as a
 * regular file, read whole, and judged by HistoryReader, whose verdict decides between an error,
 * an incomplete entry and a whole one. readAll and openRegular are the low-level helpers this load
 * and the journal reading share.
 */
#include "history/HistoryFile.h"

#include "history/HistoryJournal.h"
#include "history/HistoryReader.h"
#include "history/HistorySeal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tess {

namespace {

bool isJournal(const std::string& path)
{
    const std::string suffix = "." + std::string(HistoryJournal::kExtension);
    // The path must be longer than the suffix, so a name that is nothing but ".tsjournal" is not
    // taken as a journal.
    return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

Result<std::string> HistoryFile::readAll(int fd, std::size_t sizeHint)
{
    std::string bytes;
    bytes.reserve(sizeHint);
    char buffer[64 * 1024];
    // pread at an explicit offset reads from the start whatever the descriptor's position, and
    // leaves that position unchanged.
    for (off_t offset = 0;;) {
        const ssize_t count = ::pread(fd, buffer, sizeof buffer, offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return Error {kAppErrorDomain, errno, std::strerror(errno)};
        }
        if (count == 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

Result<int> HistoryFile::openRegular(const std::string& path, int flags, struct stat& status)
{
    // The type check runs on the opened descriptor, so the file checked is the one that is read.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return Error {kAppErrorDomain, errno, std::strerror(errno)};
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return Error {kAppErrorDomain, EINVAL, std::strerror(EINVAL)};
    }
    return fd;
}

Result<HistoryFile::Loaded> HistoryFile::load(const std::string& path, FileSystemOps& fs)
{
    Loaded loaded;
    if (isJournal(path)) {
        Result<HistoryJournal::Reading> reading = HistoryJournal::readSettled(path, fs);
        if (!reading) {
            return reading.error();
        }
        loaded.entry = std::move(reading.value().entry);
        loaded.interrupted = true;
        // Whether the journal is also incomplete comes from its settled reading.
        loaded.incomplete = reading->incomplete;
        return loaded;
    }
    struct stat status;
    const Result<int> opened = openRegular(path, O_RDONLY, status);
    if (!opened) {
        return opened.error();
    }
    const int fd = *opened;
    HistoryReader::Context context;
    // The seal is stored in the context before bytesToRead is asked. Only the reservation is
    // capped by that and by the file size: readAll still reads to the end of the file.
    context.seal = HistorySeal::read(fd);
    context.fileSize = static_cast<std::uint64_t>(status.st_size);
    Result<std::string> bytes = readAll(fd, static_cast<std::size_t>(std::min<std::uint64_t>(context.fileSize, HistoryReader::bytesToRead(context))));
    ::close(fd);
    if (!bytes) {
        return bytes.error();
    }
    HistoryReader::Reading reading = HistoryReader::read(*bytes, context);
    // A damaged file returns its damage as the error and no entry. An incomplete one is still
    // returned, with its flag set.
    if (reading.verdict.state == HistoryReader::State::damaged) {
        return reading.verdict.damage;
    }
    loaded.entry = std::move(reading.entry);
    loaded.incomplete = reading.verdict.state == HistoryReader::State::incomplete;
    return loaded;
}

}  // namespace tess
