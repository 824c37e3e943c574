/*
 * Undoes what a batch moved into a folder it made, after a folder's merge into that folder failed.
 * run moves items back newest first: first what merges moved along, then what renames put there.
 * For each item that goes back, it records the reverse move, withdraws the step and drops the item
 * from the result; the instruction behind each renamed item becomes a failure. Items that cannot
 * go back are counted, and the first reason is kept; when any stay, run returns a SplitFolder,
 * which describeSplitFolders later turns into one sentence for all split folders.
 */
#include "rename/FolderMergeRollback.h"

#include "log/AppLogger.h"
#include "rename/RenamePaths.h"

#include <string_view>
#include <sys/stat.h>

namespace tess {

namespace {

using Step = BatchRecorder::Step;

// Root-relative `path` is `folder` or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view folder)
{
    // The check on the next character stops "x/yz" from counting as below "x/y"; "x/y" and "x/y/z"
    // both count.
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// Drops the marked items and keeps the order of the rest. `marked` must have one flag for each
// item.
template <class T>
void eraseMarked(std::vector<T>& items, const std::vector<bool>& marked)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!marked[i]) {
            if (kept != i) {
                items[kept] = std::move(items[i]);
            }
            ++kept;
        }
    }
    items.resize(kept);
}

}  // namespace

std::string FolderMergeRollback::movedBackMessage(const RenameInstruction& failed)
{
    return "Not renamed: its folder " + failed.currentRelativePath + " could not be merged into " + failed.targetRelativePath
        + ", the folder the rename made for it, so the rename moved back everything it had moved there and the folder stays whole. "
          "Solve the folder's failure, then retry.";
}

std::optional<SourceFileRenamer::SplitFolder> FolderMergeRollback::run(const RenameInstruction& failed,
    const std::vector<const RenameInstruction*>& unmerged, Context& context, SourceFileRenamer::RenameBatchResult& result)
{
    const std::string& into = failed.targetRelativePath;
    const std::string message = movedBackMessage(failed);
    std::size_t movedBack = 0;
    std::size_t left = 0;
    std::string firstReason;
    // Moves the item at `now` back to `before` (root-relative).
    const auto moveBack = [&](const std::string& now, const std::string& before) {
        const Status moved = SourceFileRenamer::moveItem(RenamePaths::join(context.root, now), RenamePaths::join(context.root, before),
            context.privilegedRename, context.errorDomain, context.fs);
        if (moved) {
            ++movedBack;
            return true;
        }
        if (left++ == 0) {
            firstReason = moved.error().message;
        }
        return false;
    };

    // What the merges moved along into it, newest first.
    std::vector<bool> backFromMerges(result.mergedItems.size(), false);
    // The loop walks backwards, newest first, so each move is undone only after every later one
    // has been undone. Removals (empty `to`), items outside `into` and items that fail to go back
    // are left in the result.
    for (std::size_t i = result.mergedItems.size(); i-- > 0;) {
        const SourceFileRenamer::MergedItem& item = result.mergedItems[i];
        if (item.to.empty() || !isAtOrBelow(item.to, into) || !moveBack(item.to, item.from)) {
            continue;
        }
        context.moves.record(item.to, item.from);
        context.withdraw(Step::mergeMove, item.from, item.to, message);
        backFromMerges[i] = true;
    }
    eraseMarked(result.mergedItems, backFromMerges);

    // What the batch renamed into it, newest first: each of these
    // instructions fails.
    std::vector<bool> backFromRenames(result.renamed.size(), false);
    for (std::size_t i = result.renamed.size(); i-- > 0;) {
        const SourceFileRenamer::RenamedItem& item = result.renamed[i];
        if (!isAtOrBelow(item.newPath, into)) {
            continue;
        }
        struct stat status { };
        // The type is read before the move, because afterwards nothing is left at the new path.
        // Only folder moves are added to the move log.
        const bool folder = context.fs.lstat(RenamePaths::join(context.root, item.newPath), status) == 0 && S_ISDIR(status.st_mode);
        if (!moveBack(item.newPath, item.original)) {
            continue;
        }
        if (folder) {
            context.moves.record(item.newPath, item.original);
        }
        context.withdraw(folder ? Step::moveFolder : Step::moveFile, item.original, item.newPath, message);
        // A code of -1 marks this failure as the rollback's, not an errno.
        result.failed.push_back({item.original, Error {context.errorDomain, -1, message}});
        backFromRenames[i] = true;
    }
    // The identities of the renamed items go with them (same index).
    if (result.renamedIdentities.size() == result.renamed.size()) {
        eraseMarked(result.renamedIdentities, backFromRenames);
    }
    if (result.movedIdentities.size() == result.renamed.size()) {
        eraseMarked(result.movedIdentities, backFromRenames);
    }
    eraseMarked(result.renamed, backFromRenames);

    // These are the sources that were still waiting for removal inside the folder. They are not
    // moved anywhere; they only fail with the same message.
    for (const RenameInstruction* instruction : unmerged) {
        result.failed.push_back({instruction->currentRelativePath, Error {context.errorDomain, -1, message}});
    }
    if (left == 0) {
        TESS_LOG_INFO("Rename: moved back " + std::to_string(movedBack) + " items from " + into + " so that "
            + failed.currentRelativePath + " stays whole");
        return std::nullopt;
    }
    TESS_LOG_ERROR("❌ Rename: " + failed.currentRelativePath + " is split: " + std::to_string(left) + " items stay in " + into
        + " (" + firstReason + ")");
    return SourceFileRenamer::SplitFolder {failed.currentRelativePath, into, left, firstReason};
}

std::string SourceFileRenamer::describeSplitFolders(const std::vector<SplitFolder>& folders)
{
    if (folders.empty()) {
        return {};
    }
    // At most five folders are named. With seven, the last two are added as " and 2 more".
    constexpr std::size_t kNamed = 5;
    const bool one = folders.size() == 1;
    std::string text = std::to_string(folders.size()) + (one ? " folder is" : " folders are") + " in two parts: ";
    for (std::size_t i = 0; i < folders.size() && i < kNamed; ++i) {
        const SplitFolder& folder = folders[i];
        text += (i ? "; " : "") + folder.folder + " (" + std::to_string(folder.itemsLeft) + (folder.itemsLeft == 1 ? " item stays" : " items stay")
            + " in " + folder.into + ", which the rename made for it: " + folder.reason + ")";
    }
    if (folders.size() > kNamed) {
        text += " and " + std::to_string(folders.size() - kNamed) + " more";
    }
    return text + ". Undo this rename from History to make " + (one ? "it" : "them") + " whole again";
}

}  // namespace tess
