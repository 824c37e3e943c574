/*
 * Removes, during an undo, the folders a rename batch created, walking the plan's "CD" records in
 * plan order. For each it resolves the real path, leaves alone any folder that is the scan root,
 * lies outside it or holds an item left in place, merges its remaining contents back into the
 * former folder when the mapping names one, and then removes it. Failures go to m_failed as
 * user-facing messages. m_keptBy carries a reason from mergeBack to the following remove call,
 * which clears it. m_formers is told when a former folder has its items back and when a folder was
 * removed, and can block a removal while a former folder still lacks its owner, group and mode.
 */
#include "history/UndoCreatedFolderRemoval.h"

#include "log/AppLogger.h"
#include "rename/RenameChecks.h"
#include "rename/RenamePaths.h"
#include "rename/RootGuard.h"

#include <optional>
#include <utility>

namespace tess::undo {

namespace {

// Contents the undo could not bring back from a created folder: what is
// still in it is not back, and the result says so, with why when known.
void notMergedBack(const std::string& created, const std::string& former, const std::string& errorDomain,
    std::vector<FailedItem>& failed, const std::string& why = {})
{
    // The reason in parentheses appears only when `why` is non-empty: "Not restored: items left in
    // a could not be moved back into b (c is in both)."
    failed.push_back({created, userError(errorDomain, "Not restored: items left in " + created + " could not be moved back into " + former + (why.empty() ? std::string() : " (" + why + ")") + ".")});
}

// Why a merge stopped, as a few words: the item and the reason (the
// helper's reply where it was asked).
std::string whyMergeStopped(const SourceFileRenamer::MergeOutcome& outcome)
{
    using Stop = SourceFileRenamer::MergeOutcome::Stop;
    switch (outcome.stop) {
    case Stop::conflict:
        return outcome.name + " is in both";
    case Stop::unlisted:
    case Stop::moveFailed:
        return outcome.name + ": " + outcome.error.message;
    case Stop::none:
    case Stop::notRecorded:
        // These two stops give an empty reason, so notMergedBack adds no parentheses.
        break;
    }
    return {};
}

// The names in a folder, for a sentence: the first five, then how many more.
std::string namesIn(FileSystemOps& fs, const std::string& folder)
{
    std::vector<FileSystemOps::DirEntry> entries;
    fs.listDirectory(folder, entries);
    return SourceFileRenamer::namesForSentence(entries);
}

// Whether one of `paths` lies inside the folder `folder` (root-relative).
bool holdsAnyOf(const std::string& folder, const std::set<std::string>& paths)
{
    // In the sorted set, the first path not below "folder/" is the only one that can start with
    // it: for folder "a", "ab" sorts after "a/" but does not match, and "a" itself never counts.
    const std::string prefix = folder + "/";
    const auto next = paths.lower_bound(prefix);
    return next != paths.end() && next->starts_with(prefix);
}

}  // namespace

std::size_t CreatedFolderRemoval::run(const HistoryEntry& plan, const std::map<std::string, std::string>& mapping,
    const std::set<std::string>& leftInPlace)
{
    // Counts only folders actually removed; skipped or failed ones add nothing.
    std::size_t removed = 0;
    for (const HistoryRecord& record : plan.records) {
        if (record.type != HistoryRecordType::createdDirectory) {
            continue;
        }
        const std::string& created = record.originalRelativePath;
        const std::string createdFull = RenamePaths::join(m_root, created);
        std::string realCreated;
        // A created folder that is already gone, or whose real path cannot be found, is skipped
        // with no failure reported.
        if (!RenameChecks::exists(m_fs, createdFull) || m_fs.realPath(createdFull, realCreated) != 0) {
            continue;
        }
        if (realCreated == m_realRoot || !RenamePaths::isWithin(m_realRoot, realCreated)) {
            TESS_LOG_ERROR("❌ Undo: created dir " + created + " resolves outside the scan root, left alone");
            continue;
        }
        const auto mapped = mapping.find(created);
        if (holdsAnyOf(created, leftInPlace)) {
            TESS_LOG_ERROR("❌ Undo: created dir " + created + " holds an item left in place, left alone");
            continue;
        }
        // A failed merge skips the removal; mergeBack has already reported it or logged it.
        if (mapped != mapping.end() && !mergeBack(created, mapped->second)) {
            continue;
        }
        // `merged` is true whenever the mapping named a former folder, which changes the message
        // remove gives when the folder is not empty.
        if (remove(created, mapped != mapping.end())) {
            ++removed;
        }
    }
    return removed;
}

bool CreatedFolderRemoval::mergeBack(const std::string& created, const std::string& former)
{
    const std::string formerFull = RenamePaths::join(m_root, former);
    if (!RenameChecks::exists(m_fs, formerFull)) {
        TESS_LOG_ERROR("❌ Undo: original directory " + former + " does not exist for created dir " + created);
        notMergedBack(created, former, m_domain, m_failed);
        return false;
    }
    std::string realFormer;
    // A former folder that resolves outside the root is only logged: nothing is added to m_failed.
    if (m_fs.realPath(formerFull, realFormer) != 0 || !RenamePaths::isWithin(m_realRoot, realFormer)) {
        TESS_LOG_ERROR("❌ Undo: original directory " + former + " resolves outside the scan root, created dir " + created + " left alone");
        return false;
    }
    const SourceFileRenamer::MergeOutcome merged
        = SourceFileRenamer::mergeFolder(RenamePaths::join(m_root, created), formerFull, m_root, m_fs, m_privileged, m_recorder);
    // The moves are passed on before `ok()` is checked, so items moved before a merge stopped are
    // still tracked.
    m_places.moved(merged.changes);
    if (!merged.ok()) {
        TESS_LOG_ERROR("❌ Undo: could not merge remaining contents from " + created + " to " + former);
        notMergedBack(created, former, m_domain, m_failed, whyMergeStopped(merged));
        return false;
    }
    // Kept for remove(), which reports it when the folder is not empty after the merge.
    if (!merged.unremovedSubfolder.empty()) {
        m_keptBy = "its emptied subfolder " + merged.unremovedSubfolder + " could not be removed: " + merged.unremovedReason;
    }
    // Its items are back: the former folder takes its times.
    m_formers.finishWithin(formerFull);
    return true;
}

bool CreatedFolderRemoval::remove(const std::string& created, bool merged)
{
    const std::string createdFull = RenamePaths::join(m_root, created);
    // std::exchange clears the reason here, so it can never explain a later folder.
    const std::string keptBy = std::exchange(m_keptBy, {});
    const std::optional<std::vector<std::string>> metadata = SourceFileRenamer::metadataOnlyContents(createdFull, m_fs);
    if (!metadata && merged) {
        // Merged back, yet not empty: a subfolder that could not be
        // removed, or items that arrived meanwhile.
        const std::string why = keptBy.empty() ? "it holds " + namesIn(m_fs, createdFull) : keptBy;
        m_failed.push_back({created, userError(m_domain, "Not removed: " + created + ", which the rename made, could not be removed (" + why + ").")});
        return false;
    }
    // Not merged and holding more than metadata files: the mapping named no former folder to move
    // them to.
    if (!metadata) {
        TESS_LOG_ERROR("❌ Undo: no original path mapping for non-empty created directory " + created);
        m_failed.push_back({created, userError(m_domain, "Not restored: " + created + ", which the rename made, still holds " + namesIn(m_fs, createdFull) + "; the history does not say where they were before, so they were left there.")});
        return false;
    }
    // The helper gives a former folder its owner, group and mode only by
    // copying them from a folder that has them: this one stays for the next
    // undo while its former folder lacks them.
    if (const std::string former = m_formers.waitingFor(createdFull); !former.empty()) {
        TESS_LOG_ERROR("❌ Undo: kept created dir " + created + ": " + former + " still lacks the owner, group and mode it has");
        m_failed.push_back({created, userError(m_domain, "Not removed: " + created + ", which the rename made, was kept: it holds the owner, group and mode " + former + " had before the rename, and the privileged helper can give them back only by copying them from it. Undo this rename again with the privileged helper to give them back.")});
        return false;
    }
    // The metadata files go first, so that the folder can then be removed as empty.
    if (!metadata->empty()) {
        SourceFileRenamer::removeMetadataFiles(*metadata, createdFull, m_fs);
    }
    using Step = BatchRecorder::Step;
    // The step is recorded before it is done; a refused recording stops the removal, and a
    // root-guard stop shows its own message rather than the history wording.
    if (m_recorder != nullptr) {
        if (const Status recorded = m_recorder->willDo(Step::removeFolder, created, {}); !recorded) {
            const std::string why = RootGuard::isStop(recorded.error()) ? recorded.error().message
                                                                        : "the undo's history could not be written (" + recorded.error().message + ")";
            m_failed.push_back({created, userError(m_domain, "Not removed: " + created + ", which the rename made: " + why + ".")});
            return false;
        }
    }
    const std::string reason
        = SourceFileRenamer::removeEmptiedFolder(createdFull, m_fs, m_privileged.removeDirectory).value_or(std::string());
    // An empty reason means the folder was removed.
    if (reason.empty()) {
        TESS_LOG_INFO(merged ? "Undo: merged remaining contents and removed created directory " + created
                             : "Undo: removed created directory " + created);
        m_formers.originalRemoved(createdFull);
        return true;
    }
    if (m_recorder != nullptr) {
        // Marks the step recorded by willDo as failed, with the reason the removal gave.
        m_recorder->didFail(Step::removeFolder, created, {}, reason);
    }
    TESS_LOG_ERROR("❌ Undo: could not remove created dir " + created + ": " + reason);
    m_failed.push_back({created, userError(m_domain, "Not removed: " + created + ", which the rename made, could not be removed (" + reason + ").")});
    return false;
}

}  // namespace tess::undo
