#pragma once

#include "history/HistoryRecord.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tess {

// What the notes on one folder share (FolderOwnerRecord,
// RemovedFolderRecord): an "SM" record with status "ok", the folder's path,
// no final path and a text that begins with the note's own words.
class FolderNote {
public:
    FolderNote() = delete;

    static HistoryRecord make(const std::string& folder, std::string text)
    {
        return {folder, {}, HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, std::move(text)};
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
};

}  // namespace tess
