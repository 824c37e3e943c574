#include "rename/SourceFileRenamer.h"

#include "log/AppLogger.h"
#include "rename/FolderMergeRollback.h"
#include "rename/MoveLog.h"
#include "rename/RelabellingRecorder.h"
#include "rename/RenameChecks.h"
#include "rename/RenamePaths.h"
#include "rename/StandInFolders.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <unistd.h>
#include <unordered_map>

namespace tess {

namespace {

const std::string kCross = "❌ ";
const std::string kArrow = " → ";
const std::string kDash = " — ";

// A merge into a folder the batch made: a subfolder the merge empties there
// is told apart, as the batch's history leaves it out.
BatchRecorder::Step asIntoCreatedFolder(BatchRecorder::Step step)
{
    return step == BatchRecorder::Step::mergeRemoveFolder ? BatchRecorder::Step::mergeRemoveFolderIntoCreated : step;
}

std::size_t pieceCount(const std::string& relative)
{
    return static_cast<std::size_t>(std::count(relative.begin(), relative.end(), '/')) + 1;
}

// The state of one batch.
class BatchRun {
public:
    BatchRun(const std::string& root, const std::string& errorDomain, const SourceFileRenamer::PrivilegedCalls& privileged,
        FileSystemOps& fs, BatchRecorder* recorder)
        : m_root(RenamePaths::withoutTrailingSlash(root))
        , m_domain(errorDomain)
        , m_privileged(privileged)
        , m_fs(fs)
        , m_recorder(recorder)
        , m_standIns(m_root, fs, privileged.applyAttributes)
    {
        if (m_fs.realPath(m_root, m_resolvedRoot) != 0) {
            m_resolvedRoot = m_root;
        }
    }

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
    SourceFileRenamer::RenameBatchResult& result() { return m_result; }

private:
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
    // After the history could not be written, every instruction fails unseen.
    bool stopped(const RenameInstruction& instruction)
    {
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

const BatchRun::FolderSource* BatchRun::innerSourceFor(const std::string& folder)
{
    for (std::string above = RenamePaths::parent(folder); RenamePaths::isWithin(m_root, above) && above != m_root;
         above = RenamePaths::parent(above)) {
        const auto found = m_folderSources.find(above);
        if (found == m_folderSources.end()) {
            continue;
        }
        // The same place below the renamed folder's source.
        FolderSource inner {RenamePaths::join(found->second.path, RenamePaths::relativeTo(above, folder)), {}};
        if (m_fs.lstat(inner.path, inner.status) != 0 || !S_ISDIR(inner.status.st_mode)) {
            return nullptr;
        }
        return &m_innerFolderSources.insert_or_assign(folder, std::move(inner)).first->second;
    }
    return nullptr;
}

const BatchRun::FolderSource* BatchRun::standInSourceFor(const std::string& folder)
{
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
    if (m_recorder != nullptr && !m_recordFailure && m_ownersRecorded.count(folder) == 0) {
        if (const FolderSource* source = standInSourceFor(folder)) {
            const Status recorded
                = m_recorder->willReplaceFolder(ReplacedFolder::of(RenamePaths::relativeTo(m_root, source->path), source->status));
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
    fail(instruction, "Rename skipped: the batch's history could not be written" + kDash + instruction.currentRelativePath + ": " + m_recordFailure->message,
        "Not renamed: the batch's history could not be written (" + m_recordFailure->message
            + "). The batch stopped here, so that every rename it made can be undone.");
}

void BatchRun::failMissing(const RenameInstruction& instruction, const std::string& logText, const std::string& message)
{
    // A list older than the folder can hold thousands of such items: the
    // log names the first, and finish() counts the rest in one line.
    if (m_result.missingSources++ == 0) {
        TESS_LOG_ERROR(kCross + logText);
    }
    m_result.failed.push_back({instruction.currentRelativePath, Error {m_domain, -1, message}});
}

void BatchRun::settleTimedOutMoves()
{
    // Latest first, so that the places in `failed` still hold.
    for (auto it = m_timedOut.rbegin(); it != m_timedOut.rend(); ++it) {
        const RenameInstruction& instruction = *it->instruction;
        if (!RenameChecks::moveHappened(m_fs, RenamePaths::join(m_root, instruction.currentRelativePath),
                RenamePaths::join(m_root, instruction.targetRelativePath))) {
            continue;
        }
        TESS_LOG_INFO("Rename: " + instruction.currentRelativePath + kArrow + instruction.targetRelativePath
            + " was made by the privileged helper after its answer timed out");
        if (m_recorder != nullptr && !m_recordFailure) {
            const auto step = instruction.isDirectory ? BatchRecorder::Step::moveFolder : BatchRecorder::Step::moveFile;
            if (Status recorded = m_recorder->willMove(step, instruction.currentRelativePath, instruction.targetRelativePath, it->before); !recorded) {
                m_recordFailure = recorded.error();
            }
        }
        m_result.failed.erase(m_result.failed.begin() + static_cast<std::ptrdiff_t>(it->failure));
        m_result.renamed.push_back({instruction.currentRelativePath, instruction.targetRelativePath});
        m_result.renamedIdentities.push_back(it->before);
        noteMoved(instruction.targetRelativePath);
        if (instruction.isDirectory) {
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
        m_result.emptyFoldersLeft = SourceFileRenamer::removeUnusedCreatedFolders(
            m_result.createdDirectories, m_root, m_fs,
            m_privileged.removeDirectory,
            [this](const std::string& folder) { return m_standIns.replacesRemoved(RenamePaths::join(m_root, folder)); },
            m_recordFailure ? nullptr : m_recorder);
    }
    if (!m_moves.empty()) {
        for (SourceFileRenamer::FailedItem& failure : m_result.failed) {
            if (std::string now = m_moves.whereNow(failure.path); now != failure.path) {
                failure.plannedPath = std::exchange(failure.path, std::move(now));
            }
        }
    }
    m_standIns.finishAll();
    m_result.foldersNotKept = m_standIns.notKept();
    m_result.replacedFolders = m_standIns.replaced();
    if (m_result.missingSources > 1) {
        TESS_LOG_ERROR(kCross + "Rename skipped: source missing for " + std::to_string(m_result.missingSources - 1)
            + " more items (not logged one by one); the folder changed since it was scanned");
    }
}

void BatchRun::withdraw(BatchRecorder::Step step, const std::string& from, const std::string& to, const std::string& error)
{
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
    const std::string detail = SourceFileRenamer::isPermissionError(posix)
        ? "Permission denied. " + SourceFileRenamer::diagnosePermissionFailure(source, target, m_fs)
        : "Rename failed: " + posix.message + ". The item could not be read.";
    fail(instruction, "Rename skipped: cannot read source" + kDash + instruction.currentRelativePath + ": " + posix.message, detail);
}

bool BatchRun::noteFolderTarget(const std::string& current, const std::string& target)
{
    FolderSource source {RenamePaths::join(m_root, current), {}};
    if (m_fs.lstat(source.path, source.status) != 0 || !S_ISDIR(source.status.st_mode)) {
        return false;
    }
    m_folderSources.emplace(RenamePaths::join(m_root, target), std::move(source));
    return true;
}

void BatchRun::noteFolderTargets(const std::vector<RenameInstruction>& instructions)
{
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
        if (!movable(instruction) || pieceCount(instruction.currentRelativePath) != pieceCount(instruction.targetRelativePath)) {
            continue;  // a flattened item's folders do not match its old ones
        }
        std::string current = RenamePaths::parent(instruction.currentRelativePath);
        std::string target = RenamePaths::parent(instruction.targetRelativePath);
        while (!target.empty() && current != target) {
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
        if (auto known = m_resolvedFolders.find(folder); known != m_resolvedFolders.end()) {
            return known->second;
        }
        std::string resolved;
        const int error = m_fs.realPath(folder, resolved);
        if (error == 0) {
            const bool inside = RenamePaths::isWithin(m_resolvedRoot, resolved);
            if (m_cacheResolvedFolders) {
                m_resolvedFolders.emplace(folder, inside);
            }
            return inside;
        }
        // Walk up only past what truly is not there: a dangling link (or
        // anything else that cannot be resolved) may lead anywhere.
        struct stat status;
        if (error != ENOENT || m_fs.lstat(folder, status) != ENOENT || !RenamePaths::isWithin(m_root, folder)
            || folder == m_root) {
            return false;
        }
        folder = RenamePaths::parent(folder);
    }
}

bool BatchRun::checkPaths(const RenameInstruction& instruction)
{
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
    const std::string parent = RenamePaths::parent(target);
    if (RenameChecks::exists(m_fs, parent)) {
        return true;
    }

    // Missing folders from the parent upwards, deepest first.
    std::vector<std::string> missing;
    for (std::string folder = parent; folder != m_root && RenamePaths::isWithin(m_root, folder)
         && !RenameChecks::exists(m_fs, folder);
         folder = RenamePaths::parent(folder)) {
        missing.push_back(folder);
    }

    // Create them shallowest first; remember only what really was created.
    using Step = BatchRecorder::Step;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const std::string relative = RenamePaths::relativeTo(m_root, *it);
        if (!announceFolder(*it, instruction)) {
            return false;
        }
        const int error = m_fs.makeDirectory(*it, 0777);
        if (error == 0) {
            m_result.createdDirectories.insert(relative);
            adoptFolderMetadata(*it);
            continue;
        }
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
        for (auto rest = it; rest != missing.rend(); ++rest) {
            if (!announceFolder(*rest, instruction)) {
                return false;
            }
        }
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
        const std::string shortfall = SourceFileRenamer::privilegedShortfall(reply);
        fail(instruction,
            "Rename failed: could not create parent directory (privileged)" + kDash + parent + ": " + reply.message,
            "Cannot create parent folder " + RenamePaths::lastComponent(parent)
                + (shortfall.empty() ? ". Check that the volume is writable and not full, then retry. (" : ": " + shortfall + ". (")
                + reply.message + ")");
        return false;
    }
    return true;
}

void BatchRun::rename(const RenameInstruction& instruction, const std::string& source, const std::string& target,
    const ItemIdentity& before)
{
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
            m_timedOut.push_back({&instruction, m_result.failed.size(), before});
        }
        m_result.failed.push_back({instruction.currentRelativePath, moved.error()});
        return;
    }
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
    if (sourceError != 0 || !S_ISDIR(sourceStatus.st_mode)) {
        failMissing(instruction, "Rename skipped: source directory missing" + kDash + instruction.currentRelativePath,
            "Source directory not found at expected location.");
        return;
    }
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
    merge(instruction, source, target);
}

void BatchRun::merge(const RenameInstruction& instruction, const std::string& source, const std::string& target)
{
    if (m_recorder != nullptr) {
        m_recorder->checkpoint();
    }
    const bool intoCreatedFolder = m_result.createdDirectories.count(instruction.targetRelativePath) != 0;
    std::optional<RelabellingRecorder> intoCreated;
    if (intoCreatedFolder && m_recorder != nullptr) {
        intoCreated.emplace(*m_recorder, &asIntoCreatedFolder);
    }
    SourceFileRenamer::MergeOptions options;
    // A merge into a folder this batch made removes nothing yet: should it
    // fail, everything the batch moved there goes back.
    options.keepEmptied = intoCreatedFolder;
    if (!m_pending.empty()) {
        options.leave = [this](const std::string& path) { return m_pending.count(path) != 0; };
    }
    SourceFileRenamer::MergeOutcome outcome = SourceFileRenamer::mergeFolder(
        source, target, m_root, m_fs, m_privileged, intoCreated ? &*intoCreated : m_recorder, options);
    for (std::string& emptied : outcome.emptied) {
        m_pending.emplace(std::move(emptied), PendingRemoval {nullptr, {}, m_pendingSequence++});
    }
    for (SourceFileRenamer::MergedItem change : outcome.changes) {
        change.intoCreatedFolder = intoCreatedFolder;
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
    if (!outcome.ok()) {
        failMerge(instruction, source, target, outcome);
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
    if (intoCreatedFolder) {
        m_pending.emplace(source, PendingRemoval {&instruction, leftovers, m_pendingSequence++});
        return;
    }
    removePendingWithin(source);
    if (removeMergedSource(instruction, source, target, leftovers)) {
        m_result.mergedDirectories.push_back(instruction.currentRelativePath);
        m_standIns.originalRemoved(source);
    }
}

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
    for (auto& [path, pending] : takePendingWithin(folder)) {
        if (pending.instruction == nullptr) {
            removeEmptiedSubfolder(path);
            continue;
        }
        MergeLeftovers& leftovers = pending.leftovers;
        for (const auto& [subfolder, reason] : m_unremovedSubfolders) {
            if (leftovers.subfolder.empty() && RenamePaths::isWithin(path, subfolder)) {
                leftovers.subfolder = RenamePaths::relativeTo(m_root, subfolder);
                leftovers.reason = reason;
            }
        }
        const RenameInstruction& instruction = *pending.instruction;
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
        if (Status recorded = m_recorder->willDo(Step::mergeRemoveFolderIntoCreated, relative, {}); !recorded) {
            m_recordFailure = recorded.error();
        }
    }
    if (m_recordFailure) {
        return;  // nothing further is touched
    }
    if (std::optional<std::string> stays = SourceFileRenamer::removeEmptiedFolder(path, m_fs, m_privileged.removeDirectory)) {
        withdraw(Step::mergeRemoveFolderIntoCreated, relative, {}, *stays);
        m_unremovedSubfolders.emplace_back(path, std::move(*stays));
        return;
    }
    m_result.mergedItems.push_back({relative, {}, true, false});
    m_standIns.originalRemoved(path);
}

void BatchRun::rollBack(const RenameInstruction& instruction, const std::string& source)
{
    // What the merges emptied inside it stays: the items go back there.
    std::vector<const RenameInstruction*> unmerged;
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
    if (permission && m_privileged.removeDirectory) {
        const auto reply = m_privileged.removeDirectory(source);
        // A reply of failure (perhaps a time-out) counts only if the folder is still there.
        if (reply.success || !RenameChecks::exists(m_fs, source)) {
            return true;
        }
        logged = "Rename failed: could not remove source directory after merging contents (privileged)" + kDash + source + ": " + reply.message;
        std::string shortfall = SourceFileRenamer::privilegedShortfall(reply);
        if (!shortfall.empty()) {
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
    std::vector<FileSystemOps::DirEntry> entries;
    m_fs.listDirectory(source, entries);
    const std::string names = SourceFileRenamer::namesForSentence(entries);
    std::string quoted;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        quoted += (i ? ", \"" : "\"") + entries[i].name + "\"";
    }
    fail(instruction,
        "Rename failed: directory conflict, cannot merge" + kDash + instruction.currentRelativePath + " contains: [" + quoted + "]",
        "Both the original and target folder exist with conflicting contents (" + names
            + "). Manually merge or remove the conflicting items, then retry.");
}

}  // namespace

namespace {

SourceFileRenamer::RenameBatchResult runBatch(const std::vector<RenameInstruction>& instructions, BatchRun& run)
{
    std::vector<const RenameInstruction*> folders;
    for (const auto& instruction : instructions) {
        if (instruction.isDirectory) {
            folders.push_back(&instruction);
        }
    }
    run.noteFolderTargets(instructions);
    for (const auto& instruction : instructions) {
        if (!instruction.isDirectory) {
            run.processFile(instruction);
        }
    }
    std::stable_sort(folders.begin(), folders.end(), [](const RenameInstruction* a, const RenameInstruction* b) {
        return pieceCount(a->currentRelativePath) > pieceCount(b->currentRelativePath);
    });
    run.startFolderPhase();
    for (const auto* folder : folders) {
        run.processFolder(*folder);
    }
    run.finish();
    return std::move(run.result());
}

}  // namespace

SourceFileRenamer::RenameBatchResult SourceFileRenamer::renameFiles(const std::vector<RenameInstruction>& instructions,
    const std::string& root, const std::string& errorDomain, const PrivilegedRename& privilegedRename,
    const PrivilegedCreateDirectory& privilegedCreateDirectory, FileSystemOps& fs)
{
    return renameFiles(instructions, root, errorDomain, PrivilegedCalls {privilegedRename, privilegedCreateDirectory, {}, {}}, fs, nullptr);
}

SourceFileRenamer::RenameBatchResult SourceFileRenamer::renameFiles(const std::vector<RenameInstruction>& instructions,
    const std::string& root, const std::string& errorDomain, const PrivilegedRename& privilegedRename,
    const PrivilegedCreateDirectory& privilegedCreateDirectory, FileSystemOps& fs, BatchRecorder& recorder)
{
    return renameFiles(instructions, root, errorDomain, PrivilegedCalls {privilegedRename, privilegedCreateDirectory, {}, {}}, fs, &recorder);
}

SourceFileRenamer::RenameBatchResult SourceFileRenamer::renameFiles(const std::vector<RenameInstruction>& instructions,
    const std::string& root, const std::string& errorDomain, const PrivilegedCalls& privileged, FileSystemOps& fs,
    BatchRecorder* recorder)
{
    BatchRun run(root, errorDomain, privileged, fs, recorder);
    return runBatch(instructions, run);
}

std::string SourceFileRenamer::namesForSentence(const std::vector<FileSystemOps::DirEntry>& entries)
{
    std::string names;
    for (std::size_t i = 0; i < entries.size() && i < 5; ++i) {
        names += (i ? ", " : "") + entries[i].name;
    }
    if (entries.size() > 5) {
        names += " and " + std::to_string(entries.size() - 5) + " more";
    }
    return names;
}

Error SourceFileRenamer::posixError(int errorNumber)
{
    return Error {kPosixErrorDomain, errorNumber, std::strerror(errorNumber)};
}

bool SourceFileRenamer::isPermissionError(const Error& error)
{
    return error.domain == kPosixErrorDomain && (error.code == EACCES || error.code == EPERM);
}

Status SourceFileRenamer::posixRename(const std::string& source, const std::string& destination, FileSystemOps& fs)
{
    if (source == destination) {
        struct stat st;
        const int error = fs.lstat(source, st);
        return error == 0 ? Status() : Status(posixError(error));
    }
    if (RenamePaths::lastComponent(source) == RenamePaths::lastComponent(destination)
        && RenameChecks::isSameItem(fs, source, destination)) {
        return {};  // the item itself, reached through its folder's other spelling
    }
    int error = fs.renameNoReplace(source, destination);
    if (error == EEXIST && RenameChecks::isCaseOnlyRenameOnCaseInsensitiveVolume(fs, source, destination)) {
        // The volume resolves the new name to the item itself: go through a
        // unique temporary name in the same folder.
        static std::atomic<unsigned> counter {0};
        const std::string folder = RenamePaths::parent(source);
        std::string temporary;
        do {
            temporary = RenamePaths::join(folder, ".tessaline-case-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        } while (RenameChecks::exists(fs, temporary));
        error = fs.renameNoReplace(source, temporary);
        if (error == 0) {
            error = fs.renameNoReplace(temporary, destination);
            if (error != 0) {
                int back = fs.renameNoReplace(temporary, source);
                for (int attempt = 0; back != 0 && attempt < 2; ++attempt) {
                    back = fs.renameNoReplace(temporary, source);
                }
                if (back != 0) {
                    TESS_LOG_ERROR(kCross + "Rename failed: item left under temporary name" + kDash + temporary + ": "
                        + posixError(back).message);
                }
            }
        }
    }
    return error == 0 ? Status() : Status(posixError(error));
}

Status SourceFileRenamer::moveItem(const std::string& source, const std::string& destination,
    const PrivilegedRename& privilegedRename, const std::string& errorDomain, FileSystemOps& fs)
{
    const Status moved = posixRename(source, destination, fs);
    if (moved) {
        return {};
    }
    const Error& error = moved.error();
    auto failure = [&](const std::string& message) { return Error {errorDomain, -1, message}; };
    const bool permission = isPermissionError(error);
    if (permission && privilegedRename) {
        const auto reply = privilegedRename(source, destination);
        if (reply.success || RenameChecks::moveHappened(fs, source, destination)) {
            return {};
        }
        const std::string summary = diagnosePermissionFailure(source, destination, fs);
        TESS_LOG_ERROR(kCross + "Rename failed: privileged move also failed" + kDash + source + kArrow + destination + ": " + reply.message);
        // The sentence says whether the helper acted and the system refused,
        // or why it did not act; its own reply ends it.
        const std::string shortfall = privilegedShortfall(reply);
        return failure((shortfall.empty() ? std::string("Permission denied even with elevated privileges. ")
                                          : "Permission denied, and " + shortfall + ". ")
            + summary + " (" + reply.message + ")");
    }
    if (!permission) {
        TESS_LOG_ERROR(kCross + "Rename failed: move error" + kDash + source + kArrow + destination + ": " + error.message);
        return failure("Rename failed: " + error.message
            + ". Ensure the file is not open in another app, the volume is writable, and there is sufficient disk space.");
    }
    const std::string summary = diagnosePermissionFailure(source, destination, fs);
    TESS_LOG_ERROR(kCross + "Rename failed: permission denied (no privileged helper)" + kDash + source + ": " + error.message);
    return failure("Permission denied. " + summary);
}

void SourceFileRenamer::collectSubdirectories(const std::string& folder, std::vector<std::string>& out, FileSystemOps& fs)
{
    std::vector<FileSystemOps::DirEntry> entries;
    if (fs.listDirectory(folder, entries) != 0) {
        return;
    }
    for (const auto& entry : entries) {
        if (entry.type != FileSystemOps::EntryType::directory) {
            continue;  // files, and links (never followed)
        }
        const std::string path = RenamePaths::join(folder, entry.name);
        out.push_back(path);
        collectSubdirectories(path, out, fs);
    }
}

}  // namespace tess
