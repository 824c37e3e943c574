/*
 * Writes and reads the note of a folder the batch removed: its owner, group, mode and access and
 * modification times, as the prefix followed by "<uid>:<gid> mode <octal> times <access>
 * <modified>". read takes the words off one at a time, parses and checks each, and accepts the
 * record only if make gives back exactly the same text. readAll collects the notes by folder path.
 */
#include "history/RemovedFolderRecord.h"

#include "history/PathNote.h"

#include <cstdint>
#include <string_view>

namespace tess {

namespace {

std::string timeText(const timespec& time)
{
    // tv_nsec is taken to lie within one second, as timespec keeps it.
    return PathNote::timeText(time.tv_sec, static_cast<std::uint32_t>(time.tv_nsec));
}

// The next space-ended word of `text` (or its rest), taken off it.
std::string_view takeWord(std::string_view& text)
{
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // With no space, the whole rest is the word and `text` becomes empty: "a b" yields "a" and
    // leaves "b".
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    return word;
}

bool parseTime(std::string_view text, timespec& out)
{
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    if (!PathNote::parseTime(text, seconds, nanoseconds)) {
        return false;
    }
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = static_cast<long>(nanoseconds);
    // A time_t narrower than 64 bits truncates large seconds. For example, 4294967296 in a 32-bit
    // time_t no longer compares equal, so the time is refused.
    return static_cast<std::int64_t>(out.tv_sec) == seconds;
}

}  // namespace

HistoryRecord RemovedFolderRecord::make(const RemovedFolder& folder)
{
    return PathNote::make(folder.folder, std::string(kPrefix) + PathNote::ownerAndMode(folder.uid, folder.gid, folder.mode) + " times " + timeText(folder.accessed) + " " + timeText(folder.modified));
}

std::optional<RemovedFolder> RemovedFolderRecord::read(const HistoryRecord& record)
{
    const std::optional<std::string_view> after = PathNote::textAfter(record, kPrefix);
    if (!after) {
        return std::nullopt;
    }
    std::string_view text = *after;
    const std::string_view owner = takeWord(text);
    const std::size_t colon = owner.find(':');
    RemovedFolder folder;
    folder.folder = record.originalRelativePath;
    unsigned long long uid = 0;
    unsigned long long gid = 0;
    unsigned mode = 0;
    // Any missing or malformed word fails the read. The mode is octal and capped at 07777, the
    // mask ownerAndMode writes. Words left after the second time also refuse the note.
    if (colon == std::string_view::npos || !PathNote::parseNumber(owner.substr(0, colon), uid) || !PathNote::parseNumber(owner.substr(colon + 1), gid)
        || takeWord(text) != "mode" || !PathNote::parseNumber(takeWord(text), mode, 8) || mode > 07777 || takeWord(text) != "times"
        || !parseTime(takeWord(text), folder.accessed) || !parseTime(takeWord(text), folder.modified) || !text.empty()) {
        return std::nullopt;
    }
    folder.uid = static_cast<uid_t>(uid);
    folder.gid = static_cast<gid_t>(gid);
    folder.mode = static_cast<mode_t>(mode);
    // -1 is no owner (chown's "leave as it is"); and only the form make()
    // writes: no leading zero, no sign, no number out of range.
    if (folder.uid != uid || folder.gid != gid || folder.uid == static_cast<uid_t>(-1) || folder.gid == static_cast<gid_t>(-1)
        || make(folder).error != record.error) {
        return std::nullopt;
    }
    return folder;
}

std::map<std::string, RemovedFolder> RemovedFolderRecord::readAll(const std::vector<HistoryRecord>& records)
{
    std::map<std::string, RemovedFolder> out;
    for (const HistoryRecord& record : records) {
        if (std::optional<RemovedFolder> folder = read(record)) {
            // emplace keeps the first note of a folder and ignores later ones for the same path.
            out.emplace(folder->folder, std::move(*folder));
        }
    }
    return out;
}

}  // namespace tess
