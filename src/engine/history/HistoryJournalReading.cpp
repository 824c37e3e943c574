// Reading a batch's journal and settling one left behind (writing one:
// HistoryJournal.cpp).

#include "history/HistoryJournal.h"

#include "core/AtomicFile.h"
#include "history/HistoryFile.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecordKind.h"
#include "rename/RenameChecks.h"
#include "rename/RenamePaths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace tess {

namespace {

// What a withdrawal written by the first reader says.
constexpr const char* kNotTaken = "Not done: the batch stopped before this step";

// A journal as written: its verdict and every record it holds whole, each
// with its kind; nothing cancelled yet.
struct RawJournal {
    HistoryReader::Verdict verdict;
    std::vector<HistoryRecord> records;
    std::vector<HistoryRecordKind> kinds;
};

RawJournal readRaw(std::string_view bytes)
{
    RawJournal raw;
    HistoryReader::Context context;
    context.source = HistoryReader::Source::journal;
    HistoryReader reader(context, [&raw](const HistoryRecord& record, HistoryRecordKind kind) {
        raw.records.push_back(record);
        raw.kinds.push_back(kind);
    });
    reader.feed(bytes);
    raw.verdict = reader.finish();
    return raw;
}

// Drops each ok record that a later fail record of the same step withdrew.
std::vector<HistoryRecord> reconciled(std::vector<HistoryRecord> records, const std::vector<HistoryRecordKind>& kinds)
{
    using Key = std::tuple<HistoryRecordType, std::string_view, std::string_view>;
    std::map<Key, std::vector<std::size_t>> announced;
    std::vector<bool> withdrawn(records.size(), false);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const HistoryRecord& record = records[i];
        if (HistoryRecordKinds::isNote(kinds[i])) {
            continue;
        }
        const Key key {record.type, record.originalRelativePath, record.finalRelativePath};
        if (record.status == HistoryRecordStatus::ok) {
            announced[key].push_back(i);
            continue;
        }
        const auto found = announced.find(key);
        if (record.status == HistoryRecordStatus::fail && found != announced.end() && !found->second.empty()) {
            withdrawn[found->second.back()] = true;
            found->second.pop_back();
        }
    }
    std::vector<HistoryRecord> out;
    out.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!withdrawn[i]) {
            out.push_back(std::move(records[i]));
        }
    }
    return out;
}

HistoryEntry entryOf(RawJournal raw)
{
    HistoryEntry entry = raw.verdict.header;
    entry.records = reconciled(std::move(raw.records), raw.kinds);
    return entry;
}

// Positions of the ok records whose step may never have been taken. Steps
// run one after the other and a failed one is withdrawn before the next is
// announced, so every record followed by another was taken or withdrawn;
// left open are the last record, or the folders made at the end as one chain
// (the daemon makes a chain at once, withdrawing afterwards the folders
// still missing). Notes (the owner records written before folders are made,
// the identities of moved items) are no steps: they are passed over, never
// open.
std::vector<std::size_t> openSteps(const RawJournal& raw)
{
    const std::vector<HistoryRecord>& records = raw.records;
    std::vector<std::size_t> open;
    std::size_t last = records.size();
    while (last > 0 && HistoryRecordKinds::isNote(raw.kinds[last - 1])) {
        --last;
    }
    std::size_t i = last;
    while (i > 0) {
        const HistoryRecord& record = records[i - 1];
        if (record.status == HistoryRecordStatus::fail || HistoryRecordKinds::isNote(raw.kinds[i - 1])) {
            --i;
            continue;
        }
        if (record.type == HistoryRecordType::createdDirectory && record.status == HistoryRecordStatus::ok) {
            open.push_back(i - 1);
            --i;
            continue;
        }
        break;
    }
    if (i == last && last > 0 && records[last - 1].status == HistoryRecordStatus::ok) {
        open.push_back(last - 1);
    }
    return open;
}

// Whether the disk shows the step of `record` as taken.
bool stepTaken(const HistoryRecord& record, const std::string& root, FileSystemOps& fs)
{
    const std::string from = RenamePaths::join(root, record.originalRelativePath);
    if (!RenamePaths::isValidRelative(record.originalRelativePath)) {
        return false;
    }
    switch (record.type) {
    case HistoryRecordType::createdDirectory:
        return RenameChecks::isRealDirectory(fs, from);
    case HistoryRecordType::removedDirectory: {
        struct stat st;
        return fs.lstat(from, st) == ENOENT;
    }
    case HistoryRecordType::storedMetadata:
        if (record.finalRelativePath.empty()) {  // a subfolder a merge into a made folder emptied
            struct stat st;
            return fs.lstat(from, st) == ENOENT;
        }
        [[fallthrough]];  // an item a merge moved along
    case HistoryRecordType::file:
    case HistoryRecordType::directory:
        return RenamePaths::isValidRelative(record.finalRelativePath)
            && RenameChecks::moveHappened(fs, from, RenamePaths::join(root, record.finalRelativePath));
    }
    return false;
}

