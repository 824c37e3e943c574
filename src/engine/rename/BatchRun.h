#pragma once

#include "core/Error.h"
#include "rename/BatchRecorder.h"
#include "rename/FileSystemOps.h"
#include "rename/ItemIdentity.h"
#include "rename/MoveLog.h"
#include "rename/RenameInstruction.h"
#include "rename/SourceFileRenamer.h"
#include "rename/StandInFolders.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tess {

// The state of one batch: its moves, the folders it made and stands in for,
// its merges, and the steps it tells the recorder.
class BatchRun {
public:
    BatchRun(const std::string& root, const std::string& errorDomain, const SourceFileRenamer::PrivilegedCalls& privileged,
        FileSystemOps& fs, BatchRecorder* recorder);

    // Runs the batch: files first, then folders deepest first.
    SourceFileRenamer::RenameBatchResult run(const std::vector<RenameInstruction>& instructions);

private:
    // Remembers, before anything moves, each renamed folder's status under
    // its final path: a folder this batch makes there stands in for it. So
    // does a folder on the way to an item's final path that the batch does
    // not rename itself (only the item was chosen): the folder made for the
    // item stands in for the one it leaves at the same depth, and is no
    // wider open than that one.
    void noteFolderTargets(const std::vector<RenameInstruction>& instructions);
    void processFile(const RenameInstruction& instruction);
    void processFolder(const RenameInstruction& instruction);
    // While only files move, an existing folder keeps its resolved path, so
    // the containment answer is remembered; once folders move it is not.
    void startFolderPhase()
    {
        m_cacheResolvedFolders = false;
        m_resolvedFolders.clear();
    }
    // Logs what the batch counted rather than logged item by item.
    void finish();
    bool checkPaths(const RenameInstruction& instruction);
    // Announces a step to the recorder; false (and the instruction failed)
    // when it cannot be recorded, or the batch already stopped for that.
    bool announce(BatchRecorder::Step step, const std::string& from, const std::string& to,
        const RenameInstruction& instruction);
    // The same for a move, with the identity of its item read before it.
    bool announceMove(BatchRecorder::Step step, const RenameInstruction& instruction, const ItemIdentity& before);
    // The item just moved to `target` as it is now, for the result and the recorder.
    void noteMoved(const std::string& target);
    // Announces the folder `folder` (absolute) is about to be made, and,
    // first, what the folder it stands in for has (once per folder).
    bool announceFolder(const std::string& folder, const RenameInstruction& instruction);
    // The instruction fails because the batch's record could not be written.
    void failUnrecorded(const RenameInstruction& instruction);
    // The instruction's source is not there.
    void failMissing(const RenameInstruction& instruction, const std::string& logText, const std::string& message);
    void withdraw(BatchRecorder::Step step, const std::string& from, const std::string& to, const std::string& error);
    // The source could not be read for another reason than its absence.
    void failUnreadable(const RenameInstruction& instruction, const std::string& source, const std::string& target,
        int error);
    // After the history could not be written, every instruction fails unseen;
    // so does every one from the first the recorder will not let start.
    bool stopped(const RenameInstruction& instruction)
    {
        if (m_recorder != nullptr && !m_recordFailure) {
            if (Status may = m_recorder->mayContinue(); !may) {
                m_recordFailure = may.error();
            }
        }
        return m_recordFailure && !announce(BatchRecorder::Step::moveFile, {}, {}, instruction);
    }
    bool ensureParent(const std::string& target, const RenameInstruction& instruction);
    // `before` is the source's identity, read before anything of this instruction was done.
    void rename(const RenameInstruction& instruction, const std::string& source, const std::string& target,
        const ItemIdentity& before);
    void merge(const RenameInstruction& instruction, const std::string& source, const std::string& target);
    // What a merge left that the removal of its source folder explains.
    struct MergeLeftovers {
        // It moved items that had no instruction of their own.
        bool movedUnindexed = false;
        // An emptied subfolder that could not be removed, and why.
        std::string subfolder;
        std::string reason;
    };
    // Removes the merged, emptied source folder; false (and the failure
    // recorded) when it stays.
    bool removeMergedSource(const RenameInstruction& instruction, const std::string& source, const std::string& target,
        const MergeLeftovers& leftovers);
    // Folders that merges into folders this batch made emptied stay in
    // place until no merge can fail any more, since a failed merge moves
    // back into them: each merged renamed folder (with its instruction) and
    // each emptied subfolder (without).
    struct PendingRemoval {
        const RenameInstruction* instruction;
        MergeLeftovers leftovers;
        std::size_t sequence;  // folders of one depth go in the order they were emptied
    };
    // Takes the pending folders at or below `folder` out of the list,
    // deepest first, each with its absolute path.
    std::vector<std::pair<std::string, PendingRemoval>> takePendingWithin(const std::string& folder);
    // Removes the pending folders at or below `folder`, deepest first.
    void removePendingWithin(const std::string& folder);
    // Removes a subfolder a merge into a folder this batch made emptied.
    void removeEmptiedSubfolder(const std::string& path);
    // The merge of `instruction` into the folder the batch made for it
    // failed: what the batch moved there goes back.
    void rollBack(const RenameInstruction& instruction, const std::string& source);
    // A merge that stopped: the failure names what stopped it.
    void failMerge(const RenameInstruction& instruction, const std::string& source, const std::string& target,
        const SourceFileRenamer::MergeOutcome& outcome);
    void fail(const RenameInstruction& instruction, const std::string& logText, const std::string& message);
    bool resolvesInsideRoot(const std::string& path);
    // Called for every folder this batch made: one made as the final path of
    // a renamed folder takes that folder's metadata.
    void adoptFolderMetadata(const std::string& folder);

