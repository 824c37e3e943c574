// The folder merge of SourceFileRenamer: what is left in a folder moves into
// the existing folder of the same final name.

#include "rename/SourceFileRenamer.h"

#include "log/AppLogger.h"
#include "rename/RenameChecks.h"
#include "rename/RenameLogText.h"
#include "rename/RenamePaths.h"

#include <optional>
#include <sys/stat.h>

namespace tess {

namespace {

using Outcome = SourceFileRenamer::MergeOutcome;
using Step = BatchRecorder::Step;

// A recursive merge of one folder into another that stops at the first failure, leaving the reason
// in `m_outcome`; each move or removal is announced to the recorder before it is made and
// withdrawn if it fails.
class FolderMerge {
public:
    FolderMerge(const std::string& root, FileSystemOps& fs, const SourceFileRenamer::PrivilegedCalls& privileged,
        BatchRecorder* recorder, const SourceFileRenamer::MergeOptions& options)
        : m_root(RenamePaths::withoutTrailingSlash(root))
        , m_fs(fs)
        , m_privileged(privileged)
        , m_recorder(recorder)
        , m_options(options)
    {
    }

    // False when the merge stopped; `outcome()` says why.
    bool merge(const std::string& sourceFolder, const std::string& targetFolder);
    Outcome& outcome() { return m_outcome; }

private:
    // With an empty root (as `moveRemainingContents` passes) every path stays as given, and so
    // does the root itself.
    std::string relative(const std::string& path) const
    {
        return !m_root.empty() && RenamePaths::isWithin(m_root, path) && path != m_root ? RenamePaths::relativeTo(m_root, path)
                                                                                        : path;
    }
    // Fills the outcome and returns false so callers can `return stop(...)`; the callers above
    // then unwind without calling `stop` again, so the outcome keeps the first stop.
    bool stop(Outcome::Stop why, const std::string& name, Error error, const std::string& from, const std::string& to)
    {
        m_outcome.stop = why;
        m_outcome.name = name;
        m_outcome.error = std::move(error);
        m_outcome.from = from;
        m_outcome.to = to;
        return false;
    }
    // Announces a step; false (and the merge stopped) when it cannot be recorded.
    bool announce(Step step, const std::string& from, const std::string& to, const std::string& name);
    void withdraw(Step step, const std::string& from, const std::string& to, const std::string& reason)
    {
        if (m_recorder != nullptr) {
            m_recorder->didFail(step, relative(from), to.empty() ? std::string() : relative(to), reason);
        }
    }
    // Announces the move of an item with its identity (`before`, read
    // now), so that an undo moves back only that item.
    bool announceMove(const std::string& from, const std::string& to, const std::string& name, std::optional<ItemIdentity>& before);
    // Records the move made, with the item's identity at `to` read right after.
    void noteMoved(const std::string& from, const std::string& to, bool isFolder, const std::optional<ItemIdentity>& before);
    bool moveEntry(const std::string& name, const std::string& from, const std::string& to, bool isFolder);
    // Merges the subfolder `from` into the folder `to`, then removes it.
    bool mergeSubfolder(const std::string& from, const std::string& to);