// What the disk shows of each open step: "1" taken, "0" not.
std::string verdictOf(const RawJournal& raw, const std::vector<std::size_t>& open, FileSystemOps& fs)
{
    std::string verdict;
    for (const std::size_t position : open) {
        verdict += stepTaken(raw.records[position], raw.verdict.header.scanRoot, fs) ? '1' : '0';
    }
    return verdict;
}

// What the first reader appends: a withdrawal of every open step the verdict
// finds not taken, the mark that records may have been lost when so, then
// the settled mark.
std::vector<HistoryRecord> settlement(const RawJournal& raw, const std::vector<std::size_t>& open, const std::string& verdict,
    bool recordsMayBeLost)
{
    std::vector<HistoryRecord> out;
    for (std::size_t i = open.size(); i-- > 0;) {
        if (verdict[i] == '1') {
            continue;
        }
        HistoryRecord record = raw.records[open[i]];
        record.status = HistoryRecordStatus::fail;
        record.error = kNotTaken;
        out.push_back(std::move(record));
    }
    if (recordsMayBeLost) {
        out.push_back(HistoryRecordKinds::recordsMayBeLostMark());
    }
    out.push_back(HistoryRecordKinds::settledMark());
    return out;
}

// The verdict of a settlement that could not be appended to its journal (a
// read-only or full volume, a journal whose tail was lost). Later readings
// must find what the first found, even after an undo put the items back,
// which on disk looks like a step never taken. Kept in an attribute of the
// journal where one can be set (a full ext4 volume still has room for a small
// one in the inode) and in memory for the life of the process; both hold only
// while the journal keeps its size.
class SettlementMemo {
public:
    static std::optional<std::string> recall(int fd, const struct stat& status)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex());
            const auto found = kept().find(keyOf(status));
            if (found != kept().end()) {
                return found->second;
            }
        }
        char buffer[kMaxAttribute];
        const ssize_t length = ::fgetxattr(fd, kAttribute, buffer, sizeof buffer);
        const std::string_view value(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
        const std::string size = std::to_string(status.st_size) + " ";
        if (!value.starts_with(size) || value.substr(size.size()).find_first_not_of("01") != std::string_view::npos) {
            return std::nullopt;
        }
        return std::string(value.substr(size.size()));
    }

    static void keep(int fd, const struct stat& status, const std::string& verdict)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex());
            kept()[keyOf(status)] = verdict;
        }
        const std::string value = std::to_string(status.st_size) + " " + verdict;
        if (value.size() <= kMaxAttribute) {
            ::fsetxattr(fd, kAttribute, value.data(), value.size(), 0);  // best effort
        }
    }

private:
    static constexpr const char* kAttribute = "user.tessaline.settled";
    static constexpr std::size_t kMaxAttribute = 256;
    using Key = std::tuple<dev_t, ino_t, off_t, time_t, long>;

    static Key keyOf(const struct stat& status)
    {
        return {status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
    }
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static std::map<Key, std::string>& kept()
    {
        static std::map<Key, std::string> instance;
        return instance;
    }
};

// The row of a journal that cannot be read, when its header is whole: a
// file the list shows as damaged (its date, when that is no date, the time
// it was last written).
std::optional<TransformationHistory::HeaderSummary> damagedSummary(const std::string& path,
    TransformationHistory::HeaderSummary summary)
{
    struct stat status;
    const Result<int> fd = HistoryFile::openRegular(path, O_RDONLY | O_NOFOLLOW, status);
    if (!fd) {
        return std::nullopt;
    }
    Result<std::string> bytes = HistoryFile::readAll(*fd, static_cast<std::size_t>(status.st_size));
    ::close(*fd);
    if (!bytes) {
        return std::nullopt;
    }
    const RawJournal raw = readRaw(*bytes);
    if (!raw.verdict.isHistoryFile) {
        return std::nullopt;
    }
    summary.timestamp = raw.verdict.timestampValid ? raw.verdict.header.timestamp
                                                   : std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    summary.scanRoot = raw.verdict.header.scanRoot;
    summary.operation = raw.verdict.header.operation;
    summary.damaged = true;
    return summary;
}

}  // namespace

Result<HistoryEntry> HistoryJournal::parseJournal(std::string_view bytes)
{
    RawJournal raw = readRaw(bytes);
    if (raw.verdict.state == HistoryReader::State::damaged) {
        return raw.verdict.damage;
    }
    return entryOf(std::move(raw));
}

