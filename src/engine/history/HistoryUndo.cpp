#include "history/HistoryUndo.h"

#include "analysis/RelativePath.h"
#include "history/HistoryRecordKind.h"
#include "history/ItemIdentityRecord.h"
#include "history/TransformationHistory.h"
#include "history/UndoCreatedFolderRemoval.h"
#include "history/UndoFailurePlaces.h"
#include "history/UndoFormerFolders.h"
#include "history/UndoMergeMovesBack.h"
#include "history/UndoRecorder.h"
#include "history/UndoSteps.h"
#include "log/AppLogger.h"
#include "rename/RenameChecks.h"
#include "rename/RenamePaths.h"
#include "rename/RootGuard.h"
#include "rename/StandInFolders.h"
#include "rename/VerificationSentences.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace tess {

namespace {

using namespace undo;

// Why the undo must not run at all, as failures; empty when it may run.
std::vector<FailedItem> refusals(const HistoryEntry& entry, const HistoryEntry& plan, const std::string& root,
    const std::string& errorDomain, FileSystemOps& fs)
{
    std::vector<FailedItem> out;
    if (!HistoryUndo::isSameScanRoot(entry.scanRoot, root, fs)) {
        TESS_LOG_ERROR("❌ Undo refused: the entry was recorded under " + entry.scanRoot + ", not under the open source folder " + root);
        out.push_back({entry.scanRoot, userError(errorDomain, "This batch was recorded in another folder (" + entry.scanRoot + "). Open that folder as the source, then undo again.")});
        return out;
    }
    std::set<std::string> reported;
    const auto check = [&](const std::string& path) {
        if (RenamePaths::isValidRelative(path) || !reported.insert(path).second) {
            return;
        }
        TESS_LOG_ERROR("❌ Undo refused: unsafe path in history entry — " + path);
        out.push_back({path, userError(errorDomain, "The history file holds an unsafe path (" + path + "). Nothing was undone.")});
    };
    for (const HistoryRecord& record : plan.records) {
        check(record.originalRelativePath);
        if (record.type == HistoryRecordType::file || record.type == HistoryRecordType::directory) {
            check(record.finalRelativePath);
        }
    }
    for (const HistoryRecord& record : entry.records) {
        if (isMergeMove(record)) {
            check(record.originalRelativePath);
            check(record.finalRelativePath);
        }
    }
    return out;
}

// Renames whose verification found another item than the renamed one at the
// new name, as (original path, new path). A record cut inside its sentence
// is no whole record and never read (HistoryReader): the identities stand
// in for it.
std::set<Move> replacedTargets(const HistoryEntry& entry)
{
    std::set<Move> replaced;
    for (const HistoryRecord& record : entry.records) {
        if (record.status != HistoryRecordStatus::verifyFail) {
            continue;
        }
        const std::optional<VerificationSentences::Reading> reading = VerificationSentences::read(record.error);
        if (reading && reading->targetIsAnotherItem) {
            replaced.insert({record.originalRelativePath, record.finalRelativePath});
        }
    }
    return replaced;
}

// What stands at `now`, where the batch left an item, when it is not the
// item `recorded` keeps for that path: why it stays; nothing when it is that
// item, or when nothing is there (the move back says so).
std::optional<std::string> whyNotTheBatchs(const std::string& now, const std::map<std::string, ItemIdentityRecord::Recorded>& recorded,
    const std::string& root, FileSystemOps& fs)
{
    struct stat status;
    ItemIdentity there;
    if (!RenamePaths::isValidRelative(now) || fs.identify(RenamePaths::join(root, now), status, there) != 0) {
        return std::nullopt;
    }
    const auto found = recorded.find(now);
    if (found == recorded.end()) {
        return std::string("is not known to this history: it keeps no identity for it");
    }
    const ItemIdentity& item = found->second.identity;
    if (item.isStillTheRecordedItem(there, found->second.readAfterMove)) {
        return std::nullopt;
    }
    // Another birth time tells another item that took a freed inode number.
    const bool sameNumber = item.device == there.device && item.inode == there.inode && item.kind == there.kind
        && !(item.hasBirth && there.hasBirth);
    return std::string(sameNumber ? "has changed since the rename, and this volume cannot tell it from another item that took its place"
                                  : "is not the one this rename moved there");
}

// The items at the new names of the plan's moves and of what the batch's
// folder merges moved along that are not the items the batch moved there,
// each with the sentence that says why it stays. Read before the undo
// changes anything, against the identities the entry keeps
// (ItemIdentityRecord) and the batch's own verification. An entry written
// before identities were kept is left to its verification; one that keeps
// them moves no item it holds none for.
std::map<std::string, std::string> itemsNotTheBatchs(const HistoryEntry& entry, const HistoryEntry& plan, const std::string& root,
    FileSystemOps& fs)
{
    std::map<std::string, std::string> out;
    for (const Move& move : replacedTargets(entry)) {
        out.emplace(move.second, "is not the one this rename moved there (the rename's verification found it replaced)");
    }
    const std::map<std::string, ItemIdentityRecord::Recorded> recorded = ItemIdentityRecord::readAll(entry.records);
    if (recorded.empty()) {
        return out;
    }
    const auto check = [&](const std::string& now) {
        if (std::optional<std::string> why = whyNotTheBatchs(now, recorded, root, fs)) {
            out.emplace(now, std::move(*why));
        }
    };
    for (const HistoryRecord& record : plan.records) {
        if (record.type == HistoryRecordType::file || record.type == HistoryRecordType::directory) {
            check(record.originalRelativePath);  // where the batch left it
        }
    }
    for (const HistoryRecord& record : entry.records) {
        if (isMergeMove(record)) {
            check(record.finalRelativePath);
        }
    }
    return out;
}

// The moves back of the plan, leaving out items already back at their
// former paths (counted in `alreadyInPlace`) and items that are not the
// batch's (failures: they are never moved).
std::vector<RenameInstruction> moveBackInstructions(const HistoryEntry& plan, const std::string& root,
    const std::string& errorDomain, FileSystemOps& fs, const std::map<std::string, std::string>& notTheBatchs,
    HistoryUndo::UndoResult& result)
{
    std::vector<RenameInstruction> instructions;
    for (const HistoryRecord& record : plan.records) {
        if (record.type != HistoryRecordType::file && record.type != HistoryRecordType::directory) {
            continue;
        }
        if (const auto other = notTheBatchs.find(record.originalRelativePath); other != notTheBatchs.end()) {
            leaveInPlace(record.originalRelativePath, other->second, errorDomain, result.failed, result.leftInPlace);
            continue;
        }
        RenameInstruction moveBack {record.originalRelativePath, record.finalRelativePath, record.type == HistoryRecordType::directory};
        if (moveBack.currentRelativePath != moveBack.targetRelativePath && isBack(fs, root, moveBack)) {
            ++result.alreadyInPlace;
            continue;
        }
        instructions.push_back(std::move(moveBack));
    }
    return instructions;
}

// The former folders that moves back made as the parents of what they moved
// (a folder the batch removed without a record of its own, such as one a
// merge emptied into a folder the batch made) were made again by the undo:
// they count with the removed folders it made again, as the undo's journal
// counts every folder it makes. A folder made in place of a moved folder is
// that move's, and counts with it.
void countMadeParents(const SourceFileRenamer::RenameBatchResult& moves, std::vector<std::string>& recreated)
{
    std::set<std::string> movedFolders;
    for (const SourceFileRenamer::RenamedItem& item : moves.renamed) {
        movedFolders.insert(item.newPath);
    }
    for (const std::string& folder : moves.createdDirectories) {
        if (movedFolders.count(folder) == 0 && std::find(recreated.begin(), recreated.end(), folder) == recreated.end()) {
            recreated.push_back(folder);
        }
    }
}

// Moves the renamer reported done whose item is still not back become failures.
void keepOnlyWhatIsBack(FileSystemOps& fs, const std::string& root, const std::string& errorDomain,
    std::vector<SourceFileRenamer::RenamedItem>& moved, std::vector<FailedItem>& failed)
{
    std::vector<SourceFileRenamer::RenamedItem> back;
    back.reserve(moved.size());
    for (SourceFileRenamer::RenamedItem& item : moved) {
        if (item.original == item.newPath || isBack(fs, root, {item.original, item.newPath, false})) {
            back.push_back(std::move(item));
            continue;
        }
        TESS_LOG_ERROR("❌ Undo: " + item.newPath + " is not back at its original name");
        failed.push_back({item.original, userError(errorDomain, "Not restored: the item is not at " + item.newPath + " after the undo.")});
    }
    moved = std::move(back);
}

}  // namespace

