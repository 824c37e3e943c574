// The missing-parent walk, the permission diagnosis and the metadata-file
// helpers of SourceFileRenamer.

#include "rename/SourceFileRenamer.h"

#include "log/AppLogger.h"
#include "rename/AccountNames.h"
#include "rename/RenameChecks.h"
#include "rename/RenameLogText.h"
#include "rename/RenamePaths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace tess {

namespace {

// The `unsigned char` parameter keeps `isspace` defined for bytes above 127; text made only of
// spaces gives an empty string, because `begin` is then not before `end`.
std::string trimmed(const std::string& text)
{
    auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    auto end = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return begin < end ? std::string(begin, end) : std::string();
}

// Lowers the text byte by byte so that the `deny` search in `checkAcls` ignores case.
std::string lowerAscii(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

void logDiagnosis(const std::string& text)
{
    TESS_LOG_ERROR(kCross + text);
}

// One finding naming the folder, the unenterable folder above it with its mode and owner, and the
// `chmod u+x` command for it.
std::string notEnteredAbove(const std::string& findingLabel, const std::string& folder, const std::string& blocked,
    const struct stat& st)
{
    return findingLabel + " " + RenamePaths::lastComponent(folder) + "/ cannot be reached: the folder "
        + RenamePaths::lastComponent(blocked) + "/ above it cannot be entered (mode " + AccountNames::octalMode(st.st_mode)
        + ", owner: " + AccountNames::user(st.st_uid) + "). Run: chmod u+x \"" + blocked + "\"";
}

// A folder that lstat cannot reach (EACCES): the nearest folder above it
// that can be read is the one whose search permission is missing.
void checkUnreachableFolder(FileSystemOps& fs, const std::string& folder, const std::string& findingLabel,
    std::vector<std::string>& findings)
{
    // Walks up while `lstat` fails with `EACCES`. For `/a/b/c/d` where `/a/b` lacks search
    // permission, `/a/b/c` gives `EACCES` and `/a/b` succeeds, so `/a/b` is named.
    std::string blocked = RenamePaths::parent(folder);
    struct stat st;
    // Stops where `parent` returns the same path, so the walk ends at the top.
    while (fs.lstat(blocked, st) == EACCES && blocked != RenamePaths::parent(blocked)) {
        blocked = RenamePaths::parent(blocked);
    }
    // Nothing is added if even the last folder reached cannot be read.
    if (fs.lstat(blocked, st) != 0) {
        return;
    }
    findings.push_back(notEnteredAbove(findingLabel, folder, blocked, st));
}

// A folder that looks missing may only be hidden: the nearest folder above
// it that exists has no search permission (as a folder the batch made with
// the mode of a folder that had none). True when that is what was found.
bool checkHiddenFolder(FileSystemOps& fs, const std::string& folder, const std::string& findingLabel,
    std::vector<std::string>& findings)
{
    std::string above = RenamePaths::parent(folder);
    struct stat st;
    int error = 0;
    // Climbs past every missing level (`ENOENT`, or `ENOTDIR` for a file in the path) to the
    // nearest folder that exists.
    while ((error = fs.lstat(above, st)) != 0 && (error == ENOENT || error == ENOTDIR) && above != RenamePaths::parent(above)) {
        above = RenamePaths::parent(above);
    }
    // Only the owner's search bit (0100) is tested; an ancestor that is not a folder, or whose
    // `lstat` failed some other way, explains nothing.
    if (error != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0100) != 0) {
        return false;
    }
    findings.push_back(notEnteredAbove(findingLabel, folder, above, st));
    return true;
}

// One parent folder (source or destination): its modes, its immutable flag,
// and whether this user may really create and remove entries in it.
void checkParentFolder(FileSystemOps& fs, const std::string& folder, const std::string& logLabel,
    const std::string& findingLabel, const std::string& user, std::vector<std::string>& findings)
{
    struct stat st;
    // `EACCES` means the folder itself cannot be reached, so the blocking folder above it is
    // looked for; any other error adds no finding.
    if (const int error = fs.lstat(folder, st); error != 0) {
        if (error == EACCES) {
            checkUnreachableFolder(fs, folder, findingLabel, findings);
        }
        return;
    }
    const std::string name = RenamePaths::lastComponent(folder);
    const std::string owner = AccountNames::user(st.st_uid);
    logDiagnosis("Permission diagnosis" + kDash + logLabel + " " + name + "/: mode=" + AccountNames::octalMode(st.st_mode) + " owner=" + owner);
    // The owner bits: 0300 is write plus search. For example, 0200 alone is writable but cannot be
    // entered, while 0500 or 0100 fall to "not writable" below; 0755 passes on to the flag checks.
    if ((st.st_mode & 0300) == 0200) {
        // Writable, but without search permission nothing in it can be reached.
        findings.push_back(findingLabel + " " + name + "/ cannot be entered (mode " + AccountNames::octalMode(st.st_mode) + ", owner: " + owner
            + "). Run: chmod u+x \"" + folder + "\"");
        return;
    }
    if ((st.st_mode & 0300) != 0300) {
        findings.push_back(findingLabel + " " + name + "/ is not writable (mode " + AccountNames::octalMode(st.st_mode) + ", owner: " + owner
            + "). Run: chmod u+wx \"" + folder + "\"");
        return;
    }
    // Nobody may add, rename or remove entries of an immutable folder, root
    // included: its modes and its owner are not the cause.
    bool immutable = false;
    if (fs.immutableFlag(folder, immutable) == 0 && immutable) {
        findings.push_back(findingLabel + " " + name + "/ is immutable: its items cannot be added, renamed or removed. Run: chattr -i \""
            + folder + "\"");
        return;
    }
    // The mode bits are the owner's; this asks whether the current user really may add and remove
    // entries, so a folder owned by someone else is caught here.
    const int access = fs.canModifyEntries(folder);
    if (access == EACCES || access == EPERM) {
        findings.push_back(findingLabel + " " + name + "/ is not writable by you (" + user + "; owner: " + owner + ")");
    }
}

// Each step of the diagnosis below logs what it sees and adds what it finds
// wrong, as one sentence, to `findings`.

void checkVolume(FileSystemOps& fs, const std::string& source, std::vector<std::string>& findings)
{
    bool readOnly = false;
    // A volume whose state cannot be queried is taken as writable.
    if (fs.volumeIsReadOnly(source, readOnly) == 0 && readOnly) {
        findings.push_back("Volume is mounted read-only");
    }
}

void checkSourceItem(FileSystemOps& fs, const std::string& source, std::vector<std::string>& findings)
{
    struct stat st;
    // Without the item's attributes, only a log line is written and no finding is added.
    if (fs.lstat(source, st) != 0) {
        logDiagnosis("Permission diagnosis" + kDash + "could not read source attributes: " + source);
        return;
    }
    bool immutable = false;
    // A flag that cannot be read counts as not set.
    if (fs.immutableFlag(source, immutable) != 0) {
        immutable = false;
    }
    const std::string owner = AccountNames::user(st.st_uid);
    logDiagnosis("Permission diagnosis" + kDash + "source " + RenamePaths::lastComponent(source) + ": mode=" + AccountNames::octalMode(st.st_mode)
        + " owner=" + owner + " group=" + AccountNames::group(st.st_gid) + " immutable=" + (immutable ? "true" : "false"));
    if (immutable) {
        findings.push_back("Source file is locked (immutable). Unlock it with chattr -i");
    }
    // Owner read bit only (0400).
    if ((st.st_mode & 0400) == 0) {
        findings.push_back("Source file is not readable by owner (mode " + AccountNames::octalMode(st.st_mode) + ", owner: " + owner + ")");
    }
    bool appendOnly = false;
    if (fs.appendOnlyFlag(source, appendOnly) == 0 && appendOnly) {
        findings.push_back("Source file is append-only and cannot be renamed. Run: chattr -a \"" + source + "\"");
    }
}

void checkParentFolders(FileSystemOps& fs, const std::string& source, const std::string& destination,
    const std::string& user, std::vector<std::string>& findings)
{
    const std::string sourceParent = RenamePaths::parent(source);
    checkParentFolder(fs, sourceParent, "source parent", "Source folder", user, findings);
    // An append-only folder lets entries be added but never renamed or removed.
    bool appendOnly = false;
    // The source folder already got its mode checks; the append-only flag is checked after them so
    // it adds its own finding.
    if (fs.appendOnlyFlag(sourceParent, appendOnly) == 0 && appendOnly) {
        findings.push_back("Source folder " + RenamePaths::lastComponent(sourceParent)
            + "/ is append-only: its items cannot be renamed or removed. Run: chattr -a \"" + sourceParent + "\"");
    }
    const std::string destinationParent = RenamePaths::parent(destination);
    struct stat st;
    // Only a missing destination folder is explained here; any other result, including `EACCES`,
    // goes to `checkParentFolder`, which handles that case itself.
    if (const int error = fs.lstat(destinationParent, st); error == ENOENT || error == ENOTDIR) {
        if (!checkHiddenFolder(fs, destinationParent, "Destination folder", findings)) {
            findings.push_back("Destination parent folder does not exist: " + RenamePaths::lastComponent(destinationParent) + "/");
        }
    } else {
        checkParentFolder(fs, destinationParent, "dest parent", "Destination folder", user, findings);
    }
}

// A folder moved into another folder gets a new ".." entry: the move needs
// write permission on the folder itself, not only on both parents.
void checkFolderChangingParent(FileSystemOps& fs, const std::string& source, const std::string& destination,
    const std::string& user, std::vector<std::string>& findings)
{
    struct stat st;
    // Only a real directory (seen with `lstat`, so a link to one does not count) that moves to a
    // different parent needs this check.
    if (RenamePaths::parent(source) == RenamePaths::parent(destination) || fs.lstat(source, st) != 0 || !S_ISDIR(st.st_mode)) {
        return;
    }
    const int access = fs.canModifyEntries(source);
    if (access == EACCES || access == EPERM) {
        findings.push_back("Folder " + RenamePaths::lastComponent(source)
            + "/ cannot be moved into another folder: that needs write permission on the folder itself, which you ("
            + user + ") do not have (mode " + AccountNames::octalMode(st.st_mode) + ", owner: " + AccountNames::user(st.st_uid) + ")");
    }
}

// In a folder with the sticky bit only an item's owner may move it.
void checkStickyBit(FileSystemOps& fs, const std::string& source, const std::string& user, std::vector<std::string>& findings)
{
    struct stat parentStat;
    // 01000 is the sticky bit.
    if (fs.lstat(RenamePaths::parent(source), parentStat) != 0 || (parentStat.st_mode & 01000) == 0) {
        return;
    }
    struct stat itemStat;
    // When the item cannot be read, the owner shows as "?" and is reported as differing from the
    // user; owners are compared by name.
    const std::string owner = fs.lstat(source, itemStat) == 0 ? AccountNames::user(itemStat.st_uid) : "?";
    if (owner != user) {
        findings.push_back("Source parent has sticky bit set and you (" + user + ") are not the file owner (" + owner + ")");
    }
}

void checkAcls(FileSystemOps& fs, const std::string& source, const std::string& destination, std::vector<std::string>& findings)
{
    const std::string sourceParent = RenamePaths::parent(source);
    const std::string destinationParent = RenamePaths::parent(destination);
    // The ACLs of the source item and of both parent folders are checked; the destination item
    // itself is not.
    const std::pair<std::string, std::string> targets[] = {
        {source, "source '" + RenamePaths::lastComponent(source) + "'"},
        {sourceParent, "source parent '" + RenamePaths::lastComponent(sourceParent) + "/'"},
        {destinationParent, "destination parent '" + RenamePaths::lastComponent(destinationParent) + "/'"},
    };
    for (const auto& [path, label] : targets) {
        const auto acl = fs.extendedAcl(path);
        if (acl.kind == FileSystemOps::AclInfo::Kind::none) {
            continue;
        }
        std::string text = "ACL present but could not convert to text";
        if (acl.kind == FileSystemOps::AclInfo::Kind::text) {
            text = trimmed(acl.text);
            if (text.empty()) {
                continue;
            }
        }
        logDiagnosis("Permission diagnosis" + kDash + "ACL on " + label + ": " + text);
        // Any case of "deny" anywhere in the text counts as a deny rule.
        if (lowerAscii(text).find("deny") != std::string::npos) {
            findings.push_back("ACL deny rule found on " + label + kDash + "check with: getfacl \"" + path + "\"");
        } else {
            logDiagnosis("Permission diagnosis" + kDash + "ACL present (no deny rules) on " + label + ": " + text);
        }
    }
}

// The findings as one line, logged; a default one when there are none.
std::string summarize(std::vector<std::string> findings)
{
    if (findings.empty()) {
        findings.push_back("No obvious permission issue found" + kDash + "the file may be in use by another process");
    }
    std::string summary;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        summary += (i ? "; " : "") + findings[i];
    }
    logDiagnosis("Permission diagnosis summary: " + summary);
    return summary;
}

}  // namespace

