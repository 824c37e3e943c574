#pragma once

#include "history/HistoryEntry.h"
#include "history/UndoSteps.h"
#include "rename/FileSystemOps.h"
#include "rename/SourceFileRenamer.h"
#include "rename/StandInFolders.h"

#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

// The former folders an undo makes again, and what each takes from the
// folder that stood in for it.
namespace tess::undo {

// A folder the batch made in place of a renamed one, with its status from
// before the undo moved anything out of it: the former folder, made again by
// the undo, takes its metadata back from it.
// Where the batch recorded the owner, group and mode the former folder had,
// the former folder takes those instead of the stand-in's: a stand-in that
// did not get them must not pass its own on.
// A folder the batch removed that nothing stood in for has no such folder
// (`created` is empty): it takes what the entry recorded of it
// (RemovedFolderRecord), owner, group, mode and times.
struct StandIn {
    std::string created;  // root-relative; empty when nothing stood in
    struct stat status;
    bool recordedOwner = false;
    // The batch removed the former folder ("RD"): whatever stands there now
    // was made again, and is named when it lacks what it had.
    bool removedByBatch = false;
};
// By the former folder's root-relative path.
using StandIns = std::map<std::string, StandIn>;

// The folders the batch made in place of renamed ones, from the mapping of
// created folders to their former folders (HistoryUndo::createdFolderMapping),
// with the owners and times the entry recorded for the former ones; `plan`
// tells which former folders the batch removed. Then the removed folders
// nothing stood in for whose state the entry recorded.
StandIns standInsOf(const std::map<std::string, std::string>& mapping, const HistoryEntry& entry, const HistoryEntry& plan,
    const std::string& root, FileSystemOps& fs);

// A former folder the undo made takes the metadata of the folder that stood
// in for it.
void adoptMetadata(const std::string& former, const StandIns& standIns, const std::string& root, StandInFolders& formers);

// Former folders that are already there (an earlier undo made them again,
// perhaps without the helper's consent) yet do not have the owner, group and
// mode the entry recorded for them (or, for a folder the batch removed, that
// the folder standing in for it has) get them back as one made now does,
// from the folder that stood in for it while that still has them. Returns the
// root-relative paths of those it gave them to (or tried).
std::vector<std::string> giveBackRecordedOwners(const StandIns& standIns, const std::string& root, FileSystemOps& fs, StandInFolders& formers);

// Appends to `recreated` each removed folder ("RD") it made again.
// `beforeMaking` is called with each one's path before it is made. Each
// folder it makes is announced to `recorder` (when given) before it is made.
void recreateRemovedDirectories(const HistoryEntry& plan, const std::string& root, const std::string& errorDomain,
    const SourceFileRenamer::PrivilegedCreateDirectory& privilegedCreateDirectory, FileSystemOps& fs,
    const StandIns& standIns, StandInFolders& formers, std::vector<FailedItem>& failed, std::vector<std::string>& recreated,
    const std::function<void(const std::string&)>& beforeMaking, BatchRecorder* recorder);

}  // namespace tess::undo
