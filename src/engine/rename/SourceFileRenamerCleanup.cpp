// Removal of folders that a batch left empty (or holding only metadata files).

#include "rename/SourceFileRenamer.h"

#include "log/AppLogger.h"
#include "rename/RenameChecks.h"
#include "rename/RenameLogText.h"
#include "rename/RenamePaths.h"

#include <algorithm>
#include <cerrno>

namespace tess {

namespace {

// One cleanup pass: the constructor fixes the root in two forms, `evaluate` is called for each
// subfolder, deepest first, then `evaluateStart` once for the start folder, and every call adds to
// the same `m_result`.
class CleanupRun {
public:
    // `m_root` loses its trailing slash so that `relative()` strips a clean prefix; `fs` and
    // `privilegedRemove` are held by reference and must outlive the run, and `recorder` may be
    // null.
    CleanupRun(const std::string& root, const std::string& resolvedRoot, FileSystemOps& fs,
        const SourceFileRenamer::PrivilegedRemove& privilegedRemove, BatchRecorder* recorder)
        : m_root(RenamePaths::withoutTrailingSlash(root))
        , m_resolvedRoot(resolvedRoot)
        , m_fs(fs)
        , m_privilegedRemove(privilegedRemove)
        , m_recorder(recorder)
    {
    }

    // The folder resolves inside the root and is not the root itself.
    bool isRemovable(const std::string& folder) const
    {
        // A folder whose real path cannot be read is not removable; comparing component lists
        // rather than raw strings makes any path that resolves to the root itself count as the
        // root.
        std::string resolved;
        return m_fs.realPath(folder, resolved) == 0 && RenamePaths::isWithin(m_resolvedRoot, resolved)
            && RenamePaths::components(resolved) != RenamePaths::components(m_resolvedRoot);
    }

    // Judges one subfolder: skipped unless it resolves inside the root, is a real directory and
    // holds nothing but metadata files; a failure to clear or remove it is counted.
    void evaluate(const std::string& folder);
    // Same as `evaluate` but for the start folder, checked with `isRemovable` first; a failure to
    // clear its metadata files is neither counted nor logged.
    void evaluateStart(const std::string& folder);
    SourceFileRenamer::CleanupResult& result() { return m_result; }

private:
    // `removedPrivileged` lets the log mark a folder that only the privileged call could remove.
    enum class Removal { removed,
        removedPrivileged,
        failed };
    // Removes an emptied folder, announced to the recorder first; on
    // failure the reason (or the privileged reply's message) in `failure`.
    Removal remove(const std::string& folder, std::string& failure);
    // A folder outside `m_root` is passed on as given, so the recorder then sees the full path.
    std::string relative(const std::string& folder) const
    {
        return RenamePaths::isWithin(m_root, folder) ? RenamePaths::relativeTo(m_root, folder) : folder;
    }

