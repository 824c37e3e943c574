#include "history/UndoFormerFolders.h"

#include "history/FolderOwnerRecord.h"
#include "history/RemovedFolderRecord.h"
#include "log/AppLogger.h"
#include "rename/RenameChecks.h"
#include "rename/RenamePaths.h"
#include "rename/RootGuard.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <unistd.h>

namespace tess::undo {

namespace {

// The nearest existing folder at or above root/relative resolves inside the
// root; what is missing below it is plain folders to be. A dangling link on
// the way may lead anywhere and counts as outside.
bool staysInsideRoot(FileSystemOps& fs, const std::string& root, const std::string& relative)
{
    std::string realRoot;
    if (fs.realPath(root, realRoot) != 0) {
        return false;
    }
    const std::string base = RenamePaths::withoutTrailingSlash(root);
    for (std::string path = RenamePaths::join(base, relative);; path = RenamePaths::parent(path)) {
        std::string resolved;
        if (fs.realPath(path, resolved) == 0) {
            return RenamePaths::isWithin(realRoot, resolved);
        }
        // Only what is truly absent (or lies below a file) is passed over.
        struct stat st;
        const int missing = fs.lstat(path, st);
        if ((missing != ENOENT && missing != ENOTDIR) || path == base || !RenamePaths::isWithin(base, path)) {
            return false;
        }
    }
}

// A removed folder nothing stands in for that was root's: made by this
// process (not root), it would be this process's for good, since the helper
// gives an owner only by copying it from a folder that has it; the helper
// makes it root's.
bool onlyTheHelperMakes(const StandIns& standIns, const std::string& relative)
{
    const auto found = standIns.find(relative);
    return found != standIns.end() && found->second.created.empty() && found->second.recordedOwner && found->second.status.st_uid == 0
        && found->second.status.st_gid == 0 && ::geteuid() != 0;
}

// Makes root/relative and every missing folder above it: by this process,
// else through the helper, which is never asked to make a folder through a
// link that leads out of the tree. Each folder made that a folder of the
// batch stood in for takes that folder's metadata. A removed folder of
// root's (onlyTheHelperMakes) whose parent is there is made by the helper
// alone, where it is in use.
struct MadeFolder {
    bool ok = false;  // there now, or the helper says it made it
    bool privileged = false;  // the helper was asked
    std::string failure;  // why not: the system's reason or the helper's reply
};
MadeFolder makeFolder(FileSystemOps& fs, const std::string& root, const std::string& relative,
    const SourceFileRenamer::PrivilegedCreateDirectory& privilegedCreateDirectory, const StandIns& standIns,
    StandInFolders& formers, BatchRecorder* recorder)
{
    using Step = BatchRecorder::Step;
    const std::string base = RenamePaths::withoutTrailingSlash(root);
    // Announces that `folder` is about to be made; why not when it cannot be recorded.
    const auto unrecorded = [&](const std::string& folder) -> std::optional<std::string> {
        if (recorder == nullptr) {
            return std::nullopt;
        }
        const Status recorded = recorder->willDo(Step::createFolder, RenamePaths::relativeTo(base, folder), {});
        if (recorded) {
            return std::nullopt;
        }
        return RootGuard::isStop(recorded.error()) ? recorded.error().message
                                                   : "the undo's history could not be written (" + recorded.error().message + ")";
    };
    const auto withdraw = [&](const std::string& folder, const std::string& why) {
        if (recorder != nullptr) {
            recorder->didFail(Step::createFolder, RenamePaths::relativeTo(base, folder), {}, why);
        }
    };
    std::vector<std::string> missing;  // shallowest first
    std::string path = base;
    int error = 0;
    const std::string full = RenamePaths::join(base, relative);
    const bool helperMakes = privilegedCreateDirectory && onlyTheHelperMakes(standIns, relative) && staysInsideRoot(fs, root, relative);
    for (const std::string& component : RenamePaths::components(relative)) {
        path = RenamePaths::join(path, component);
        struct stat st;
        if (error == 0 && fs.lstat(path, st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                error = ENOTDIR;
            }
            continue;
        }
        if (error == 0 && helperMakes && path == full) {
            error = EPERM;
        } else if (error == 0) {
            if (std::optional<std::string> why = unrecorded(path)) {
                return {false, false, std::move(*why)};
            }
            error = fs.makeDirectory(path, 0777);
            if (error == 0) {
                adoptMetadata(RenamePaths::relativeTo(base, path), standIns, root, formers);
                continue;
            }
            withdraw(path, std::strerror(error));
            if (error == EEXIST && RenameChecks::isRealDirectory(fs, path)) {
                error = 0;
                continue;
            }
        }
        missing.push_back(path);
    }
    if (error == 0) {
        return {true, false, {}};
    }
    if (!privilegedCreateDirectory || !staysInsideRoot(fs, root, relative)) {
        return {false, false, std::strerror(error)};
    }
    for (const std::string& folder : missing) {
        if (std::optional<std::string> why = unrecorded(folder)) {
            return {false, false, std::move(*why)};
        }
    }
    const SourceFileRenamer::PrivilegedReply reply = privilegedCreateDirectory(RenamePaths::join(base, relative));
    // Whatever of the chain is there now was made for the undo; a reply of
    // failure (perhaps a time-out) counts only if the folder is missing.
    for (const std::string& folder : missing) {
        if (RenameChecks::isRealDirectory(fs, folder)) {
            adoptMetadata(RenamePaths::relativeTo(base, folder), standIns, root, formers);
        } else {
            withdraw(folder, reply.message);
        }
    }
    const bool made = reply.success || RenameChecks::isRealDirectory(fs, RenamePaths::join(base, relative));
    return {made, true, made ? std::string() : reply.message};
}

// The folders the batch removed: those of the plan's "RD" records, and
// those whose state it recorded before removing them without such a record
// (a subfolder a merge into a folder it made emptied), unless that removal
// was withdrawn (a journal's failure record for it).
std::set<std::string> removedByBatch(const HistoryEntry& entry, const HistoryEntry& plan, const std::map<std::string, RemovedFolder>& states)
{
    std::set<std::string> removed;
    for (const HistoryRecord& record : plan.records) {
        if (record.type == HistoryRecordType::removedDirectory) {
            removed.insert(record.originalRelativePath);
        }
    }
    std::set<std::string> withdrawn;
    for (const HistoryRecord& record : entry.records) {
        const bool removal = record.type == HistoryRecordType::removedDirectory
            || (record.type == HistoryRecordType::storedMetadata && record.finalRelativePath.empty());
        if (removal && record.status == HistoryRecordStatus::fail) {
            withdrawn.insert(record.originalRelativePath);
        }
    }
    for (const auto& [folder, state] : states) {
        if (withdrawn.count(folder) == 0) {
            removed.insert(folder);
        }
    }
    return removed;
}

// The removed folders nothing stands in for (any more) take what was
// recorded of them: all of it, or, from an owner record alone, the owner,
// group and mode, the times left as they are.
void addRecordedOnly(StandIns& out, const std::set<std::string>& removed, const std::map<std::string, RemovedFolder>& states,
    const std::map<std::string, SourceFileRenamer::ReplacedFolder>& owners)
{
    for (const auto& [folder, state] : states) {
        if (removed.count(folder) != 0 && out.count(folder) == 0) {
            out.emplace(folder, StandIn {{}, state.status(), true, true});
        }
    }
    for (const auto& [folder, owner] : owners) {
        if (removed.count(folder) != 0 && out.count(folder) == 0) {
            const RemovedFolder known {folder, owner.uid, owner.gid, owner.mode, {0, UTIME_OMIT}, {0, UTIME_OMIT}};
            out.emplace(folder, StandIn {{}, known.status(), true, true});
        }
    }
}

}  // namespace

StandIns standInsOf(const std::map<std::string, std::string>& mapping, const HistoryEntry& entry, const HistoryEntry& plan,
    const std::string& root, FileSystemOps& fs)
{
    const std::map<std::string, SourceFileRenamer::ReplacedFolder> owners = FolderOwnerRecord::readAll(entry.records);
    const std::map<std::string, RemovedFolder> states = RemovedFolderRecord::readAll(entry.records);
    const std::set<std::string> removed = removedByBatch(entry, plan, states);
    StandIns out;
    for (const auto& [created, former] : mapping) {
        StandIn standIn {created, {}};
        standIn.removedByBatch = removed.count(former) != 0;
        if (fs.lstat(RenamePaths::join(root, created), standIn.status) != 0 || !S_ISDIR(standIn.status.st_mode)) {
            continue;
        }
        const auto owner = owners.find(former);
        const auto state = states.find(former);
        if (owner != owners.end() || state != states.end()) {
            const mode_t mode = owner != owners.end() ? owner->second.mode : state->second.mode;
            standIn.status.st_uid = owner != owners.end() ? owner->second.uid : state->second.uid;
            standIn.status.st_gid = owner != owners.end() ? owner->second.gid : state->second.gid;
            standIn.status.st_mode = (standIn.status.st_mode & ~static_cast<mode_t>(07777)) | (mode & 07777);
            standIn.recordedOwner = true;
        }
        // The times the former folder had before the batch, where recorded.
        if (state != states.end()) {
            standIn.status.st_atim = state->second.accessed;
            standIn.status.st_mtim = state->second.modified;
        }
        out.emplace(former, std::move(standIn));
    }
    addRecordedOnly(out, removed, states, owners);
    return out;
}

// A former folder the undo made takes the metadata of the folder that stood
// in for it.
void adoptMetadata(const std::string& former, const StandIns& standIns, const std::string& root, StandInFolders& formers)
{
    const auto found = standIns.find(former);
    if (found != standIns.end()) {
        const std::string& created = found->second.created;
        formers.made(RenamePaths::join(root, former), created.empty() ? std::string() : RenamePaths::join(root, created), found->second.status,
            found->second.recordedOwner, found->second.removedByBatch);
    }
}

std::vector<std::string> giveBackRecordedOwners(const StandIns& standIns, const std::string& root, FileSystemOps& fs,
    StandInFolders& formers)
{
    std::vector<std::string> tried;
    for (const auto& [former, standIn] : standIns) {
        const std::string full = RenamePaths::join(root, former);
        struct stat current;
        // One the batch did not remove may be the original itself: only a
        // recorded owner is given to it.
        if (!(standIn.recordedOwner || standIn.removedByBatch) || formers.contains(full) || fs.lstat(full, current) != 0 || !S_ISDIR(current.st_mode)
            || StandInFolders::sameOwnerAndMode(current, standIn.status)) {
            continue;
        }
        TESS_LOG_INFO("Undo: " + former + " is there without the owner, group and mode it had before the rename, giving them back");
        adoptMetadata(former, standIns, root, formers);
        tried.push_back(former);
    }
    return tried;
}

// Appends to `recreated` each removed folder ("RD") it made again.
// `beforeMaking` is called with each one's path before it is made.
void recreateRemovedDirectories(const HistoryEntry& plan, const std::string& root, const std::string& errorDomain,
    const SourceFileRenamer::PrivilegedCreateDirectory& privilegedCreateDirectory, FileSystemOps& fs,
    const StandIns& standIns, StandInFolders& formers, std::vector<FailedItem>& failed, std::vector<std::string>& recreated,
    const std::function<void(const std::string&)>& beforeMaking, BatchRecorder* recorder)
{
    for (const HistoryRecord& record : plan.records) {
        if (record.type != HistoryRecordType::removedDirectory) {
            continue;
        }
        const std::string& relative = record.originalRelativePath;
        const std::string full = RenamePaths::join(root, relative);
        if (RenameChecks::exists(fs, full)) {
            continue;
        }
        beforeMaking(relative);
        if (RenameChecks::exists(fs, full)) {
            continue;  // it came back with what a merge moved whole
        }
        const MadeFolder made = makeFolder(fs, root, relative, privilegedCreateDirectory, standIns, formers, recorder);
        if (made.ok) {
            // Only what is there counts as made (a helper may say success and make nothing).
            if (RenameChecks::isRealDirectory(fs, full)) {
                recreated.push_back(relative);
            }
            if (!made.privileged) {
                TESS_LOG_INFO("Undo: recreated directory " + relative);
            }
            continue;
        }
        TESS_LOG_ERROR(std::string("❌ Undo: failed to recreate directory") + (made.privileged ? " (privileged)" : "") + " — "
            + full + ": " + made.failure);
        failed.push_back({relative, userError(errorDomain, "Failed to recreate directory: " + made.failure)});
    }
}

}  // namespace tess::undo
