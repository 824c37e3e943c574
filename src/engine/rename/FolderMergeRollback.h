#pragma once

#include "rename/BatchRecorder.h"
#include "rename/FileSystemOps.h"
#include "rename/MoveLog.h"
#include "rename/SourceFileRenamer.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tess {

// Keeps a renamed folder whole when its merge into the folder the batch made
// for its new name fails: everything the batch moved into that folder (files
// renamed into it, folders renamed or merged into it, what the merges moved
// along) goes back where it came from, newest first, and each step that is
// undone so is withdrawn from the batch's record after its item is back. The
// items that went back leave the batch's result; the instructions whose item
// went back are failures that say why. The made folders, empty again, are
// removed with the batch's other unused made folders.
//
// What cannot go back (the helper that moved it is no longer available, or
// another item took its place) stays where the batch put it, still in the
// result: the folder is then in two parts, and the rollback says so.
//
// The folders the batch's merges emptied into the made folder must still be
// in place (the batch removes them only once no merge can fail any more).
class FolderMergeRollback {
public:
    struct Context {
        std::string root;  // the scan root, absolute
        std::string errorDomain;
        FileSystemOps& fs;
        SourceFileRenamer::PrivilegedRename privilegedRename;
        // Withdraws a step from the batch's record (root-relative paths).
        std::function<void(BatchRecorder::Step, const std::string&, const std::string&, const std::string&)> withdraw;
        // The batch's folder moves, to which the moves back are added.
        MoveLog& moves;
    };

    // Moves back what `result` says the batch moved into the folder
    // `failed.targetRelativePath`, after the merge of `failed` into it
    // failed. `unmerged` are the instructions whose folders had been merged
    // into folders inside it and are still in place: they fail too. Returns
    // the split folder when something stays.
    static std::optional<SourceFileRenamer::SplitFolder> run(const RenameInstruction& failed,
        const std::vector<const RenameInstruction*>& unmerged, Context& context, SourceFileRenamer::RenameBatchResult& result);

    // The message of an instruction whose item went back.
    static std::string movedBackMessage(const RenameInstruction& failed);
};

}  // namespace tess
