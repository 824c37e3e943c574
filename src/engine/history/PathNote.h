#pragma once

#include "history/HistoryRecord.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tess {

// What the notes on one path share (FolderOwnerRecord, RemovedFolderRecord,
// ItemIdentityRecord): an "SM" record with status "ok", the path, no final
// path and a text that begins with the note's own words; and the way their
// numbers and times are written.
class PathNote {
public:
    PathNote() = delete;

    static HistoryRecord make(const std::string& path, std::string text)
    {
        return {path, {}, HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, std::move(text)};
    }

    // The text after `prefix` of such a note; nothing for any other record.
    static std::optional<std::string_view> textAfter(const HistoryRecord& record, std::string_view prefix)
    {
        if (record.type != HistoryRecordType::storedMetadata || record.status != HistoryRecordStatus::ok
            || record.originalRelativePath.empty() || !record.finalRelativePath.empty()
            || !std::string_view(record.error).starts_with(prefix)) {
            return std::nullopt;
        }
        return std::string_view(record.error).substr(prefix.size());
    }

    // "<uid>:<gid> mode <octal>".
    static std::string ownerAndMode(uid_t uid, gid_t gid, mode_t mode)
    {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode & 07777));
        return std::to_string(uid) + ":" + std::to_string(gid) + " mode " + octal;
    }

    // "<seconds>.<nine digits of nanoseconds>".
    static std::string timeText(std::int64_t seconds, std::uint32_t nanoseconds)
    {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%lld.%09u", static_cast<long long>(seconds), static_cast<unsigned>(nanoseconds));
        return buffer;
    }

    // The whole of `text` is a number in `base`.
    template <class Number>
    static bool parseNumber(std::string_view text, Number& out, int base = 10)
    {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
        return error == std::errc() && end == text.data() + text.size() && !text.empty();
    }

    // A time as timeText writes it (nanoseconds below a second).
    static bool parseTime(std::string_view text, std::int64_t& seconds, std::uint32_t& nanoseconds)
    {
        const std::size_t dot = text.find('.');
        return dot != std::string_view::npos && parseNumber(text.substr(0, dot), seconds)
            && parseNumber(text.substr(dot + 1), nanoseconds) && nanoseconds < 1'000'000'000;
    }
};

}  // namespace tess
