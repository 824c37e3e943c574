/*
 * Carries out one rename batch under a root folder. run() first reads which original folder each
 * final path stands in for, then moves every file, then moves folders deepest first, and finish()
 * settles what is left. The moves and folder creations shown here are announced to the optional
 * recorder before they are made, and withdraw() takes back a step that failed. After the first
 * recording failure, kept in m_recordFailure, later instructions fail through stopped() or
 * failUnrecorded(). Results build up in m_result; m_timedOut stores positions in its failed list.
 */
#include "rename/BatchRun.h"

#include "log/AppLogger.h"
#include "rename/RenameChecks.h"
#include "rename/RenameLogText.h"
#include "rename/RenamePaths.h"
#include "rename/RootGuard.h"

#include <algorithm>
#include <cerrno>

namespace tess {

namespace {

// Counts components by slashes: "a/b/c" gives 3, and an empty string gives 1. Used as depth, both
// to order folders and to pair a moved item's parent folders.
std::size_t pieceCount(const std::string& relative)
{
    return static_cast<std::size_t>(std::count(relative.begin(), relative.end(), '/')) + 1;
}

}  // namespace

// The trailing slash is dropped so that m_root compares equal to what parent() returns in the
// upward walks. m_standIns is built from m_root, which is declared and so initialised before it.
BatchRun::BatchRun(const std::string& root, const std::string& errorDomain, const SourceFileRenamer::PrivilegedCalls& privileged,
    FileSystemOps& fs, BatchRecorder* recorder)
    : m_root(RenamePaths::withoutTrailingSlash(root))
    , m_domain(errorDomain)
    , m_privileged(privileged)
    , m_fs(fs)
    , m_recorder(recorder)
    , m_standIns(m_root, fs, privileged.applyAttributes)
{
    // If the root cannot be resolved, containment checks compare against the unresolved root
    // instead of failing the batch.
    if (m_fs.realPath(m_root, m_resolvedRoot) != 0) {
        m_resolvedRoot = m_root;
    }
}

SourceFileRenamer::RenameBatchResult BatchRun::run(const std::vector<RenameInstruction>& instructions)
{
    // Holds pointers into the caller's vector, which must outlive the run; m_timedOut keeps such
    // pointers too.
    std::vector<const RenameInstruction*> folders;
    for (const auto& instruction : instructions) {
        if (instruction.isDirectory) {
            folders.push_back(&instruction);
        }
    }
    // Sources must be read before anything moves, because they record each folder's status at its
    // original place.
    noteFolderTargets(instructions);
    for (const auto& instruction : instructions) {
        if (!instruction.isDirectory) {
            processFile(instruction);
        }
    }
    // Deepest first, so that a child folder moves while its current path still exists: a/b/c (3)
    // runs before a/b (2). Because the sort is stable, folders of equal depth keep the caller's
    // order.
    std::stable_sort(folders.begin(), folders.end(), [](const RenameInstruction* a, const RenameInstruction* b) {
        return pieceCount(a->currentRelativePath) > pieceCount(b->currentRelativePath);
    });
    // Folders move from here on, so containment answers cached so far would go stale.
    startFolderPhase();
    for (const auto* folder : folders) {
        processFolder(*folder);
    }
    finish();
    return std::move(m_result);
}
const BatchRun::FolderSource* BatchRun::innerSourceFor(const std::string& folder)
{
    // Walks up from the folder's parent to the nearest ancestor that is a noted final path, never
    // testing the root itself. Example: root/docs 2/c with docs 2 sourced at root/docs maps to
    // root/docs/c.
    for (std::string above = RenamePaths::parent(folder); RenamePaths::isWithin(m_root, above) && above != m_root;
         above = RenamePaths::parent(above)) {
        const auto found = m_folderSources.find(above);
        if (found == m_folderSources.end()) {
            continue;
        }
        // The same place below the renamed folder's source.
        FolderSource inner {RenamePaths::join(found->second.path, RenamePaths::relativeTo(above, folder)), {}};
        // Only the nearest noted ancestor is tried. If its counterpart is missing or is not a
        // folder, the answer is none, without searching further up.
        if (m_fs.lstat(inner.path, inner.status) != 0 || !S_ISDIR(inner.status.st_mode)) {
            return nullptr;
        }
        // Cached so that the same answer comes back after the folder is made. Nodes of an
        // unordered_map do not move on rehash, so the returned pointer stays valid.
        return &m_innerFolderSources.insert_or_assign(folder, std::move(inner)).first->second;
    }
    return nullptr;
}

const BatchRun::FolderSource* BatchRun::standInSourceFor(const std::string& folder)
{
    // A batch with no noted sources skips both lookups and the upward walk.
    if (m_folderSources.empty()) {
        return nullptr;
    }
    if (const auto found = m_folderSources.find(folder); found != m_folderSources.end()) {
        return &found->second;
    }
    if (const auto inner = m_innerFolderSources.find(folder); inner != m_innerFolderSources.end()) {
        return &inner->second;
    }
    return innerSourceFor(folder);
}

bool BatchRun::announceFolder(const std::string& folder, const RenameInstruction& instruction)
{
    // The original's metadata goes to the recorder once per folder and ahead of its createFolder
    // step. A folder with no source is still marked, so it is not looked up again.
    if (m_recorder != nullptr && !m_recordFailure && m_ownersRecorded.count(folder) == 0) {
        if (const FolderSource* source = standInSourceFor(folder)) {
            const Status recorded
                = m_recorder->willReplaceFolder(ReplacedFolder::of(RenamePaths::relativeTo(m_root, source->path), source->status));
            // A failed record is kept, and this instruction fails without its step being
            // announced.
            if (!recorded) {
                m_recordFailure = recorded.error();
                failUnrecorded(instruction);
                return false;
            }
        }
        m_ownersRecorded.insert(folder);
    }
    return announce(BatchRecorder::Step::createFolder, RenamePaths::relativeTo(m_root, folder), {}, instruction);
}

bool BatchRun::announceMove(BatchRecorder::Step step, const RenameInstruction& instruction, const ItemIdentity& before)
{
    if (m_recorder == nullptr) {
        return true;
    }
    // Once recording has failed, the recorder is no longer called and the instruction fails at
    // once.
    if (!m_recordFailure) {
        const Status recorded = m_recorder->willMove(step, instruction.currentRelativePath, instruction.targetRelativePath, before);
        if (recorded) {
            return true;
        }
        m_recordFailure = recorded.error();
    }
    failUnrecorded(instruction);
    return false;
}

void BatchRun::noteMoved(const std::string& target)
{
    // An identity that cannot be read is pushed as nullopt, so that movedIdentities gets one entry
    // per move. The recorder hears only of identities that were read.
    struct stat status;
    ItemIdentity now;
    const bool read = m_fs.identify(RenamePaths::join(m_root, target), status, now) == 0;
    m_result.movedIdentities.push_back(read ? std::optional<ItemIdentity>(now) : std::nullopt);
    if (read && m_recorder != nullptr && !m_recordFailure) {
        m_recorder->didMove(target, now);
    }
}

bool BatchRun::announce(BatchRecorder::Step step, const std::string& from, const std::string& to,
    const RenameInstruction& instruction)
{
    if (m_recorder == nullptr) {
        return true;
    }
    if (!m_recordFailure) {
        if (Status recorded = m_recorder->willDo(step, from, to); recorded) {
            return true;
        } else {
            m_recordFailure = recorded.error();
        }
    }
    failUnrecorded(instruction);
    return false;
}

void BatchRun::failUnrecorded(const RenameInstruction& instruction)
{
    // A stop from RootGuard is reported as a stopped batch, not as a history that could not be
    // written.
    if (RootGuard::isStop(*m_recordFailure)) {
        fail(instruction, "Rename skipped: " + m_recordFailure->message + kDash + instruction.currentRelativePath,
            "Not renamed: " + m_recordFailure->message + ", and the batch stopped before this item.");
        return;
    }
    fail(instruction, "Rename skipped: the batch's history could not be written" + kDash + instruction.currentRelativePath + ": " + m_recordFailure->message,
        "Not renamed: the batch's history could not be written (" + m_recordFailure->message
            + "). The batch stopped here, so that every rename it made can be undone.");
}

void BatchRun::failMissing(const RenameInstruction& instruction, const std::string& logText, const std::string& message)
{
    // A list older than the folder can hold thousands of such items: the
    // log names the first, and finish() counts the rest in one line.
    if (m_result.missingSources++ == 0) {
        // The post-increment lets only the first missing source be logged. With 5 missing, one
        // line appears here and finish() adds "4 more".
        TESS_LOG_ERROR(kCross + logText);
    }
    m_result.failed.push_back({instruction.currentRelativePath, Error {m_domain, -1, message}});
}

void BatchRun::settleTimedOutMoves()
{
    // Latest first, so that the places in `failed` still hold.
    for (auto it = m_timedOut.rbegin(); it != m_timedOut.rend(); ++it) {
        // Points into the caller's vector, which is still alive during run().
        const RenameInstruction& instruction = *it->instruction;
        // The disk decides: a move that did not happen stays in failed.
        if (!RenameChecks::moveHappened(m_fs, RenamePaths::join(m_root, instruction.currentRelativePath),
                RenamePaths::join(m_root, instruction.targetRelativePath))) {
            continue;
        }
        TESS_LOG_INFO("Rename: " + instruction.currentRelativePath + kArrow + instruction.targetRelativePath
            + " was made by the privileged helper after its answer timed out");
        if (m_recorder != nullptr && !m_recordFailure) {
            const auto step = instruction.isDirectory ? BatchRecorder::Step::moveFolder : BatchRecorder::Step::moveFile;
            // The move is recorded after the fact. A recording failure here stops the later
            // instructions, but this move still counts as done.
            if (Status recorded = m_recorder->willMove(step, instruction.currentRelativePath, instruction.targetRelativePath, it->before); !recorded) {
                m_recordFailure = recorded.error();
            }
        }
        // Going from the latest entry back keeps the stored indices valid, because each erase
        // shifts only later entries. With failures at 2 and 5, 5 goes first and 2 still points at
        // its own entry.
        m_result.failed.erase(m_result.failed.begin() + static_cast<std::ptrdiff_t>(it->failure));
        m_result.renamed.push_back({instruction.currentRelativePath, instruction.targetRelativePath});
        m_result.renamedIdentities.push_back(it->before);
        noteMoved(instruction.targetRelativePath);
        if (instruction.isDirectory) {
            // Folder moves are logged so that finish() can name each failure where the batch left
            // its item.
            m_moves.record(instruction.currentRelativePath, instruction.targetRelativePath);
        }
    }
}

void BatchRun::finish()
{
    // No merge can fail any more: what the merges emptied goes.
    removePendingWithin(m_root);
    // The disk decides what a time-out did, before anything below reads
    // what the batch moved.
    settleTimedOutMoves();
    // A folder made for items that then could not move in would read, in
    // the next scan, as a folder in the way of the names proposed again.
    if (!m_result.createdDirectories.empty()) {
        // Whether a created folder stands in for a removed one is asked of m_standIns. The
        // recorder is passed only while recording still works.
        m_result.emptyFoldersLeft = SourceFileRenamer::removeUnusedCreatedFolders(
            m_result.createdDirectories, m_root, m_fs,
            m_privileged.removeDirectory,
            [this](const std::string& folder) { return m_standIns.replacesRemoved(RenamePaths::join(m_root, folder)); },
            m_recordFailure ? nullptr : m_recorder);
    }
    if (!m_moves.empty()) {
        // Each failure is renamed to where the logged moves left it, and its old path is kept in
        // plannedPath.
        for (SourceFileRenamer::FailedItem& failure : m_result.failed) {
            if (std::string now = m_moves.whereNow(failure.path); now != failure.path) {
                failure.plannedPath = std::exchange(failure.path, std::move(now));
            }
        }
    }
    m_standIns.finishAll();
    m_result.foldersNotKept = m_standIns.notKept();
    m_result.replacedFolders = m_standIns.replaced();
    // One is subtracted because failMissing already logged the first.
    if (m_result.missingSources > 1) {
        TESS_LOG_ERROR(kCross + "Rename skipped: source missing for " + std::to_string(m_result.missingSources - 1)
            + " more items (not logged one by one); the folder changed since it was scanned");
    }
}

void BatchRun::withdraw(BatchRecorder::Step step, const std::string& from, const std::string& to, const std::string& error)
{
    // Nothing is withdrawn once recording has failed. A failure of the withdrawal itself stops the
    // batch the same way.
    if (m_recorder != nullptr && !m_recordFailure) {
        if (Status recorded = m_recorder->didFail(step, from, to, error); !recorded) {
            m_recordFailure = recorded.error();
        }
    }
}

void BatchRun::failUnreadable(const RenameInstruction& instruction, const std::string& source, const std::string& target,
    int error)
{
    const Error posix = SourceFileRenamer::posixError(error);
    // A permission error gets a diagnosis of the source and target. Any other error gets only its
    // text.
    const std::string detail = SourceFileRenamer::isPermissionError(posix)
        ? "Permission denied. " + SourceFileRenamer::diagnosePermissionFailure(source, target, m_fs)
        : "Rename failed: " + posix.message + ". The item could not be read.";
    fail(instruction, "Rename skipped: cannot read source" + kDash + instruction.currentRelativePath + ": " + posix.message, detail);
}

bool BatchRun::noteFolderTarget(const std::string& current, const std::string& target)
{
    // Both sides are stored as absolute paths. emplace keeps the first source noted for a target,
    // which is why noteFolderTargets notes renamed folders first.
    FolderSource source {RenamePaths::join(m_root, current), {}};
    if (m_fs.lstat(source.path, source.status) != 0 || !S_ISDIR(source.status.st_mode)) {
        return false;
    }
    m_folderSources.emplace(RenamePaths::join(m_root, target), std::move(source));
    return true;
}

void BatchRun::noteFolderTargets(const std::vector<RenameInstruction>& instructions)
{
    // Items that do not move, or whose paths are invalid, give no folder sources.
    const auto movable = [](const RenameInstruction& instruction) {
        return instruction.currentRelativePath != instruction.targetRelativePath
            && RenamePaths::isValidRelative(instruction.currentRelativePath)
            && RenamePaths::isValidRelative(instruction.targetRelativePath);
    };
    // The renamed folders first: theirs is the status a stand-in takes.
    for (const RenameInstruction& instruction : instructions) {
        if (instruction.isDirectory && movable(instruction)) {
            noteFolderTarget(instruction.currentRelativePath, instruction.targetRelativePath);
        }
    }
    for (const RenameInstruction& instruction : instructions) {
        // Only moves of the same depth pair their parent folders level by level. Example:
        // a/b/x.txt -> a/c/x.txt pairs a/c with a/b, then stops at a, where the two paths meet.
        if (!movable(instruction) || pieceCount(instruction.currentRelativePath) != pieceCount(instruction.targetRelativePath)) {
            continue;  // a flattened item's folders do not match its old ones
        }
        std::string current = RenamePaths::parent(instruction.currentRelativePath);
        std::string target = RenamePaths::parent(instruction.targetRelativePath);
        while (!target.empty() && current != target) {
            // A target that is already noted is skipped, but the walk goes on. A current path that
            // is not a folder ends the walk.
            if (m_folderSources.count(RenamePaths::join(m_root, target)) == 0 && !noteFolderTarget(current, target)) {
                break;
            }
            current = RenamePaths::parent(current);
            target = RenamePaths::parent(target);
        }
    }
}

void BatchRun::adoptFolderMetadata(const std::string& folder)
{
    // A folder already registered keeps the metadata it took first.
    if (m_standIns.contains(folder)) {
        return;
    }
    if (const FolderSource* source = standInSourceFor(folder)) {
        m_standIns.made(folder, source->path, source->status);
    }
}

void BatchRun::fail(const RenameInstruction& instruction, const std::string& logText, const std::string& message)
{
    TESS_LOG_ERROR(kCross + logText);
    m_result.failed.push_back({instruction.currentRelativePath, Error {m_domain, -1, message}});
}

bool BatchRun::resolvesInsideRoot(const std::string& path)
{
    // The nearest existing folder at or above `path` must resolve inside the
    // root: no link on the way may lead elsewhere.
    std::string folder = path;
    for (;;) {
        // Example: with root/a present and root/a/b/c absent, the answer for root/a/b/c is the one
        // for root/a.
        if (auto known = m_resolvedFolders.find(folder); known != m_resolvedFolders.end()) {
            return known->second;
        }
        std::string resolved;
        const int error = m_fs.realPath(folder, resolved);
        if (error == 0) {
            const bool inside = RenamePaths::isWithin(m_resolvedRoot, resolved);
            // Cached only during the file phase; in the folder phase every call resolves afresh.
            if (m_cacheResolvedFolders) {
                m_resolvedFolders.emplace(folder, inside);
            }
            return inside;
        }
        // Walk up only past what truly is not there: a dangling link (or
        // anything else that cannot be resolved) may lead anywhere.
        struct stat status;
        // Reaching the root, or leaving it, without a folder that resolves answers false.
        if (error != ENOENT || m_fs.lstat(folder, status) != ENOENT || !RenamePaths::isWithin(m_root, folder)
            || folder == m_root) {
            return false;
        }
        folder = RenamePaths::parent(folder);
    }
}

bool BatchRun::checkPaths(const RenameInstruction& instruction)
{
    // Only the parents must resolve inside the root; the items themselves are checked later, when
    // they are identified.
    const bool valid = RenamePaths::isValidRelative(instruction.currentRelativePath)
        && RenamePaths::isValidRelative(instruction.targetRelativePath)
        && resolvesInsideRoot(RenamePaths::parent(RenamePaths::join(m_root, instruction.currentRelativePath)))
        && resolvesInsideRoot(RenamePaths::parent(RenamePaths::join(m_root, instruction.targetRelativePath)));
    if (!valid) {
        fail(instruction,
            "Rename skipped: invalid path" + kDash + instruction.currentRelativePath + kArrow + instruction.targetRelativePath,
            "The planned path is invalid or leads outside the scanned folder.");
    }
    return valid;
}

bool BatchRun::ensureParent(const std::string& target, const RenameInstruction& instruction)
{
    // Creates the target's missing ancestors inside the root, announcing each before it is made.
    // When one cannot be made, it falls back to the privileged helper, if there is one.
    const std::string parent = RenamePaths::parent(target);
    if (RenameChecks::exists(m_fs, parent)) {
        return true;
    }

    // Missing folders from the parent upwards, deepest first.
    std::vector<std::string> missing;
    // Stops at the root, at a folder that exists, or on leaving the root, so the root is never in
    // missing.
    for (std::string folder = parent; folder != m_root && RenamePaths::isWithin(m_root, folder)
         && !RenameChecks::exists(m_fs, folder);
         folder = RenamePaths::parent(folder)) {
        missing.push_back(folder);
    }

    // Create them shallowest first; remember only what really was created.
    using Step = BatchRecorder::Step;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const std::string relative = RenamePaths::relativeTo(m_root, *it);
        // Each folder is announced before makeDirectory, as the recorder requires.
        if (!announceFolder(*it, instruction)) {
            return false;
        }
        // The process umask narrows 0777.
        const int error = m_fs.makeDirectory(*it, 0777);
        if (error == 0) {
            m_result.createdDirectories.insert(relative);
            adoptFolderMetadata(*it);
            continue;
        }
        // Every failed creation is withdrawn, including the EEXIST race below, since this batch
        // did not make that folder.
        withdraw(Step::createFolder, relative, {}, SourceFileRenamer::posixError(error).message);
        if (error == EEXIST && RenameChecks::isRealDirectory(m_fs, *it)) {
            continue;  // made by someone else meanwhile
        }

        // The failure names the target's parent, whichever folder on the way
        // to it could not be made.
        const std::string description = SourceFileRenamer::posixError(error).message;
        if (!m_privileged.createDirectory) {
            fail(instruction,
                "Rename failed: could not create parent directory" + kDash + parent + ": " + description,
                "Cannot create parent folder " + RenamePaths::lastComponent(parent)
                    + ". Check folder permissions and available disk space, then retry. (" + description + ")");
            return false;
        }
        // From the folder that failed down to the parent, each is announced again before the
        // helper is asked, because the failed one's step was just withdrawn.
        for (auto rest = it; rest != missing.rend(); ++rest) {
            if (!announceFolder(*rest, instruction)) {
                return false;
            }
        }
        // Only the deepest folder is passed; which folders of the chain exist afterwards is read
        // back from disk.
        const auto reply = m_privileged.createDirectory(parent);
        // Whatever now exists of the missing chain was created for this batch.
        for (auto rest = it; rest != missing.rend(); ++rest) {
            if (!RenameChecks::exists(m_fs, *rest)) {
                withdraw(Step::createFolder, RenamePaths::relativeTo(m_root, *rest), {}, reply.message);
            } else {
                m_result.createdDirectories.insert(RenamePaths::relativeTo(m_root, *rest));
                // The helper made it: the metadata is given from here, as far
                // as this process may.
                if (RenameChecks::isRealDirectory(m_fs, *rest)) {
                    adoptFolderMetadata(*rest);
                }
            }
        }
        // A reply of failure (perhaps a time-out) counts only if the folder is missing.
        if (reply.success || RenameChecks::isRealDirectory(m_fs, parent)) {
            return true;
        }
        // A non-empty shortfall replaces the general advice about a writable, non-full volume.
        const std::string shortfall = SourceFileRenamer::privilegedShortfall(reply);
        fail(instruction,
            "Rename failed: could not create parent directory (privileged)" + kDash + parent + ": " + reply.message,
            "Cannot create parent folder " + RenamePaths::lastComponent(parent)
                + (shortfall.empty() ? ". Check that the volume is writable and not full, then retry. (" : ": " + shortfall + ". (")
                + reply.message + ")");
        return false;
    }
    // Reached when every missing folder was made, or already existed as a real folder after
    // EEXIST.
    return true;
}

