// The history file format: its content, its reading, its file names and
// the undo plan of an entry. Saving and listing files: TransformationHistoryFiles.cpp.

#include "history/TransformationHistory.h"

#include "core/XdgPaths.h"
#include "history/HistoryChecksum.h"
#include "history/HistoryDoneCounter.h"
#include "history/HistoryReader.h"
#include "history/HistoryRecordKind.h"
#include "history/HistoryTimestamp.h"
#include "text/Text.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace tess {

namespace {

// Appends `token` with every NUL (impossible in a real path) as U+FFFD.
void appendWithoutNul(std::string& out, std::string_view token)
{
    // Each pass copies the bytes before the next NUL, writes the three UTF-8 bytes of U+FFFD in
    // its place and drops through the NUL; "a\0b" becomes "a", U+FFFD, "b", so no token can add a
    // field to the NUL-separated layout.
    for (std::size_t nul = token.find('\0'); nul != std::string_view::npos; nul = token.find('\0')) {
        out.append(token.substr(0, nul));
        out += "\xEF\xBF\xBD";
        token.remove_prefix(nul + 1);
    }
    out.append(token);
}

// Empty text appends no bytes at all; other text is made valid UTF-8 first and only then has its
// NULs replaced, which the path tokens skip so they keep their raw bytes.
void appendText(std::string& out, std::string_view token)
{
    if (token.empty()) {
        return;
    }
    appendWithoutNul(out, text::toValidUtf8(token));
}

// Depth is the slash count plus one: "a" gives 1 and "a/b/c" gives 3; it serves only to order undo
// steps, so a trailing slash counts as one more level.
std::size_t pathDepth(std::string_view path)
{
    return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
}

// Trailing slashes are skipped before the last one is searched: "x/root/" gives "root", a path of
// only slashes gives "/", an empty path gives "".
std::string lastPathComponent(std::string_view path)
{
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    if (end == 0) {
        return path.empty() ? std::string() : std::string("/");
    }
    const std::size_t slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(path.substr(start, end - start));
}

// Returning false ends the walk once `count` clusters are taken, so a character of several code
// points is never split; a string with fewer clusters comes back whole.
std::string firstGraphemes(std::string_view s, std::size_t count)
{
    std::string out;
    std::size_t taken = 0;
    text::forEachGrapheme(s, [&](std::string_view cluster) {
        if (taken == count) {
            return false;
        }
        out.append(cluster);
        ++taken;
        return true;
    });
    return out;
}

}  // namespace

std::string TransformationHistory::historyDirectory()
{
    return XdgPaths::applicationSupportDirectory() + "/history";
}

// Each header token but the last is followed by a NUL, and each record brings its own leading NUL,
// so no NUL ever ends the content. The version token is kVersion, whatever entry.version holds.
std::string TransformationHistory::serialize(const HistoryEntry& entry)
{
    std::string out;
    out.append(kMagic);
    out += '\0';
    out.append(kVersion);
    out += '\0';
    out += HistoryTimestamp::format(entry.timestamp);
    out += '\0';
    appendWithoutNul(out, entry.scanRoot);
    out += '\0';
    out.append(rawValue(entry.operation));
    out += '\0';
    appendText(out, entry.parentHistoryID);
    for (const HistoryRecord& record : entry.records) {
        appendRecord(out, record);
    }
    return out;
}

std::string TransformationHistory::fileContent(const HistoryEntry& entry)
{
    // Between a note that the file ends with a checksum and a mark, and
    // those two, so that a reader tells where a file without its seal was
    // cut, and whether its bytes changed.
    std::string out = serialize({entry.version, entry.timestamp, entry.scanRoot, entry.operation, entry.parentHistoryID, {}});
    // The entry is serialized without records, so this note comes straight after the header, ahead
    // of every record of the entry.
    appendRecord(out, HistoryRecordKinds::endMarkFollowsRecord());
    for (const HistoryRecord& record : entry.records) {
        appendRecord(out, record);
    }
    // The checksum covers every byte written so far (header, note, records) but not its own record
    // or the settled mark after it.
    HistoryChecksum checksum;
    checksum.add(out);
    appendRecord(out, HistoryRecordKinds::checksumRecord(checksum.value()));
    appendRecord(out, HistoryRecordKinds::settledMark());
    return out;
}

// One leading NUL and four separating NULs give five tokens; an empty error writes nothing, so the
// record then ends with the NUL after its status.
void TransformationHistory::appendRecord(std::string& out, const HistoryRecord& record)
{
    out += '\0';
    appendWithoutNul(out, record.originalRelativePath);
    out += '\0';
    appendWithoutNul(out, record.finalRelativePath);
    out += '\0';
    out.append(rawValue(record.type));
    out += '\0';
    out.append(rawValue(record.status));
    out += '\0';
    appendText(out, record.error);
}

bool TransformationHistory::countsAsDone(HistoryOperation operation, HistoryRecordType type, HistoryRecordStatus status)
{
    // The folder step that counts depends on the batch: a removedDirectory with status ok counts
    // in a rename but not in an undo, where only createdDirectory does.
    const HistoryRecordType folderStep
        = operation == HistoryOperation::undo ? HistoryRecordType::createdDirectory : HistoryRecordType::removedDirectory;
    const bool item = type == HistoryRecordType::file || type == HistoryRecordType::directory || type == folderStep;
    return item && status == HistoryRecordStatus::ok;
}