    struct FolderSource {
        std::string path;
        struct stat status;
    };

    std::string m_root;
    std::string m_resolvedRoot;
    std::string m_domain;
    const SourceFileRenamer::PrivilegedCalls& m_privileged;
    FileSystemOps& m_fs;
    BatchRecorder* m_recorder;
    std::optional<Error> m_recordFailure;
    SourceFileRenamer::RenameBatchResult m_result;
    bool m_cacheResolvedFolders = true;
    std::unordered_map<std::string, bool> m_resolvedFolders;
    // Final path -> the renamed folder, or the folder an item leaves for that
    // path (empty for a batch that moves nothing to another folder).
    std::unordered_map<std::string, FolderSource> m_folderSources;
    // The folders this batch made in place of renamed ones.
    StandInFolders m_standIns;
    // The folders it moved and what its merges moved, so that a failure
    // names its item where the batch left it.
    MoveLog m_moves;
    // Moves whose privileged call got no answer in time, each with its
    // place in `failed` and its source's identity from before.
    struct TimedOut {
        const RenameInstruction* instruction;
        std::size_t failure;
        ItemIdentity before;
    };
    std::vector<TimedOut> m_timedOut;
    // A move the helper made after its call timed out counts as done.
    void settleTimedOutMoves();
    // Folders below a renamed folder, by the path made for them under its
    // final path (e.g. the folder c of a renamed docs, made as docs 2/c).
    std::unordered_map<std::string, FolderSource> m_innerFolderSources;
    // The renamed folder whose final path is at or above `folder`, if any.
    const FolderSource* innerSourceFor(const std::string& folder);
    // The folder that `folder`, made by this batch, stands in for, if any:
    // the same answer before it is made and after.
    const FolderSource* standInSourceFor(const std::string& folder);
    // Notes `target` (relative) as the final path of the folder `current`;
    // false where `current` is no folder.
    bool noteFolderTarget(const std::string& current, const std::string& target);
    // The folders whose stand-in's original was told to the recorder.
    std::set<std::string> m_ownersRecorded;
    // By absolute path: the folders below one are a range.
    std::map<std::string, PendingRemoval> m_pending;
    std::size_t m_pendingSequence = 0;
    // Emptied subfolders whose removal failed (absolute), with why.
    std::vector<std::pair<std::string, std::string>> m_unremovedSubfolders;
};

}  // namespace tess