HistoryUndo::UndoResult HistoryUndo::undoHistoryEntry(const HistoryEntry& entry,
    const std::string& root,
    const std::string& errorDomain,
    const SourceFileRenamer::PrivilegedRename& privilegedRename,
    const SourceFileRenamer::PrivilegedCreateDirectory& privilegedCreateDirectory,
    FileSystemOps& fs)
{
    return undoHistoryEntry(entry, root, errorDomain, SourceFileRenamer::PrivilegedCalls {privilegedRename, privilegedCreateDirectory, {}, {}}, fs);
}

HistoryUndo::UndoResult HistoryUndo::undoHistoryEntry(const HistoryEntry& entry, const std::string& root,
    const std::string& errorDomain, const SourceFileRenamer::PrivilegedCalls& privileged, FileSystemOps& fs,
    BatchRecorder* journal)
{
    UndoRecorder recording(journal);
    BatchRecorder* const recorder = recording.forSteps();
    UndoResult result;
    const HistoryEntry plan = TransformationHistory::undoPlan(entry);
    result.failed = refusals(entry, plan, root, errorDomain, fs);
    if (!result.failed.empty()) {
        result.refused = true;
        return result;
    }
    // Before anything changes: a move or a folder made by the undo changes
    // what the items around it show.
    const std::map<std::string, std::string> notTheBatchs = itemsNotTheBatchs(entry, plan, root, fs);

    std::set<std::string> created;
    for (const HistoryRecord& record : plan.records) {
        if (record.type == HistoryRecordType::createdDirectory) {
            created.insert(record.originalRelativePath);
        }
    }
    const std::map<std::string, std::string> mapping = createdFolderMapping(entry.records, created);
    const StandIns standIns = standInsOf(mapping, entry, plan, root, fs);
    StandInFolders formers(root, fs, privileged.applyAttributes);

    FailurePlaces places;
    places.follow(result.failed);
    MergeMovesBack mergeMoves(entry, root, errorDomain, privileged, fs, places, recorder, notTheBatchs, result.leftInPlace);
    recreateRemovedDirectories(
        plan, root, errorDomain, privileged.createDirectory, fs, standIns, formers, result.failed,
        result.recreatedDirectories, [&mergeMoves](const std::string& relative) { mergeMoves.beforeMaking(relative); }, recorder);
    // Before anything is moved into them, and while the folders that stood
    // in for them are still there to copy from.
    const std::vector<std::string> ownersToGiveBack = giveBackRecordedOwners(standIns, root, fs, formers);

    // What the merges moved along that can go back whole now, then the
    // renamed items, then the rest of what the merges moved along.
    mergeMoves.moveReady();
    const std::vector<RenameInstruction> movesBack = moveBackInstructions(plan, root, errorDomain, fs, notTheBatchs, result);
    SourceFileRenamer::RenameBatchResult batch
        = SourceFileRenamer::renameFiles(movesBack, root, errorDomain, privileged, fs, recorder);
    places.moved(batch);
    for (const std::string& folder : batch.createdDirectories) {
        adoptMetadata(folder, standIns, root, formers);
    }
    countMadeParents(batch, result.recreatedDirectories);
    result.renamed = std::move(batch.renamed);
    for (FailedItem& failure : batch.failed) {
        result.failed.push_back(std::move(failure));
    }
    mergeMoves.moveRest();
    SourceFileRenamer::RenameBatchResult& merged = mergeMoves.result();
    for (const std::string& folder : merged.createdDirectories) {
        adoptMetadata(folder, standIns, root, formers);
    }
    countMadeParents(merged, result.recreatedDirectories);
    result.mergeRestored = std::move(merged.renamed);
    places.append(result.failed, merged.failed);

    result.removedCreatedDirectories
        = CreatedFolderRemoval(root, errorDomain, privileged, fs, formers, result.failed, places, recorder).run(plan, mapping, result.leftInPlace);
    // What is at the root path tells what the undo did only while that path
    // names the folder the undo worked in (RootGuard).
    if (const Status stays = recorder != nullptr ? recorder->mayContinue() : Status {}; stays || !RootGuard::isStop(stays.error())) {
        keepOnlyWhatIsBack(fs, root, errorDomain, result.renamed, result.failed);
        keepOnlyWhatIsBack(fs, root, errorDomain, result.mergeRestored, result.failed);
    }
    places.settle();
    formers.finishAll();
    result.foldersNotKept = formers.notKept();
    for (std::vector<SourceFileRenamer::FolderNotKept>* notKept : {&merged.foldersNotKept, &batch.foldersNotKept}) {
        result.foldersNotKept.insert(result.foldersNotKept.end(), notKept->begin(), notKept->end());
    }
    result.ownersGivenBack = static_cast<std::size_t>(std::count_if(ownersToGiveBack.begin(), ownersToGiveBack.end(),
        [&result](const std::string& folder) {
            return std::none_of(result.foldersNotKept.begin(), result.foldersNotKept.end(),
                [&folder](const SourceFileRenamer::FolderNotKept& notKept) { return notKept.folder == folder; });
        }));

    if (result.removedCreatedDirectories > 0) {
        TESS_LOG_INFO("Undo: removed " + std::to_string(result.removedCreatedDirectories) + " directories created during original rename");
    }
    TESS_LOG_INFO("Undo complete: " + std::to_string(result.renamed.size()) + " reversed, " + std::to_string(result.failed.size()) + " failed");
    return result;
}

