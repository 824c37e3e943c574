// Saving, listing and deleting history files (the format itself:
// TransformationHistory.cpp).

#include "history/TransformationHistory.h"

#include "core/AtomicFile.h"
#include "history/HistoryChecksum.h"
#include "history/HistoryDoneCounter.h"
#include "history/HistoryFile.h"
#include "history/HistoryFileOps.h"
#include "history/HistoryJournal.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecordKind.h"
#include "history/HistorySeal.h"
#include "history/TransformationHistoryError.h"
#include "log/AppLogger.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tess {

namespace {

// The same domain the renamer gives errno values.
constexpr const char* kPosixErrorDomain = "posix";
constexpr unsigned kMaxNameAttempts = 10000;

Error posixError(int code)
{
    return Error {kPosixErrorDomain, code, std::strerror(code)};
}

std::string fileNameOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The extension after the last "." of a name that does not start with it.
std::string_view extensionOf(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

std::string withoutExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(name);
    }
    return std::string(name.substr(0, dot));
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The errors of a file system that does not offer a call at all (as
// opposed to refusing it for this file).
bool unsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// The seal of a file written with `content`.
HistorySeal::Content sealOf(std::string_view content, std::uint64_t records)
{
    HistoryChecksum checksum;
    checksum.add(content);
    return {content.size(), records, checksum.value()};
}

// What a move that must never replace found.
enum class Placed { moved,
    taken,  // the name exists
    noMove,  // the file system offers no move that cannot replace
    failed };

// Moves `from` to `to` unless `to` exists; `error` holds the errno of a failure.
Placed moveExclusively(HistoryFileOps& ops, const std::string& from, const std::string& to, int& error)
{
    error = ops.renameNoReplace(from, to);
    if (error == 0) {
        return Placed::moved;
    }
    if (error == EEXIST) {
        return Placed::taken;
    }
    if (!unsupported(error)) {
        return Placed::failed;
    }
    // No RENAME_NOREPLACE on this file system: link() never replaces either.
    error = ops.link(from, to);
    if (error == 0) {
        ::unlink(from.c_str());
        return Placed::moved;
    }
    if (error == EEXIST) {
        return Placed::taken;
    }
    return unsupported(error) || error == EPERM || error == EMLINK ? Placed::noMove : Placed::failed;
}

// Writes `content` to the new file `path`, created exclusively, so nothing
// is ever replaced; a file that cannot be finished is removed again.
Placed writeExclusively(const std::string& path, const std::string& content, std::uint64_t records, int& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = errno;
        return error == EEXIST ? Placed::taken : Placed::failed;
    }
    HistorySeal::write(fd, sealOf(content, records));
    const bool written = AtomicFile::writeAll(fd, content) && ::fsync(fd) == 0;
    error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(path.c_str());
        return Placed::failed;
    }
    return Placed::moved;
}

}  // namespace

std::optional<TransformationHistory::HeaderSummary> TransformationHistory::readHeader(const std::string& path)
{
    struct stat status;
    const Result<int> opened = HistoryFile::openRegular(path, O_RDONLY, status);
    if (!opened) {
        return std::nullopt;
    }
    const int fd = *opened;
    HistoryReader::Context context;
    context.seal = HistorySeal::read(fd);
    context.fileSize = static_cast<std::uint64_t>(status.st_size);
    // The file streams through a small buffer: a huge or corrupt file costs
    // no more memory than its longest record and 8 bytes per rename.
    std::int64_t userFacing = 0;
    HistoryDoneCounter counter;
    HistoryReader reader(context, [&](const HistoryRecord& record, HistoryRecordKind kind) {
        const bool facing = kind == HistoryRecordKind::fileMove || kind == HistoryRecordKind::folderMove
            || kind == HistoryRecordKind::removedFolder;
        userFacing += facing ? 1 : 0;
        counter.add(record.type, record.status, record.originalRelativePath, record.finalRelativePath);
    });
    char buffer[65536];
    std::uint64_t left = HistoryReader::bytesToRead(context);
    bool readable = true;
    while (left > 0) {
        const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, left)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            readable = got == 0;
            break;
        }
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        left -= static_cast<std::uint64_t>(got);
    }
    ::close(fd);
    const HistoryReader::Verdict verdict = reader.finish();
    if (!readable || !verdict.isHistoryFile) {
        return std::nullopt;
    }

    HeaderSummary summary;
    summary.id = withoutExtension(fileNameOf(path));
    summary.url = path;
    // A damaged header's date: when the file was last written.
    summary.timestamp = verdict.timestampValid ? verdict.header.timestamp
                                               : std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    summary.scanRoot = verdict.header.scanRoot;
    summary.operation = verdict.header.operation;
    summary.recordCount = static_cast<std::int64_t>(verdict.recordsRead);
    summary.userFacingCount = userFacing;
    summary.doneCount = counter.count(verdict.header.operation);
    summary.incomplete = verdict.state == HistoryReader::State::incomplete;
    summary.damaged = verdict.state == HistoryReader::State::damaged;
    return summary;
}