void BatchRun::rename(const RenameInstruction& instruction, const std::string& source, const std::string& target,
    const ItemIdentity& before)
{
    // The order is parent folders, then the move's announcement, then the move. A failure at
    // either of the first two has already recorded the instruction as failed.
    if (!ensureParent(target, instruction)) {
        return;
    }
    const auto step = instruction.isDirectory ? BatchRecorder::Step::moveFolder : BatchRecorder::Step::moveFile;
    if (!announceMove(step, instruction, before)) {
        return;
    }
    bool timedOut = false;
    SourceFileRenamer::PrivilegedRename privilegedRename;
    if (m_privileged.rename) {
        // The wrapper reports whether the helper timed out. It captures a local by reference, so
        // it must not outlive this call.
        privilegedRename = [this, &timedOut](const std::string& from, const std::string& to) {
            SourceFileRenamer::PrivilegedReply reply = m_privileged.rename(from, to);
            timedOut = reply.timedOut;
            return reply;
        };
    }
    const Status moved = SourceFileRenamer::moveItem(source, target, privilegedRename, m_domain, m_fs);
    if (!moved) {
        withdraw(step, instruction.currentRelativePath, instruction.targetRelativePath, moved.error().message);
        if (timedOut) {
            // The failure's index is its position before the push below. settleTimedOutMoves
            // checks the disk later and may turn it into a success.
            m_timedOut.push_back({&instruction, m_result.failed.size(), before});
        }
        m_result.failed.push_back({instruction.currentRelativePath, moved.error()});
        return;
    }
    // renamed, renamedIdentities and movedIdentities (through noteMoved) grow together, one entry
    // each per successful move.
    m_result.renamed.push_back({instruction.currentRelativePath, instruction.targetRelativePath});
    m_result.renamedIdentities.push_back(before);
    noteMoved(instruction.targetRelativePath);
    if (instruction.isDirectory) {
        m_moves.record(instruction.currentRelativePath, instruction.targetRelativePath);
    }
}