Result<HistoryJournal::Reading> HistoryJournal::readSettled(const std::string& path, FileSystemOps& fs)
{
    struct stat status;
    Result<int> opened = HistoryFile::openRegular(path, O_RDWR | O_NOFOLLOW, status);
    const bool writable = opened.ok();
    if (!opened && opened.error().code != EINVAL) {
        opened = HistoryFile::openRegular(path, O_RDONLY | O_NOFOLLOW, status);
    }
    if (!opened) {
        return opened.error();
    }
    const int fd = *opened;
    const int lockError = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
    const bool locked = lockError == 0 || locksUnsupported(lockError);
    Result<std::string> bytes = HistoryFile::readAll(fd, static_cast<std::size_t>(status.st_size));
    if (!bytes) {
        ::close(fd);
        return bytes.error();
    }
    RawJournal raw = readRaw(*bytes);
    if (raw.verdict.state == HistoryReader::State::damaged) {
        ::close(fd);
        return raw.verdict.damage;
    }
    Reading reading;
    reading.incomplete = raw.verdict.state == HistoryReader::State::incomplete || raw.verdict.recordsMayBeLost;
    const bool hasSteps = std::any_of(raw.kinds.begin(), raw.kinds.end(), [](HistoryRecordKind kind) { return !HistoryRecordKinds::isNote(kind); });
    // A journal whose batch still runs is read as it is: what it announced may be under way.
    if (lockError != EWOULDBLOCK && !raw.verdict.settled && hasSteps) {
        // Left unsettled by an earlier boot (or by a version that did not
        // say which): a power loss may have taken the records of steps that
        // were taken.
        reading.incomplete = reading.incomplete || raw.verdict.bootId.empty() || raw.verdict.bootId != currentBootId();
        const std::vector<std::size_t> open = openSteps(raw);
        std::optional<std::string> verdict = SettlementMemo::recall(fd, status);
        const bool recalled = verdict && verdict->size() == open.size();
        if (!recalled) {
            verdict = verdictOf(raw, open, fs);
        }
        const std::vector<HistoryRecord> appendix = settlement(raw, open, *verdict, reading.incomplete);
        // Written only right after a whole write: a damaged tail (a full
        // disk, a power loss) would take the settlement into it.
        std::string written;
        HistoryChecksum chain(raw.verdict.chainAtWholeEnd);
        appendWrite(written, chain, appendix.data(), appendix.size());
        if (raw.verdict.wholeEnd == bytes->size() && locked && writable
            && ::lseek(fd, 0, SEEK_END) == static_cast<off_t>(bytes->size()) && AtomicFile::writeAll(fd, written)) {
            ::fdatasync(fd);
        } else if (!recalled) {
            SettlementMemo::keep(fd, status, *verdict);
        }
        for (const HistoryRecord& record : appendix) {
            const HistoryRecordKind kind = HistoryRecordKinds::classify(record).value_or(HistoryRecordKind::otherMetadata);
            if (kind != HistoryRecordKind::settled && kind != HistoryRecordKind::recordsMayBeLost) {
                raw.records.push_back(record);
                raw.kinds.push_back(kind);
            }
        }
    }
    ::close(fd);
    reading.entry = entryOf(std::move(raw));
    return reading;
}

std::optional<TransformationHistory::HeaderSummary> HistoryJournal::readSummary(const std::string& path)
{
    if (isLive(path)) {
        return std::nullopt;
    }
    TransformationHistory::HeaderSummary summary;
    // The whole file name: never the id of the batch's history file, which
    // may exist beside it when only the journal's removal failed.
    const std::size_t slash = path.rfind('/');
    summary.id = path.substr(slash == std::string::npos ? 0 : slash + 1);
    summary.url = path;
    summary.interrupted = true;
    Result<HistoryFile::Loaded> loaded = HistoryFile::load(path);
    if (!loaded) {
        return damagedSummary(path, std::move(summary));
    }
    const HistoryEntry& entry = loaded->entry;
    summary.timestamp = entry.timestamp;
    summary.scanRoot = entry.scanRoot;
    summary.operation = entry.operation;
    summary.recordCount = static_cast<std::int64_t>(entry.records.size());
    for (const HistoryRecord& record : entry.records) {
        const bool facing = record.type == HistoryRecordType::file || record.type == HistoryRecordType::directory
            || record.type == HistoryRecordType::removedDirectory;
        summary.userFacingCount += facing ? 1 : 0;
    }
    summary.doneCount = TransformationHistory::doneCount(entry);
    summary.incomplete = loaded->incomplete;
    return summary;
}

}  // namespace tess