std::map<std::string, std::string> HistoryUndo::createdFolderMapping(const std::vector<HistoryRecord>& records,
    const std::set<std::string>& created)
{
    std::map<std::string, std::string> mapping;
    for (const HistoryRecord& record : records) {
        if (record.status != HistoryRecordStatus::ok) {
            continue;
        }
        if (record.type != HistoryRecordType::file && record.type != HistoryRecordType::directory) {
            continue;
        }
        const std::vector<std::string> former = RelativePath::split(record.originalRelativePath);
        const std::vector<std::string> latter = RelativePath::split(record.finalRelativePath);
        const std::size_t n = std::min(former.size(), latter.size());
        std::string formerPrefix, finalPrefix;
        bool diverged = false;
        for (std::size_t i = 0; i < n; ++i) {
            formerPrefix = RelativePath::child(formerPrefix, former[i]);
            finalPrefix = RelativePath::child(finalPrefix, latter[i]);
            diverged = diverged || former[i] != latter[i];
            if (diverged && created.count(finalPrefix) != 0) {
                mapping.emplace(finalPrefix, formerPrefix);
            }
        }
    }
    return mapping;
}

bool HistoryUndo::isSameScanRoot(const std::string& scanRoot, const std::string& root, FileSystemOps& fs)
{
    if (RenamePaths::withoutTrailingSlash(scanRoot) == RenamePaths::withoutTrailingSlash(root)) {
        return true;
    }
    std::string realA, realB;
    return fs.realPath(scanRoot, realA) == 0 && fs.realPath(root, realB) == 0 && realA == realB;
}

