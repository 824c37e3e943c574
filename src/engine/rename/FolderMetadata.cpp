/*
 * Copies a replaced folder's owner, group, mode, ACLs and extended attributes onto the folder made
 * in its place, and sets its times in a separate call. copyAttributes goes through the given
 * FileSystemOps in a fixed order: read the target's status, set the owner, set the mode, then the
 * ACLs and the attributes. A failed step becomes a Failure and the next step still runs. Only a
 * failed read of the target's status, or a failed attribute listing, stops early. warn turns the
 * collected failures into log lines.
 */
#include "rename/FolderMetadata.h"

#include "log/AppLogger.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace tess {

namespace {

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of failing.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<FolderMetadata::Failure> FolderMetadata::copyAttributes(const std::string& source,
    const struct stat& sourceStatus, const std::string& target, FileSystemOps& fs)
{
    std::vector<Failure> failures;
    // Owner first: a change of owner may clear set-id bits the mode then restores.
    struct stat targetStatus;
    // Without the target's status there is nothing to compare against. The failure is marked
    // required and no other step is tried.
    if (const int statError = fs.lstat(target, targetStatus); statError != 0) {
        failures.push_back({"metadata", statError, true});
        return failures;
    }
    // Only a difference in uid or gid calls changeOwner, so a target that already has the right
    // owner needs no privilege for this step.
    const bool ownerChanges = targetStatus.st_uid != sourceStatus.st_uid || targetStatus.st_gid != sourceStatus.st_gid;
    if (ownerChanges) {
        if (const int error = fs.changeOwner(target, sourceStatus.st_uid, sourceStatus.st_gid)) {
            failures.push_back({"owner and group", error, true});
        }
    }
    // A mode already right needs no change (which only the owner may make).
    if (ownerChanges || (targetStatus.st_mode & 07777) != (sourceStatus.st_mode & 07777)) {
        // Only permission, set-id and sticky bits are passed. For example, st_mode 040755 becomes
        // 0755.
        if (const int error = fs.changeMode(target, sourceStatus.st_mode & 07777)) {
            failures.push_back({"permissions", error, true});
        }
    }
    // With no source path, the result holds at most the required steps' failures.
    if (source.empty()) {
        return failures;
    }
    // The access ACL after the mode: its mask entry is the group's bits.
    if (const int error = fs.copyAcl(source, target, FileSystemOps::AclType::access)) {
        // ACL and attribute failures are not required, so the folder still stands in for the
        // source without them.
        failures.push_back({"access ACL", error, false});
    }
    if (const int error = fs.copyAcl(source, target, FileSystemOps::AclType::defaultAcl)) {
        failures.push_back({"default ACL", error, false});
    }

    std::vector<std::string> names;
    // If the names cannot be listed, no attribute is tried, and the whole set is reported as one
    // failure.
    if (const int error = fs.listExtendedAttributes(source, names)) {
        failures.push_back({"extended attributes", error, false});
        return failures;
    }
    for (const std::string& name : names) {
        if (startsWith(name, "system.")) {
            continue;  // the ACLs, copied above
        }
        const int error = fs.copyExtendedAttribute(source, target, name);
        if (error == 0) {
            continue;
        }
        // Only root may write trusted. and most security. attributes.
        const bool privileged = startsWith(name, "security.") || startsWith(name, "trusted.");
        // Those three errors are dropped only for privileged names. For example, security.selinux
        // failing with EPERM is skipped, while user.tag failing with ENOSPC, or security.x failing
        // with EIO, is reported.
        if (privileged && (error == EPERM || error == EACCES || error == ENOTSUP)) {
            continue;
        }
        failures.push_back({"extended attribute " + name, error, false});
    }
    return failures;
}

int FolderMetadata::copyTimes(const struct stat& sourceStatus, const std::string& target, FileSystemOps& fs)
{
    // Moving entries into or out of the target updates its modification time. Times set before
    // such moves would not last.
    return fs.setTimes(target, sourceStatus.st_atim, sourceStatus.st_mtim);
}

void FolderMetadata::warn(const std::vector<Failure>& failures, const std::string& target)
{
    for (const Failure& failure : failures) {
        // Required and best-effort failures are logged alike. strerror turns the stored errno into
        // the reason.
        TESS_LOG_WARN("⚠️ Rename: could not copy the original folder's " + failure.what + " to " + target + ": "
            + std::strerror(failure.error));
    }
}

}  // namespace tess
