#pragma once

#include "rename/FileSystemOps.h"
#include "rename/RenameInstruction.h"
#include "rename/SourceFileRenamer.h"

#include <string>
#include <vector>

namespace tess {

// Folders that a rename batch stopped part way (a crash, a kill) left in two
// parts: the batch had made a folder for a renamed folder's new name and
// moved some of its items there when it stopped, and both folders are still
// on disk. A scan then proposes another name for the rest, and renaming it
// there would keep the two parts apart for good; the undo of the stopped
// batch, which its history lists, makes the folder whole again.
class InterruptedSplits {
public:
    struct Split {
        std::string folder;  // root-relative, the renamed folder's part left in place
        std::string madeFolder;  // root-relative, the part the stopped batch made
        std::string journal;  // the stopped batch's record
    };

    // The splits the stopped batches of `root` recorded in `historyFolder`
    // left on disk.
    static std::vector<Split> find(const std::string& historyFolder, const std::string& root,
        FileSystemOps& fs = FileSystemOps::posix());

    // Takes out of `instructions` those that would move an item of a split
    // folder anywhere but into the part the stopped batch made, and returns
    // them as failures that say why and what to do.
    static std::vector<SourceFileRenamer::FailedItem> refuse(std::vector<RenameInstruction>& instructions,
        const std::vector<Split>& splits, const std::string& errorDomain);
};

}  // namespace tess