// Walks up from `directory`, adding the root-relative form of each folder that does not exist,
// until it reaches one that exists, the root or a path outside the root. With root `/r` and an
// existing `/r/a`, `directory` `/r/a/b/c` adds the forms of `/r/a/b/c` and `/r/a/b`.
void SourceFileRenamer::collectMissingParentDirectories(const std::string& directory, const std::string& root,
    std::set<std::string>& out, FileSystemOps& fs)
{
    const std::string base = RenamePaths::withoutTrailingSlash(root);
    std::string folder = RenamePaths::withoutTrailingSlash(directory);
    // The component count keeps the root itself out of `out`.
    while (RenamePaths::isWithin(base, folder) && RenamePaths::components(folder).size() > RenamePaths::components(base).size()
        && !RenameChecks::exists(fs, folder)) {
        out.insert(RenamePaths::relativeTo(base, folder));
        folder = RenamePaths::parent(folder);
    }
}

const std::set<std::string>& SourceFileRenamer::metadataFileNames()
{
    // Built once on first call; names match exactly and case-sensitively.
    static const std::set<std::string> names {".DS_Store", "Thumbs.db"};
    return names;
}

std::string SourceFileRenamer::diagnosePermissionFailure(const std::string& source, const std::string& destination,
    FileSystemOps& fs)
{
    // The effective user is the one whose rights matter here, and it is compared with owners by
    // name.
    const std::string user = AccountNames::user(::geteuid());
    // The order of the checks below is the order of the findings in the summary.
    std::vector<std::string> findings;
    checkVolume(fs, source, findings);
    checkSourceItem(fs, source, findings);
    checkParentFolders(fs, source, destination, user, findings);
    checkFolderChangingParent(fs, source, destination, user, findings);
    checkStickyBit(fs, source, user, findings);
    checkAcls(fs, source, destination, findings);
    return summarize(std::move(findings));
}