void BatchRun::processFile(const RenameInstruction& instruction)
{
    if (stopped(instruction) || !checkPaths(instruction)) {
        return;
    }
    const std::string source = RenamePaths::join(m_root, instruction.currentRelativePath);
    const std::string target = RenamePaths::join(m_root, instruction.targetRelativePath);
    struct stat sourceStatus;
    ItemIdentity sourceIdentity;
    if (const int error = m_fs.identify(source, sourceStatus, sourceIdentity); error != 0) {
        // ENOENT or ENOTDIR means the source is gone, perhaps because a folder above it became a
        // file. Any other error means it may exist but cannot be read.
        if (error != ENOENT && error != ENOTDIR) {
            failUnreadable(instruction, source, target, error);
            return;
        }
        failMissing(instruction, "Rename skipped: source file missing" + kDash + instruction.currentRelativePath,
            "Source file not found at expected location.");
        return;
    }
    if (!S_ISREG(sourceStatus.st_mode)) {
        m_resolvedFolders.clear();  // a folder or a link moves: what was resolved through it is stale
    }
    // A target that isSameItem judges to be the source itself does not block the move.
    if (RenameChecks::exists(m_fs, target) && !RenameChecks::isSameItem(m_fs, source, target)) {
        fail(instruction,
            "Rename failed: target file already exists" + kDash + instruction.currentRelativePath + kArrow + instruction.targetRelativePath,
            "Target file already exists at " + instruction.targetRelativePath + ". Delete or rename the existing file, then retry.");
        return;
    }
    rename(instruction, source, target, sourceIdentity);
}

