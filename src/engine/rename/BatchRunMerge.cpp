/*
 * Merges a renamed folder into a folder that already has its new name, then removes the emptied
 * source. Merges into a folder the batch made itself keep their emptied folders pending in
 * m_pending (an ordered map from absolute path) until no merge can fail any more. A failed merge
 * into such a folder is rolled back through FolderMergeRollback, and it takes the pending entries
 * below the source with it. Pending entries are removed deepest first, so a subfolder that stays
 * is known before its parent's removal fails and can be named in the parent's failure text. Every
 * removal is announced to the recorder before it is done and withdrawn when it does not happen.
 */
#include "rename/BatchRun.h"

#include "log/AppLogger.h"
#include "rename/FolderMergeRollback.h"
#include "rename/RelabellingRecorder.h"
#include "rename/RenameChecks.h"
#include "rename/RenameLogText.h"
#include "rename/RenamePaths.h"

#include <algorithm>
#include <cctype>

namespace tess {

namespace {

// A merge into a folder the batch made: a subfolder the merge empties there
// is told apart, as the batch's history leaves it out.
BatchRecorder::Step asIntoCreatedFolder(BatchRecorder::Step step)
{
    // Only mergeRemoveFolder is relabelled; every other step passes through unchanged.
    return step == BatchRecorder::Step::mergeRemoveFolder ? BatchRecorder::Step::mergeRemoveFolderIntoCreated : step;
}

}  // namespace

void BatchRun::merge(const RenameInstruction& instruction, const std::string& source, const std::string& target)
{
    // A checkpoint is taken before any step of this merge is recorded.
    if (m_recorder != nullptr) {
        m_recorder->checkpoint();
    }
    // The key is root-relative, the same form as createdDirectories.
    const bool intoCreatedFolder = m_result.createdDirectories.count(instruction.targetRelativePath) != 0;
    std::optional<RelabellingRecorder> intoCreated;
    if (intoCreatedFolder && m_recorder != nullptr) {
        // While it is in use, the wrapper hands the merge's steps to m_recorder with
        // asIntoCreatedFolder applied, so it must live until mergeFolder returns.
        intoCreated.emplace(*m_recorder, &asIntoCreatedFolder);
    }
    SourceFileRenamer::MergeOptions options;
    // A merge into a folder this batch made removes nothing yet: should it
    // fail, everything the batch moved there goes back.
    options.keepEmptied = intoCreatedFolder;
    if (!m_pending.empty()) {
        // Folders already awaiting removal are left alone by this merge, so the later removal
        // still finds them where it expects them.
        options.leave = [this](const std::string& path) { return m_pending.count(path) != 0; };
    }
    SourceFileRenamer::MergeOutcome outcome = SourceFileRenamer::mergeFolder(
        source, target, m_root, m_fs, m_privileged, intoCreated ? &*intoCreated : m_recorder, options);
    for (std::string& emptied : outcome.emptied) {
        // A null instruction marks an emptied subfolder rather than a merged source, and
        // removePendingWithin treats the two apart. The sequence keeps the order of insertion for
        // entries at the same depth.
        m_pending.emplace(std::move(emptied), PendingRemoval {nullptr, {}, m_pendingSequence++});
    }
    for (SourceFileRenamer::MergedItem change : outcome.changes) {
        change.intoCreatedFolder = intoCreatedFolder;
        // An empty `to` means the merge removed `from` instead of moving it.
        if (change.to.empty()) {
            m_standIns.originalRemoved(RenamePaths::join(m_root, change.from));
        } else {
            m_moves.record(change.from, change.to);
        }
        m_result.mergedItems.push_back(std::move(change));
    }
    // Whatever the merge got to move is in place: the folders made for the
    // renamed one and for those inside it take their times now.
    m_standIns.finishWithin(target);
    // The changes above are recorded even on failure, so a rollback can find them in
    // m_result.mergedItems.
    if (!outcome.ok()) {
        failMerge(instruction, source, target, outcome);
        // With a recording failure, nothing further is touched, not even to move items back.
        if (intoCreatedFolder && !m_recordFailure) {
            rollBack(instruction, source);
        }
        return;
    }
    // The merge moved in items that needed no rename of their own; when
    // every item had been moved by its own rename, only the folder stayed.
    const MergeLeftovers leftovers {std::any_of(outcome.changes.begin(), outcome.changes.end(),
                                        [](const SourceFileRenamer::MergedItem& change) { return !change.to.empty(); }),
        outcome.unremovedSubfolder, outcome.unremovedReason};
    // The source is not removed yet; it waits in m_pending with its instruction, so a later
    // rollback can still fail it.
    if (intoCreatedFolder) {
        m_pending.emplace(source, PendingRemoval {&instruction, leftovers, m_pendingSequence++});
        return;
    }
    // The subfolders this merge emptied inside the source have to go before the source itself, or
    // rmdir would find it not empty.
    removePendingWithin(source);
    if (removeMergedSource(instruction, source, target, leftovers)) {
        m_result.mergedDirectories.push_back(instruction.currentRelativePath);
        m_standIns.originalRemoved(source);
    }
}

// Removes from m_pending the folder itself and every entry below it, and returns them deepest
// first. Entries at the same depth keep their order of insertion. For example, "/r/a" (2 slashes)
// and "/r/a/b" (3 slashes) come out as "/r/a/b", then "/r/a".
std::vector<std::pair<std::string, BatchRun::PendingRemoval>> BatchRun::takePendingWithin(const std::string& folder)
{
    std::vector<std::pair<std::string, PendingRemoval>> taken;
    if (m_pending.empty()) {
        return taken;
    }
    if (auto self = m_pending.find(folder); self != m_pending.end()) {
        taken.emplace_back(self->first, self->second);
        m_pending.erase(self);
    }
    // Every path below `folder` begins with it and a "/", and such paths
    // sort together.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    auto it = m_pending.lower_bound(prefix);
    while (it != m_pending.end() && it->first.starts_with(prefix)) {
        taken.emplace_back(it->first, it->second);
        it = m_pending.erase(it);
    }
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) {
        const auto depthA = std::count(a.first.begin(), a.first.end(), '/');
        const auto depthB = std::count(b.first.begin(), b.first.end(), '/');
        return depthA != depthB ? depthA > depthB : a.second.sequence < b.second.sequence;
    });
    return taken;
}

