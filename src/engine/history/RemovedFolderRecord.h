#pragma once

#include "history/HistoryRecord.h"
#include "rename/RemovedFolder.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// The owner, group, mode and times a folder had before the batch that
// removed it changed anything in it (the clean-up of emptied folders, a
// folder merged into another, a subfolder a merge emptied), kept in the
// batch's history so that the undo, which makes the folder again, gives
// them back.
//
// Written as an "SM" record with the folder's path, no final path, status
// "ok" and the text "removed folder <uid>:<gid> mode <octal> times
// <seconds>.<nanoseconds> <seconds>.<nanoseconds>" (access, then
// modification; nanoseconds in nine digits) in the error field. A reader of
// the plain format acts on no "SM" record: every other reader skips it.
class RemovedFolderRecord {
public:
    RemovedFolderRecord() = delete;

    // The words its text begins with.
    static constexpr std::string_view kPrefix = "removed folder ";

    static HistoryRecord make(const RemovedFolder& folder);
    // The folder and what it had, when `record` is such a record.
    static std::optional<RemovedFolder> read(const HistoryRecord& record);
    // Every such record of `records`, by folder path; the first of a path wins.
    static std::map<std::string, RemovedFolder> readAll(const std::vector<HistoryRecord>& records);
};

}  // namespace tess