    // Empty when the caller passes no root; see `relative`.
    std::string m_root;
    FileSystemOps& m_fs;
    // `m_privileged` and `m_options` are references, so the calls and options passed in must
    // outlive the merge.
    const SourceFileRenamer::PrivilegedCalls& m_privileged;
    BatchRecorder* m_recorder;
    const SourceFileRenamer::MergeOptions& m_options;
    Outcome m_outcome;
};

bool FolderMerge::announce(Step step, const std::string& from, const std::string& to, const std::string& name)
{
    if (m_recorder == nullptr) {
        return true;
    }
    // An empty `to` is recorded as an empty string, not as a relative form of it.
    Status recorded = m_recorder->willDo(step, relative(from), to.empty() ? std::string() : relative(to));
    return recorded ? true : stop(Outcome::Stop::notRecorded, name, recorded.error(), from, to);
}

bool FolderMerge::merge(const std::string& sourceFolder, const std::string& targetFolder)
{
    std::vector<FileSystemOps::DirEntry> entries;
    // A source that cannot be listed stops the merge before anything is moved.
    if (const int error = m_fs.listDirectory(sourceFolder, entries); error != 0) {
        return stop(Outcome::Stop::unlisted, RenamePaths::lastComponent(sourceFolder), SourceFileRenamer::posixError(error),
            sourceFolder, targetFolder);
    }
    if (RenameChecks::isSameFolder(m_fs, sourceFolder, targetFolder)) {
        // One folder reached by two paths: merging it into itself would
        // remove its metadata files, its empty subfolders and the folder.
        TESS_LOG_ERROR(kCross + "moveRemainingContents: conflict" + kDash + RenamePaths::lastComponent(targetFolder)
            + " is the source folder itself");
        return stop(Outcome::Stop::conflict, RenamePaths::lastComponent(targetFolder), {}, sourceFolder, targetFolder);
    }
    for (const auto& entry : entries) {
        const std::string& name = entry.name;
        const std::string from = RenamePaths::join(sourceFolder, name);
        const std::string to = RenamePaths::join(targetFolder, name);
        // Items the caller wants left stay in the source; a subfolder holding them then cannot be
        // removed.
        if (m_options.leave && m_options.leave(from)) {
            continue;
        }
        const bool isFolder = entry.type == FileSystemOps::EntryType::directory;
        if (!RenameChecks::exists(m_fs, to)) {
            if (!moveEntry(name, from, to, isFolder)) {
                return false;
            }
            continue;
        }
        if (!isFolder && SourceFileRenamer::metadataFileNames().count(name)) {
            // Its result is ignored: a copy that cannot be removed simply stays in the source.
            m_fs.removeFile(from);  // the target keeps its own copy
            continue;
        }
        // A link to a folder at the target is not merged into; it ends as a conflict.
        if (isFolder && RenameChecks::isRealDirectory(m_fs, to)) {
            if (!mergeSubfolder(from, to)) {
                return false;
            }
            continue;
        }
        TESS_LOG_ERROR(kCross + "moveRemainingContents: conflict" + kDash + name + " exists in both source and target");
        return stop(Outcome::Stop::conflict, name, {}, from, to);
    }
    return true;
}

bool FolderMerge::mergeSubfolder(const std::string& from, const std::string& to)
{
    // The recursive merge may already have stopped with its own reason, which is kept.
    if (!merge(from, to)) {
        return false;
    }
    // With `keepEmptied`, emptied subfolders are listed for the caller to handle instead of being
    // removed here.
    if (m_options.keepEmptied) {
        m_outcome.emptied.push_back(from);
        return true;
    }
    if (!announce(Step::mergeRemoveFolder, from, {}, RenamePaths::lastComponent(from))) {
        return false;
    }
    // Emptied now; a failure shows when the outer folder is removed.
    if (const std::optional<std::string> stays = SourceFileRenamer::removeEmptiedFolder(from, m_fs, m_privileged.removeDirectory)) {
        withdraw(Step::mergeRemoveFolder, from, {}, *stays);
        // Only the first subfolder that stays is reported, with its reason; the merge goes on.
        if (m_outcome.unremovedSubfolder.empty()) {
            m_outcome.unremovedSubfolder = relative(from);
            m_outcome.unremovedReason = *stays;
        }
        return true;
    }
    // A change with no destination stands for the removed subfolder.
    m_outcome.changes.push_back({relative(from), {}, false});
    return true;
}

bool FolderMerge::announceMove(const std::string& from, const std::string& to, const std::string& name,
    std::optional<ItemIdentity>& before)
{
    struct stat status;
    ItemIdentity item;
    // The identity is read before the move; if it cannot be read, `before` stays empty and the
    // step is announced without it.
    if (m_fs.identify(from, status, item) == 0) {
        before = item;
    }
    if (m_recorder == nullptr || !before) {
        return announce(Step::mergeMove, from, to, name);
    }
    Status recorded = m_recorder->willMove(Step::mergeMove, relative(from), relative(to), *before);
    return recorded ? true : stop(Outcome::Stop::notRecorded, name, recorded.error(), from, to);
}

void FolderMerge::noteMoved(const std::string& from, const std::string& to, bool isFolder, const std::optional<ItemIdentity>& before)
{
    struct stat status;
    ItemIdentity item;
    std::optional<ItemIdentity> after;
    // The change is recorded even when the moved item cannot be identified, with `after` empty and
    // no `didMove` sent.
    if (m_fs.identify(to, status, item) == 0) {
        after = item;
        if (m_recorder != nullptr) {
            m_recorder->didMove(relative(to), item);
        }
    }
    m_outcome.changes.push_back({relative(from), relative(to), false, isFolder, before, after});
}

bool FolderMerge::moveEntry(const std::string& name, const std::string& from, const std::string& to, bool isFolder)
{
    std::optional<ItemIdentity> before;
    if (!announceMove(from, to, name, before)) {
        return false;
    }
    const Status moved = SourceFileRenamer::posixRename(from, to, m_fs);
    if (moved) {
        TESS_LOG_INFO("moveRemainingContents: moved " + name + " to target directory");
        noteMoved(from, to, isFolder, before);
        return true;
    }
    // The privileged rename is tried only for a permission error and only when one is set; any
    // other failure withdraws the step and stops.
    if (!m_privileged.rename || !SourceFileRenamer::isPermissionError(moved.error())) {
        TESS_LOG_ERROR(kCross + "moveRemainingContents: failed to move " + name + ": " + moved.error().message);
        withdraw(Step::mergeMove, from, to, moved.error().message);
        return stop(Outcome::Stop::moveFailed, name, moved.error(), from, to);
    }
    const auto reply = m_privileged.rename(from, to);
    // A failed reply still counts when the item is found to have moved.
    if (reply.success || RenameChecks::moveHappened(m_fs, from, to)) {
        noteMoved(from, to, isFolder, before);
        return true;
    }
    TESS_LOG_ERROR(kCross + "moveRemainingContents: privileged move failed for " + name + ": " + reply.message);
    withdraw(Step::mergeMove, from, to, reply.message);
    // Keeps the plain rename's error but with the privileged reply's message, and notes the
    // shortfall that reply reported.
    Error failure = moved.error();
    failure.message = reply.message;
    m_outcome.privileged = true;
    m_outcome.shortfall = SourceFileRenamer::privilegedShortfall(reply);
    return stop(Outcome::Stop::moveFailed, name, std::move(failure), from, to);
}

}  // namespace

SourceFileRenamer::MergeOutcome SourceFileRenamer::mergeFolder(const std::string& sourceFolder,
    const std::string& targetFolder, const std::string& root, FileSystemOps& fs, const PrivilegedCalls& privileged,
    BatchRecorder* recorder)
{
    // Default options: nothing is left behind and emptied subfolders are removed.
    return mergeFolder(sourceFolder, targetFolder, root, fs, privileged, recorder, MergeOptions {});
}

SourceFileRenamer::MergeOutcome SourceFileRenamer::mergeFolder(const std::string& sourceFolder,
    const std::string& targetFolder, const std::string& root, FileSystemOps& fs, const PrivilegedCalls& privileged,
    BatchRecorder* recorder, const MergeOptions& options)
{
    FolderMerge merge(root, fs, privileged, recorder, options);
    // The result of `merge` is carried by the outcome, so it is not read here.
    merge.merge(sourceFolder, targetFolder);
    return std::move(merge.outcome());
}

// Returns nothing when the folder is gone, otherwise the reason it stays; the privileged call is
// used only for a permission error, and a failed reply still counts when the folder no longer
// exists.
std::optional<std::string> SourceFileRenamer::removeEmptiedFolder(const std::string& folder, FileSystemOps& fs,
    const PrivilegedRemoveDirectory& privilegedRemoveDirectory)
{
    const int error = fs.removeDirectory(folder);
    if (error == 0) {
        return std::nullopt;
    }
    const Error posix = posixError(error);
    if (!privilegedRemoveDirectory || !isPermissionError(posix)) {
        return posix.message;
    }
    const auto reply = privilegedRemoveDirectory(folder);
    if (reply.success || !RenameChecks::exists(fs, folder)) {
        return std::nullopt;
    }
    TESS_LOG_ERROR(kCross + "moveRemainingContents: privileged removal failed for " + RenamePaths::lastComponent(folder) + ": " + reply.message);
    return reply.message;
}

bool SourceFileRenamer::moveRemainingContents(const std::string& sourceFolder, const std::string& targetFolder,
    FileSystemOps& fs, const PrivilegedRename& privilegedRename)
{
    // No root, so outcome paths stay absolute; no recorder, so nothing is announced; only the
    // privileged rename is given. The result is the outcome's own `ok()`.
    return mergeFolder(sourceFolder, targetFolder, {}, fs, PrivilegedCalls {privilegedRename, {}, {}, {}}, nullptr).ok();
}

}  // namespace tess
