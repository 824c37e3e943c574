#pragma once

#include "core/Error.h"
#include "history/HistoryRecord.h"
#include "history/HistoryRecordKind.h"
#include "log/AppLogger.h"
#include "rename/FileSystemOps.h"
#include "rename/RenameChecks.h"
#include "rename/RenameInstruction.h"
#include "rename/RenamePaths.h"
#include "rename/SourceFileRenamer.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// Small pieces the steps of an undo (HistoryUndo) share.
namespace tess::undo {

using FailedItem = SourceFileRenamer::FailedItem;
// (path before, path after) of a move.
using Move = std::pair<std::string, std::string>;

inline Error userError(const std::string& domain, std::string message)
{
    return Error {domain, -1, std::move(message)};
}

// The item of a move back is at its former path and gone from where the
// batch put it.
inline bool isBack(FileSystemOps& fs, const std::string& root, const RenameInstruction& moveBack)
{
    return RenameChecks::moveHappened(fs, RenamePaths::join(root, moveBack.currentRelativePath),
        RenamePaths::join(root, moveBack.targetRelativePath));
}

// The item at `path`, where the batch left one, is not the batch's (`why`):
// it stays, named among the failures.
inline void leaveInPlace(const std::string& path, const std::string& why, const std::string& errorDomain,
    std::vector<FailedItem>& failed, std::set<std::string>& leftInPlace)
{
    TESS_LOG_ERROR("❌ Undo: " + path + " left in place — the item there " + why);
    leftInPlace.insert(path);
    failed.push_back({path, userError(errorDomain, "Not restored: the item at " + path + " " + why + ", so it was left in place.")});
}

// A record of an item a folder merge moved along: "SM" with both paths.
// Other "SM" records (notes such as an owner or an identity) mean nothing here.
inline bool isMergeMove(const HistoryRecord& record)
{
    return record.status == HistoryRecordStatus::ok && HistoryRecordKinds::classify(record) == HistoryRecordKind::mergeMove;
}

}  // namespace tess::undo
