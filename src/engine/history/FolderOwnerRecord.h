#pragma once

#include "history/HistoryRecord.h"
#include "rename/SourceFileRenamer.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// The owner, group and mode a folder had before a batch made another folder
// in its place, kept in the batch's history so that the undo, which makes
// the folder again, can give them back.
//
// Written as an "SM" record with the folder's path, no final path, status
// "ok" and the text "folder owner <uid>:<gid> mode <octal>" in the error
// field. A reader of the plain format acts on no "SM" record, and this
// program's merge moves back need both paths: every other reader skips it.
class FolderOwnerRecord {
public:
    FolderOwnerRecord() = delete;

    // The words its text begins with.
    static constexpr std::string_view kPrefix = "folder owner ";

    static HistoryRecord make(const SourceFileRenamer::ReplacedFolder& folder);
    // The folder and what it had, when `record` is such a record.
    static std::optional<SourceFileRenamer::ReplacedFolder> read(const HistoryRecord& record);
    // Every such record of `records`, by folder path; the first of a path wins.
    static std::map<std::string, SourceFileRenamer::ReplacedFolder> readAll(const std::vector<HistoryRecord>& records);
};

}  // namespace tess
