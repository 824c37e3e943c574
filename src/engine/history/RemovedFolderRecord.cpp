#include "history/RemovedFolderRecord.h"

#include "history/FolderNote.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace tess {

namespace {

constexpr std::string_view kPrefix = "removed folder ";

std::string timeText(const timespec& time)
{
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(time.tv_nsec));
    return std::to_string(static_cast<long long>(time.tv_sec)) + "." + nanoseconds;
}

// The next space-ended word of `text` (or its rest), taken off it.
std::string_view takeWord(std::string_view& text)
{
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    return word;
}

template <class Number>
bool parseNumber(std::string_view text, Number& out, int base = 10)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parseTime(std::string_view text, timespec& out)
{
    const std::size_t dot = text.find('.');
    long long seconds = 0;
    long nanoseconds = 0;
    if (dot == std::string_view::npos || !parseNumber(text.substr(0, dot), seconds) || !parseNumber(text.substr(dot + 1), nanoseconds)
        || nanoseconds < 0 || nanoseconds > 999999999) {
        return false;
    }
    out.tv_sec = static_cast<time_t>(seconds);
    out.tv_nsec = nanoseconds;
    return static_cast<long long>(out.tv_sec) == seconds;
}

}  // namespace

HistoryRecord RemovedFolderRecord::make(const RemovedFolder& folder)
{
    return FolderNote::make(folder.folder, std::string(kPrefix) + FolderNote::ownerAndMode(folder.uid, folder.gid, folder.mode) + " times " + timeText(folder.accessed) + " " + timeText(folder.modified));
}

std::optional<RemovedFolder> RemovedFolderRecord::read(const HistoryRecord& record)
{
    const std::optional<std::string_view> after = FolderNote::textAfter(record, kPrefix);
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
    if (colon == std::string_view::npos || !parseNumber(owner.substr(0, colon), uid) || !parseNumber(owner.substr(colon + 1), gid)
        || takeWord(text) != "mode" || !parseNumber(takeWord(text), mode, 8) || mode > 07777 || takeWord(text) != "times"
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
            out.emplace(folder->folder, std::move(*folder));
        }
    }
    return out;
}

}  // namespace tess