std::int64_t TransformationHistory::doneCount(const HistoryEntry& entry)
{
    HistoryDoneCounter counter;
    for (const HistoryRecord& record : entry.records) {
        // The counter gets both paths so it can match a rename with a later record of the same two
        // paths before count() applies the operation's rule.
        counter.add(record.type, record.status, record.originalRelativePath, record.finalRelativePath);
    }
    return counter.count(entry.operation);
}

Result<HistoryEntry> TransformationHistory::parse(std::string_view bytes)
{
    HistoryReader::Context strict;
    strict.strict = true;
    HistoryReader::Reading reading = HistoryReader::read(bytes, strict);
    // Only a damaged verdict becomes an error; any other state returns the entry as read.
    if (reading.verdict.state == HistoryReader::State::damaged) {
        return reading.verdict.damage;
    }
    return std::move(reading.entry);
}

std::string TransformationHistory::makeFileName(TimePoint timestamp, std::string_view scanRoot)
{
    return makeFileName(timestamp, scanRoot, 1);
}

std::string TransformationHistory::makeFileName(TimePoint timestamp, std::string_view scanRoot, unsigned sequence)
{
    // Flooring to whole seconds keeps a sub-second part from rounding the name's time; tzset makes
    // localtime_r use the current time-zone setting.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(timestamp));
    ::tzset();
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char date[64];
    // When strftime fails the date part is empty and the name begins with "_".
    if (std::strftime(date, sizeof date, "%Y-%m-%d_%H%M%S", &local) == 0) {
        date[0] = '\0';
    }

    std::string component = text::toValidUtf8(lastPathComponent(scanRoot));
    std::replace(component.begin(), component.end(), '/', '_');
    std::replace(component.begin(), component.end(), ' ', '_');
    std::replace(component.begin(), component.end(), ':', '_');
    // Only a component of 51 or more characters is cut, to its first 50; the byte budget below may
    // shorten it further.
    if (text::graphemeCount(component) >= 51) {
        component = firstGraphemes(component, 50);
    }

    const std::string suffix = sequence > 1 ? "-" + std::to_string(sequence) : std::string();
    // The fixed part is the date, "_", the suffix, "." and the extension: a 17-byte date, no
    // suffix and "tshistory" give 17+1+0+1+9 = 28, leaving 172 of the 200 bytes for the component.
    const std::size_t fixedBytes = std::strlen(date) + 1 + suffix.size() + 1 + kExtension.size();
    const std::size_t budget = kMaxFileNameBytes > fixedBytes ? kMaxFileNameBytes - fixedBytes : 0;
    if (component.size() > budget) {
        component = text::truncateToBytes(component, budget);
    }

    return std::string(date) + "_" + component + suffix + "." + std::string(kExtension);
}

HistoryEntry TransformationHistory::undoPlan(const HistoryEntry& entry)
{
    std::vector<HistoryRecord> removed, directories, files, created;
    for (const HistoryRecord& record : entry.records) {
        if (record.status != HistoryRecordStatus::ok) {
            continue;
        }
        switch (record.type) {
        case HistoryRecordType::removedDirectory:
            // A removed folder keeps only its path: the undo makes it again there.
            removed.push_back({record.originalRelativePath, {}, HistoryRecordType::removedDirectory, HistoryRecordStatus::ok, {}});
            break;
        case HistoryRecordType::directory:
            // Paths are swapped so that originalRelativePath is where the item is now and
            // finalRelativePath where the undo moves it.
            directories.push_back({record.finalRelativePath, record.originalRelativePath, HistoryRecordType::directory, HistoryRecordStatus::ok, {}});
            break;
        case HistoryRecordType::file:
            files.push_back({record.finalRelativePath, record.originalRelativePath, HistoryRecordType::file, HistoryRecordStatus::ok, {}});
            break;
        case HistoryRecordType::createdDirectory:
            created.push_back({record.originalRelativePath, {}, HistoryRecordType::createdDirectory, HistoryRecordStatus::ok, {}});
            break;
        // Stored metadata is no step of the plan and is dropped here.
        case HistoryRecordType::storedMetadata:
            break;
        }
    }
    // In the plan, originalRelativePath is where each item is now.
    const auto shallowFirst = [](const HistoryRecord& a, const HistoryRecord& b) {
        return pathDepth(a.originalRelativePath) < pathDepth(b.originalRelativePath);
    };
    const auto deepFirst = [](const HistoryRecord& a, const HistoryRecord& b) {
        return pathDepth(a.originalRelativePath) > pathDepth(b.originalRelativePath);
    };
    // Stable sorts keep entry order among equal depths; removed folders are made parents first,
    // created ones removed children first, so a folder is empty of subfolders when its turn comes.
    std::stable_sort(removed.begin(), removed.end(), shallowFirst);
    std::stable_sort(directories.begin(), directories.end(), shallowFirst);
    std::stable_sort(created.begin(), created.end(), deepFirst);

    HistoryEntry plan;
    plan.version = std::string(kVersion);
    // The plan is stamped with the current time, not the entry's.
    plan.timestamp = std::chrono::system_clock::now();
    plan.scanRoot = entry.scanRoot;
    plan.operation = HistoryOperation::undo;
    // The parent id is the sequence-1 file name built from the entry's timestamp and scan root.
    plan.parentHistoryID = makeFileName(entry.timestamp, entry.scanRoot);
    // The plan's order is fixed here: recreated folders, then folder moves, then file moves, then
    // created folders.
    for (auto* group : {&removed, &directories, &files, &created}) {
        plan.records.insert(plan.records.end(), group->begin(), group->end());
    }
    return plan;
}

}  // namespace tess
