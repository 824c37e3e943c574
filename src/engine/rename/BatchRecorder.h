#pragma once

#include "core/Error.h"
#include "rename/ItemIdentity.h"
#include "rename/RemovedFolder.h"
#include "rename/ReplacedFolder.h"

#include <string>

namespace tess {

// Receives every step of a rename batch that changes the tree, before the
// step is taken, so that a batch stopped at any moment (a crash, a kill)
// leaves a record of everything it did. A step announced with `willDo` that
// then fails is withdrawn with `didFail`. The renamer takes no step whose
// announcement failed, and stops the batch there.
class BatchRecorder {
public:
    enum class Step { moveFile,
        moveFolder,
        createFolder,
        removeFolder,  // a merged source folder, or one the clean-up found empty
        mergeMove,  // an item a folder merge moves into the folder of the same final name
        mergeRemoveFolder,  // a subfolder the merge emptied into its counterpart
        // The same in a merge into a folder this batch made: no removed
        // folder of its own (its items go back with that folder's contents).
        mergeRemoveFolderIntoCreated };

    virtual ~BatchRecorder() = default;

    // Paths are root-relative; `to` is empty for the steps on one folder.
    virtual Status willDo(Step step, const std::string& from, const std::string& to) = 0;
    virtual Status didFail(Step step, const std::string& from, const std::string& to, const std::string& error) = 0;
    // A move (moveFile, moveFolder) is about to be made of the item whose
    // identity, read just before, is `item`: announced as willDo does.
    virtual Status willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item)
    {
        (void)item;
        return willDo(step, from, to);
    }
    // The move to `to` was made; `item` is the item there, read right after
    // (the move changed its change time). Not a step: best effort.
    virtual void didMove(const std::string& to, const ItemIdentity& item)
    {
        (void)to;
        (void)item;
    }
    // A folder is about to be made in place of `folder.original` (the
    // createFolder step that makes it follows): what the original has, so
    // that the undo of a batch stopped at any moment can give it back. Not
    // a step of its own: it is never withdrawn, and a folder never made
    // leaves it unused. A failure stops the batch as a step's does.
    virtual Status willReplaceFolder(const ReplacedFolder& folder)
    {
        (void)folder;
        return {};
    }
    // A folder is about to be removed (the removeFolder, mergeRemoveFolder or
    // mergeRemoveFolderIntoCreated step that removes it follows): what it had before the batch changed
    // it, so that the undo makes it again as it was. Not a step of its own,
    // as willReplaceFolder; a failure stops the batch as a step's does.
    virtual Status willRemoveFolder(const RemovedFolder& folder)
    {
        (void)folder;
        return {};
    }
    // A point after which what was announced should survive a power loss
    // (before a folder merge); best effort.
    virtual void checkpoint() = 0;
    // Asked as each instruction starts, before anything of it is read: a
    // failure stops the batch there as a step's does (the tree is no longer
    // where the batch works, see RootGuard).
    virtual Status mayContinue() { return {}; }
};

}  // namespace tess