    std::string m_root;
    // The real path of the root; folders are judged by their own real paths against it, so a path
    // that reaches outside through a link is refused.
    std::string m_resolvedRoot;
    FileSystemOps& m_fs;
    const SourceFileRenamer::PrivilegedRemove& m_privilegedRemove;
    BatchRecorder* m_recorder;
    SourceFileRenamer::CleanupResult m_result;
};

// Order matters: the step is announced before `removeDirectory`, so nothing is removed that the
// recorder has not accepted, and it is withdrawn with `didFail` only after a failed attempt.
CleanupRun::Removal CleanupRun::remove(const std::string& folder, std::string& failure)
{
    using Step = BatchRecorder::Step;
    if (m_recorder != nullptr) {
        if (Status recorded = m_recorder->willDo(Step::removeFolder, relative(folder), {}); !recorded) {
            failure = recorded.error().message;  // unrecorded, the folder stays
            return Removal::failed;
        }
    }
    const int error = m_fs.removeDirectory(folder);
    if (error == 0) {
        return Removal::removed;
    }
    // Any plain failure, not only a permission error, falls through to the privileged call when
    // one is set; this message is kept unless the privileged reply replaces it.
    failure = SourceFileRenamer::posixError(error).message;
    if (m_privilegedRemove) {
        const auto reply = m_privilegedRemove(folder);
        // A failed reply still counts as removed when the folder is gone, e.g. a reply lost after
        // the removal took effect.
        if (reply.success || !RenameChecks::exists(m_fs, folder)) {
            return Removal::removedPrivileged;
        }
        failure = reply.message;
    }
    if (m_recorder != nullptr) {
        m_recorder->didFail(Step::removeFolder, relative(folder), {}, failure);
    }
    return Removal::failed;
}

void CleanupRun::evaluate(const std::string& folder)
{
    std::string resolved;
    // A folder that cannot be resolved, or that resolves outside the root, is skipped without
    // being counted as a failure.
    if (m_fs.realPath(folder, resolved) != 0 || !RenamePaths::isWithin(m_resolvedRoot, resolved)) {
        return;
    }
    if (!RenameChecks::isRealDirectory(m_fs, folder)) {
        return;  // gone, or a link: never followed
    }
    // `std::nullopt` means the folder could not be listed or holds real content; an empty vector
    // means it is truly empty.
    const auto names = SourceFileRenamer::metadataOnlyContents(folder, m_fs);
    if (!names) {
        TESS_LOG_DEBUG("Cleanup: skipping non-empty directory " + folder);
        return;
    }
    // Checked after the contents so that a folder resolving to the root is never stripped of its
    // metadata files.
    if (!isRemovable(folder)) {
        return;
    }
    if (!names->empty() && !SourceFileRenamer::removeMetadataFiles(*names, folder, m_fs, m_privilegedRemove)) {
        ++m_result.failureCount;
        TESS_LOG_ERROR(kCross + "Cleanup: could not clear metadata from " + folder + ", skipping");
        return;
    }
    std::string failure;
    // Both a plain and a privileged removal are reported as removed.
    if (const Removal removal = remove(folder, failure); removal != Removal::failed) {
        m_result.removedDirectories.push_back(folder);
        TESS_LOG_INFO("Cleanup: removed empty directory " + folder + (removal == Removal::removed ? "" : " (privileged)"));
        return;
    }
    ++m_result.failureCount;
    TESS_LOG_ERROR(kCross + "Cleanup: failed to remove directory " + folder + ": " + failure);
}

void CleanupRun::evaluateStart(const std::string& folder)
{
    // Never the root, never a link.
    if (!isRemovable(folder) || !RenameChecks::isRealDirectory(m_fs, folder)) {
        return;
    }
    const auto names = SourceFileRenamer::metadataOnlyContents(folder, m_fs);
    if (!names) {
        return;
    }
    if (!names->empty() && !SourceFileRenamer::removeMetadataFiles(*names, folder, m_fs, m_privilegedRemove)) {
        return;
    }
    std::string failure;
    if (const Removal removal = remove(folder, failure); removal != Removal::failed) {
        m_result.removedDirectories.push_back(folder);
        if (removal == Removal::removed) {
            TESS_LOG_INFO("Cleanup: removed root directory " + folder);
        }
        return;
    }
    ++m_result.failureCount;
    TESS_LOG_ERROR(kCross + "Cleanup: failed to remove root directory " + folder + ": " + failure);
}

}  // namespace

// Same as the overload below, with no recorder, so no step is announced or withdrawn.
SourceFileRenamer::CleanupResult SourceFileRenamer::cleanupEmptyDirectories(const std::string& startFolder,
    const std::string& root, FileSystemOps& fs, const PrivilegedRemove& privilegedRemove)
{
    return cleanupEmptyDirectories(startFolder, root, fs, privilegedRemove, nullptr);
}

SourceFileRenamer::CleanupResult SourceFileRenamer::cleanupEmptyDirectories(const std::string& startFolder,
    const std::string& root, FileSystemOps& fs, const PrivilegedRemove& privilegedRemove, BatchRecorder* recorder)
{
    // Without the trailing slash, `start` compares equal to the folders that `evaluateStart` and
    // the log see.
    const std::string start = RenamePaths::withoutTrailingSlash(startFolder);
    TESS_LOG_DEBUG("cleanupEmptyDirectories: starting under " + start);

    std::string resolvedRoot;
    std::string resolvedStart;
    // Nothing is done, and a default result is returned, unless both paths resolve and the start
    // lies inside the root.
    if (fs.realPath(RenamePaths::withoutTrailingSlash(root), resolvedRoot) != 0 || fs.realPath(start, resolvedStart) != 0
        || !RenamePaths::isWithin(resolvedRoot, resolvedStart)) {
        return {};
    }

    std::vector<std::string> folders;
    collectSubdirectories(start, folders, fs);
    // Deepest first, so a child is removed before its parent is judged and the parent can then be
    // empty; e.g. `x/a/b` (3 components) comes before `x/a` (2). The stable sort keeps the
    // collected order among equal depths.
    std::stable_sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
        return RenamePaths::components(a).size() > RenamePaths::components(b).size();
    });
    TESS_LOG_DEBUG("cleanupEmptyDirectories: evaluating " + std::to_string(folders.size()) + " subdirectories");

    CleanupRun run(root, resolvedRoot, fs, privilegedRemove, recorder);
    for (const auto& folder : folders) {
        run.evaluate(folder);
    }
    // The start folder is judged last, after everything below it.
    run.evaluateStart(start);

    auto& result = run.result();
    TESS_LOG_INFO("cleanupEmptyDirectories: removed " + std::to_string(result.removedDirectories.size()) + ", failed "
        + std::to_string(result.failureCount) + " of " + std::to_string(folders.size() + 1) + " directories evaluated");
    return std::move(result);
}