void BatchRun::processFolder(const RenameInstruction& instruction)
{
    if (stopped(instruction) || !checkPaths(instruction)) {
        return;
    }
    const std::string source = RenamePaths::join(m_root, instruction.currentRelativePath);
    const std::string target = RenamePaths::join(m_root, instruction.targetRelativePath);
    struct stat sourceStatus;
    ItemIdentity sourceIdentity;
    const int sourceError = m_fs.identify(source, sourceStatus, sourceIdentity);
    if (sourceError != 0 && sourceError != ENOENT && sourceError != ENOTDIR) {
        failUnreadable(instruction, source, target, sourceError);
        return;
    }
    // A source that exists but is not a directory counts as missing, not as unreadable.
    if (sourceError != 0 || !S_ISDIR(sourceStatus.st_mode)) {
        failMissing(instruction, "Rename skipped: source directory missing" + kDash + instruction.currentRelativePath,
            "Source directory not found at expected location.");
        return;
    }
    // No target, or a target that is the source itself, makes this a plain move.
    if (!RenameChecks::exists(m_fs, target) || RenameChecks::isSameItem(m_fs, source, target)) {
        // What merges emptied inside it goes before it moves.
        removePendingWithin(source);
        rename(instruction, source, target, sourceIdentity);
        return;
    }
    if (!RenameChecks::isRealDirectory(m_fs, target)) {
        // A file or a link is in the way: never merge into it.
        fail(instruction,
            "Rename failed: target file already exists" + kDash + instruction.currentRelativePath + kArrow + instruction.targetRelativePath,
            "Target file already exists at " + instruction.targetRelativePath + ". Delete or rename the existing file, then retry.");
        return;
    }
    // A real folder already stands at the target, so the source's contents are merged into it.
    merge(instruction, source, target);
}

}  // namespace tess