void BatchRun::removePendingWithin(const std::string& folder)
{
    // Pending entries are handled deepest first, so a subfolder that fails lands in
    // m_unremovedSubfolders before its parent is looked at.
    for (auto& [path, pending] : takePendingWithin(folder)) {
        if (pending.instruction == nullptr) {
            removeEmptiedSubfolder(path);
            continue;
        }
        MergeLeftovers& leftovers = pending.leftovers;
        for (const auto& [subfolder, reason] : m_unremovedSubfolders) {
            // Only the first match is kept. A reason that is already set is not overwritten.
            if (leftovers.subfolder.empty() && RenamePaths::isWithin(path, subfolder)) {
                leftovers.subfolder = RenamePaths::relativeTo(m_root, subfolder);
                leftovers.reason = reason;
            }
        }
        const RenameInstruction& instruction = *pending.instruction;
        // The target is rebuilt from the instruction, since the pending entry holds only the
        // source path.
        if (removeMergedSource(instruction, path, RenamePaths::join(m_root, instruction.targetRelativePath), leftovers)) {
            m_result.mergedDirectories.push_back(instruction.currentRelativePath);
            m_standIns.originalRemoved(path);
        }
    }
}

void BatchRun::removeEmptiedSubfolder(const std::string& path)
{
    using Step = BatchRecorder::Step;
    const std::string relative = RenamePaths::relativeTo(m_root, path);
    if (m_recorder != nullptr && !m_recordFailure) {
        // The removal is recorded before it happens. Once recording has failed, this call and
        // every later one stop here.
        if (Status recorded = m_recorder->willDo(Step::mergeRemoveFolderIntoCreated, relative, {}); !recorded) {
            m_recordFailure = recorded.error();
        }
    }
    if (m_recordFailure) {
        return;  // nothing further is touched
    }
    if (std::optional<std::string> stays = SourceFileRenamer::removeEmptiedFolder(path, m_fs, m_privileged.removeDirectory)) {
        // The folder stays, so its recorded step is withdrawn. The reason is kept for the failure
        // text of the folder that holds it.
        withdraw(Step::mergeRemoveFolderIntoCreated, relative, {}, *stays);
        m_unremovedSubfolders.emplace_back(path, std::move(*stays));
        return;
    }
    // An item with an empty `to` is a removal, the same form the merge uses for what it removes.
    m_result.mergedItems.push_back({relative, {}, true, false});
    m_standIns.originalRemoved(path);
}