// Returns the metadata names when every entry is a metadata file, an empty vector for an empty
// folder, and `std::nullopt` when the folder cannot be listed or holds anything else.
std::optional<std::vector<std::string>> SourceFileRenamer::metadataOnlyContents(const std::string& directory,
    FileSystemOps& fs)
{
    std::vector<FileSystemOps::DirEntry> entries;
    if (fs.listDirectory(directory, entries) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        // A folder that merely carries a metadata name is real content.
        if (entry.type == FileSystemOps::EntryType::directory || !metadataFileNames().count(entry.name)) {
            return std::nullopt;
        }
        names.push_back(entry.name);
    }
    return names;
}

// Stops at the first file that cannot be removed and returns false; files removed before it stay
// removed.
bool SourceFileRenamer::removeMetadataFiles(const std::vector<std::string>& names, const std::string& directory,
    FileSystemOps& fs, const PrivilegedRemove& privilegedRemove)
{
    for (const auto& name : names) {
        const std::string path = RenamePaths::join(directory, name);
        const int error = fs.removeFile(path);
        if (error == 0) {
            TESS_LOG_INFO("Cleanup: removed metadata file " + path);
            continue;
        }
        if (!privilegedRemove) {
            TESS_LOG_ERROR(kCross + "Cleanup: failed to remove metadata file " + path + ": " + posixError(error).message);
            return false;
        }
        const auto reply = privilegedRemove(path);
        struct stat st;
        // A failed reply still counts when `lstat` says the file is gone.
        if (reply.success || fs.lstat(path, st) == ENOENT) {
            TESS_LOG_INFO("Cleanup: removed metadata file " + path + " (privileged)");
            continue;
        }
        TESS_LOG_ERROR(kCross + "Cleanup: failed to remove metadata file " + path + ": " + reply.message);
        return false;
    }
    return true;
}

}  // namespace tess