std::vector<TransformationHistory::HeaderSummary> TransformationHistory::listHistories(const std::optional<std::string>& folder)
{
    const std::string directory = folder ? *folder : historyDirectory();
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) {
        return {};
    }
    while (const dirent* item = ::readdir(dir)) {
        const std::string_view name = item->d_name;
        if (name.empty() || name.front() == '.') {
            continue;
        }
        if (extensionOf(name) == kExtension || extensionOf(name) == HistoryJournal::kExtension) {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    // A fixed listing order, so entries with equal timestamps stay put.
    std::sort(names.begin(), names.end());

    std::vector<HeaderSummary> summaries;
    for (const std::string& name : names) {
        const std::string path = directory + "/" + name;
        std::optional<HeaderSummary> summary
            = extensionOf(name) == kExtension ? readHeader(path) : HistoryJournal::readSummary(path);
        if (summary) {
            summaries.push_back(std::move(*summary));
        }
    }
    std::stable_sort(summaries.begin(), summaries.end(), [](const HeaderSummary& a, const HeaderSummary& b) {
        return a.timestamp > b.timestamp;
    });
    return summaries;
}

Status TransformationHistory::deleteHistory(const std::string& path)
{
    if (::unlink(path.c_str()) != 0) {
        return posixError(errno);
    }
    TESS_LOG_INFO("History deleted: " + fileNameOf(path));
    return {};
}

int TransformationHistory::makeHistoryDirectory(const std::string& folder)
{
    if (isDirectory(folder)) {
        return 0;
    }
    if (folder.empty()) {
        return ENOENT;
    }
    // Create every missing folder from the top down.
    std::size_t pos = folder.front() == '/' ? 1 : 0;
    while (true) {
        const std::size_t slash = folder.find('/', pos);
        const std::string prefix = folder.substr(0, slash);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) {
            break;
        }
        pos = slash + 1;
    }
    if (isDirectory(folder)) {
        return 0;
    }
    // Something that is not a folder stands in the way.
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 ? ENOTDIR : errno;
}

Status TransformationHistory::ensureHistoryDirectory(const std::string& folder)
{
    if (makeHistoryDirectory(folder) != 0) {
        return TransformationHistoryError::directoryCreationFailed(folder).toError();
    }
    return {};
}

Result<std::string> TransformationHistory::save(const HistoryEntry& entry, const std::optional<std::string>& folder,
    HistoryFileOps& ops)
{
    const std::string directory = folder ? *folder : historyDirectory();
    if (Status ensured = ensureHistoryDirectory(directory); !ensured) {
        return ensured.error();
    }

    std::string tempPath = directory + "/.tshistory-XXXXXX";
    const int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) {
        return posixError(errno);
    }
    const std::string content = fileContent(entry);
    const std::uint64_t records = entry.records.size() + kRecordsAroundEntry;
    HistorySeal::write(fd, sealOf(content, records));
    if (!AtomicFile::writeAll(fd, content) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(tempPath.c_str());
        return posixError(error);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return posixError(error);
    }

    // Where no move can refuse to replace, the file is written in place
    // under a name created exclusively.
    bool inPlace = false;
    for (unsigned sequence = 1; sequence <= kMaxNameAttempts; ++sequence) {
        const std::string name = makeFileName(entry.timestamp, entry.scanRoot, sequence);
        const std::string path = directory + "/" + name;
        int error = 0;
        Placed placed = inPlace ? writeExclusively(path, content, records, error)
                                : moveExclusively(ops, tempPath, path, error);
        if (placed == Placed::noMove) {
            inPlace = true;
            placed = writeExclusively(path, content, records, error);
        }
        if (placed == Placed::taken) {
            continue;
        }
        if (inPlace || placed == Placed::failed) {
            ::unlink(tempPath.c_str());
        }
        if (placed == Placed::failed) {
            return posixError(error);
        }
        AtomicFile::syncFolder(directory);
        TESS_LOG_INFO("History saved: " + name + " (" + std::to_string(entry.records.size()) + " records)");
        return path;
    }
    ::unlink(tempPath.c_str());
    return posixError(EEXIST);
}

}  // namespace tess