// `created` holds root-relative folders; each one removed is erased from it and its creation
// withdrawn in the recorder, and each one that stays for a reason is returned with that reason.
std::vector<SourceFileRenamer::FolderLeft> SourceFileRenamer::removeUnusedCreatedFolders(std::set<std::string>& created,
    const std::string& root, FileSystemOps& fs, const PrivilegedRemoveDirectory& privilegedRemoveDirectory,
    const std::function<bool(const std::string&)>& keep, BatchRecorder* recorder)
{
    std::vector<std::string> deepestFirst(created.begin(), created.end());
    std::stable_sort(deepestFirst.begin(), deepestFirst.end(), [](const std::string& a, const std::string& b) {
        // Depth by slash count: `a/b/c` (2 slashes) comes before `a/b` (1), so a made child goes
        // before its made parent.
        return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
    });
    std::vector<FolderLeft> left;
    for (const std::string& folder : deepestFirst) {
        const std::string full = RenamePaths::join(RenamePaths::withoutTrailingSlash(root), folder);
        std::vector<FileSystemOps::DirEntry> entries;
        // Only an empty real folder; one that cannot be listed is left to
        // rmdir, which refuses anything that is not empty.
        if ((keep && keep(folder)) || !RenameChecks::isRealDirectory(fs, full)
            || (fs.listDirectory(full, entries) == 0 && !entries.empty())) {
            continue;
        }
        const int error = fs.removeDirectory(full);
        std::string reason = error == 0 ? std::string() : posixError(error).message;
        // Either code means the folder is not empty; such a folder is skipped and not reported in
        // `left`.
        if (error == ENOTEMPTY || error == EEXIST) {
            continue;
        }
        // Unlike `CleanupRun::remove`, the privileged call is made only for a permission error.
        if (error != 0 && isPermissionError(posixError(error)) && privilegedRemoveDirectory) {
            const PrivilegedReply reply = privilegedRemoveDirectory(full);
            // A reply of failure (perhaps a time-out) counts only if the folder is still there.
            reason = reply.success || !RenameChecks::exists(fs, full) ? std::string() : reply.message;
        }
        if (!reason.empty()) {
            TESS_LOG_ERROR(kCross + "Rename: could not remove the empty folder it made — " + full + ": " + reason);
            left.push_back({folder, std::move(reason)});
            continue;
        }
        TESS_LOG_INFO("Rename: removed the folder it made for items that did not move into it: " + folder);
        // Erased only on success; a folder that stays remains in `created`.
        created.erase(folder);
        if (recorder != nullptr) {
            // Withdrawing the `createFolder` step tells the recorder the folder is gone; if that
            // cannot be recorded the folder is still gone, so it only warns.
            if (Status withdrawn = recorder->didFail(BatchRecorder::Step::createFolder, folder, {}, "Removed again: nothing moved into it");
                !withdrawn) {
                TESS_LOG_WARN("⚠️ Could not record that the folder " + folder + " was removed again: " + withdrawn.error().message);
            }
        }
    }
    return left;
}

// Names at most five folders with their reasons. For example, seven folders give "7 empty folders
// … : p1 (r1); …; p5 (r5) and 2 more"; no folders give an empty string.
std::string SourceFileRenamer::describeFoldersLeft(const std::vector<FolderLeft>& folders)
{
    if (folders.empty()) {
        return {};
    }
    constexpr std::size_t kNamed = 5;
    std::string text = std::to_string(folders.size()) + (folders.size() == 1 ? " empty folder" : " empty folders")
        + " the rename made could not be removed: ";
    for (std::size_t i = 0; i < folders.size() && i < kNamed; ++i) {
        text += (i ? "; " : "") + folders[i].folder + " (" + folders[i].reason + ")";
    }
    if (folders.size() > kNamed) {
        text += " and " + std::to_string(folders.size() - kNamed) + " more";
    }
    return text;
}

}  // namespace tess