void BatchRun::rollBack(const RenameInstruction& instruction, const std::string& source)
{
    // What the merges emptied inside it stays: the items go back there.
    std::vector<const RenameInstruction*> unmerged;
    // Taking these entries out of m_pending keeps them from being removed later. The emptied
    // subfolders stay in place for the items to go back into. The merged sources among them are
    // instructions that fail as well.
    for (const auto& [path, pending] : takePendingWithin(source)) {
        if (pending.instruction != nullptr) {
            unmerged.push_back(pending.instruction);
        }
    }
    FolderMergeRollback::Context context {m_root, m_domain, m_fs, m_privileged.rename,
        [this](BatchRecorder::Step step, const std::string& from, const std::string& to, const std::string& reason) {
            withdraw(step, from, to, reason);
        },
        m_moves};
    if (std::optional<SourceFileRenamer::SplitFolder> split = FolderMergeRollback::run(instruction, unmerged, context, m_result)) {
        m_result.splitFolders.push_back(std::move(*split));
    }
}

// Returns true only when the source is gone, either by rmdir or by the helper. On false, the
// instruction has already failed, or the announcement refused the step.
bool BatchRun::removeMergedSource(const RenameInstruction& instruction, const std::string& source,
    const std::string& target, const MergeLeftovers& leftovers)
{
    using Step = BatchRecorder::Step;
    if (!announce(Step::removeFolder, instruction.currentRelativePath, {}, instruction)) {
        return false;
    }
    // The folder is only ever removed with rmdir, by this process or by the
    // helper's removal of an empty folder.
    const int error = m_fs.removeDirectory(source);
    if (error == 0) {
        return true;
    }
    const Error posix = SourceFileRenamer::posixError(error);
    const bool permission = SourceFileRenamer::isPermissionError(posix);
    std::string detail;
    std::string logged = "Rename failed: could not remove source directory after merging contents" + kDash + source + ": " + posix.message;
    // Only a permission error is retried through the helper, and only when a helper is available.
    if (permission && m_privileged.removeDirectory) {
        const auto reply = m_privileged.removeDirectory(source);
        // A reply of failure (perhaps a time-out) counts only if the folder is still there.
        if (reply.success || !RenameChecks::exists(m_fs, source)) {
            return true;
        }
        logged = "Rename failed: could not remove source directory after merging contents (privileged)" + kDash + source + ": " + reply.message;
        std::string shortfall = SourceFileRenamer::privilegedShortfall(reply);
        if (!shortfall.empty()) {
            // The shortfall becomes a sentence of its own: "helper not available" turns into "
            // Helper not available.".
            shortfall[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shortfall[0])));
            shortfall = " " + shortfall + ".";
        }
        detail = SourceFileRenamer::diagnosePermissionFailure(source, target, m_fs) + shortfall + " (" + reply.message + ")";
    } else if (permission) {
        detail = SourceFileRenamer::diagnosePermissionFailure(source, target, m_fs);
    } else if (!leftovers.subfolder.empty()) {
        // Not empty: a subfolder the merge emptied is still in it.
        detail = "Its emptied subfolder " + leftovers.subfolder + " could not be removed (" + leftovers.reason + ").";
    } else {
        detail = posix.message;
    }
    // The removal announced above is withdrawn, with the error of the first rmdir attempt as its
    // reason.
    withdraw(Step::removeFolder, instruction.currentRelativePath, {}, posix.message);
    fail(instruction, logged,
        leftovers.movedUnindexed ? "Unindexed files were merged into the target, but the original folder could not be removed. " + detail
                                 : "Its items are in " + RenamePaths::lastComponent(target) + " now, but the original folder could not be removed. " + detail);
    return false;
}