std::size_t HistoryUndo::restoredCount(const UndoResult& result)
{
    return result.renamed.size() + result.recreatedDirectories.size();
}

std::size_t HistoryUndo::failedCount(const UndoResult& result)
{
    return result.failed.size();
}

std::string HistoryUndo::resultMessage(const UndoResult& result, bool historyIncomplete)
{
    if (result.refused) {
        return "Undo failed: " + (result.failed.empty() ? std::string() : result.failed.front().error.message);
    }
    const std::size_t restored = restoredCount(result);
    const std::size_t failed = failedCount(result);
    const std::string items = std::to_string(restored) + " item" + (restored == 1 ? "" : "s");
    std::string message;
    if (failed > 0) {
        message = "Undo: " + std::to_string(restored) + " restored, " + std::to_string(failed) + " failed";
    } else if (restored == 0 && !result.mergeRestored.empty()) {
        // Only what a merge moved along went back (its folder was not removed).
        const std::size_t moved = result.mergeRestored.size();
        message = std::string(historyIncomplete || !result.foldersNotKept.empty() ? "Undo: " : "Undo complete: ")
            + std::to_string(moved) + " item" + (moved == 1 ? "" : "s") + " a folder merge had moved put back";
    } else if (restored == 0) {
        // Said only where the disk showed it: an entry that holds nothing to
        // undo (all its records lost) is no entry whose items are back.
        message = "Undo: nothing restored";
        if (result.alreadyInPlace > 0) {
            message += historyIncomplete ? " — every item the history holds is already at its original name"
                                         : " — every item is already at its original name";
        }
        if (const std::size_t given = result.ownersGivenBack; given > 0) {
            message += "; gave " + std::to_string(given) + (given == 1 ? " folder" : " folders")
                + " back the owner, group and mode " + (given == 1 ? "it" : "they") + " had before the rename";
        }
        if (const std::size_t removed = result.removedCreatedDirectories; removed > 0) {
            message += "; removed " + std::to_string(removed) + " empty folder" + (removed == 1 ? "" : "s")
                + " the rename had created";
        }
    } else if (historyIncomplete || !result.foldersNotKept.empty()) {
        message = "Undo: " + items + " restored";
    } else {
        message = "Undo complete: " + items + " restored";
    }
    if (historyIncomplete) {
        message += ". The history file is incomplete: renames after its last whole record are unknown and were not undone";
    }
    if (!result.foldersNotKept.empty()) {
        message += ". " + StandInFolders::describe(result.foldersNotKept);
    }
    return message;
}

}  // namespace tess
