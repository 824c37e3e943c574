/*
 * Holds the renamer's batch entry points and its lowest working steps. All three renameFiles
 * overloads end in one that builds a BatchRun and runs it; the first two pass no remove-directory
 * or apply-attributes call, and the first passes no recorder. posixRename is the single
 * non-replacing move, with a two-hop detour for case-only renames, and moveItem adds the
 * privileged helper and the user's message on top of it.
 */
#include "rename/SourceFileRenamer.h"

#include "log/AppLogger.h"
#include "rename/BatchRun.h"
#include "rename/RenameChecks.h"
#include "rename/RenameLogText.h"
#include "rename/RenamePaths.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace tess {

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
    // A BatchRun is built for this call alone and run once on the whole instruction list.
    return BatchRun(root, errorDomain, privileged, fs, recorder).run(instructions);
}

std::string SourceFileRenamer::namesForSentence(const std::vector<FileSystemOps::DirEntry>& entries)
{
    std::string names;
    // Five or fewer entries are all listed with no tail, and an empty list gives an empty string;
    // eight entries give the first five and " and 3 more".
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
    // Same path: nothing to move, but lstat still checks that the source is there, so a missing
    // item fails with lstat's error instead of succeeding.
    if (source == destination) {
        struct stat st;
        const int error = fs.lstat(source, st);
        return error == 0 ? Status() : Status(posixError(error));
    }
    // Different paths ending in the same name, such as "A/x" and "a/x", can be one item; the cheap
    // name comparison keeps the identity check to that case.
    if (RenamePaths::lastComponent(source) == RenamePaths::lastComponent(destination)
        && RenameChecks::isSameItem(fs, source, destination)) {
        return {};  // the item itself, reached through its folder's other spelling
    }
    int error = fs.renameNoReplace(source, destination);
    // A no-replace rename answers EEXIST when the new spelling already resolves to the source
    // itself; only then is the detour taken, and any other EEXIST fails as it is.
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
                // The second hop failed: up to three tries put the item back under its old name,
                // and the error returned stays that of the second hop.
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
    // The helper is asked only for EACCES or EPERM, and only when one was given.
    if (permission && privilegedRename) {
        const auto reply = privilegedRename(source, destination);
        // A failed reply alone does not mean failure: when moveHappened finds the move done on
        // disk, it counts as a success.
        if (reply.success || RenameChecks::moveHappened(fs, source, destination)) {
            return {};
        }
        const std::string summary = diagnosePermissionFailure(source, destination, fs);
        TESS_LOG_ERROR(kCross + "Rename failed: privileged move also failed" + kDash + source + kArrow + destination + ": " + reply.message);
        // The sentence says whether the helper acted and the system refused,
        // or why it did not act; its own reply ends it.
        const std::string shortfall = privilegedShortfall(reply);
        // For example, the shortfall "the privileged helper could not be reached" gives
        // "Permission denied, and the privileged helper could not be reached. <summary>
        // (<reply>)".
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
    // A folder that cannot be listed adds nothing and reports nothing, so `out` may miss whole
    // branches.
    if (fs.listDirectory(folder, entries) != 0) {
        return;
    }
    for (const auto& entry : entries) {
        if (entry.type != FileSystemOps::EntryType::directory) {
            continue;  // files, and links (never followed)
        }
        const std::string path = RenamePaths::join(folder, entry.name);
        // Each folder is appended before its own subfolders, so reading `out` backwards gives
        // every folder after all those below it.
        out.push_back(path);
        collectSubdirectories(path, out, fs);
    }
}

}  // namespace tess