void BatchRun::failMerge(const RenameInstruction& instruction, const std::string& source, const std::string& target,
    const SourceFileRenamer::MergeOutcome& outcome)
{
    using Stop = SourceFileRenamer::MergeOutcome::Stop;
    // When recording fails, the error is kept in m_recordFailure, which stops every later recorded
    // step of the batch.
    if (outcome.stop == Stop::notRecorded) {
        m_recordFailure = outcome.error;
        failUnrecorded(instruction);
        return;
    }
    const std::string into = "Could not merge into the existing folder " + RenamePaths::lastComponent(target) + ": ";
    if (outcome.stop == Stop::unlisted) {
        fail(instruction,
            "Rename failed: could not merge" + kDash + instruction.currentRelativePath + kArrow + instruction.targetRelativePath
                + ": cannot list " + outcome.from + ": " + outcome.error.message,
            into + "the contents of " + outcome.name + " could not be listed (" + outcome.error.message + ")."
                + (SourceFileRenamer::isPermissionError(outcome.error)
                        ? " " + SourceFileRenamer::diagnosePermissionFailure(outcome.from, outcome.to, m_fs)
                        : std::string()));
        return;
    }
    // For a failed move, the advice is a permission diagnosis for permission errors and general
    // advice otherwise. When the move was done by the helper, the text also says how the helper
    // fell short.
    if (outcome.stop == Stop::moveFailed) {
        const std::string advice = SourceFileRenamer::isPermissionError(outcome.error)
            ? SourceFileRenamer::diagnosePermissionFailure(outcome.from, outcome.to, m_fs)
            : "Ensure the volume is writable and has space, then retry.";
        const std::string logged = "Rename failed: could not merge" + kDash + instruction.currentRelativePath + kArrow
            + instruction.targetRelativePath + ": " + outcome.name + ": " + outcome.error.message;
        if (outcome.privileged) {
            // What the helper did, or why it did not; its reply ends the text.
            fail(instruction, logged,
                into + outcome.name + " could not be moved: "
                    + (outcome.shortfall.empty() ? std::string("permission denied even with elevated privileges. ")
                                                 : "permission denied, and " + outcome.shortfall + ". ")
                    + advice + " (" + outcome.error.message + ")");
            return;
        }
        fail(instruction, logged, into + outcome.name + " could not be moved (" + outcome.error.message + "). " + advice);
        return;
    }
    // Any other stop is treated as a conflict. The remaining source entries are listed, sorted by
    // name, to show what is in the way.
    std::vector<FileSystemOps::DirEntry> entries;
    m_fs.listDirectory(source, entries);
    const std::string names = SourceFileRenamer::namesForSentence(entries);
    std::string quoted;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Each name is quoted for the log: entries a and b give "a", "b".
        quoted += (i ? ", \"" : "\"") + entries[i].name + "\"";
    }
    fail(instruction,
        "Rename failed: directory conflict, cannot merge" + kDash + instruction.currentRelativePath + " contains: [" + quoted + "]",
        "Both the original and target folder exist with conflicting contents (" + names
            + "). Manually merge or remove the conflicting items, then retry.");
}

}  // namespace tess
