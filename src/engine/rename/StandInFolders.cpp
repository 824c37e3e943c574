#include "rename/StandInFolders.h"

#include "log/AppLogger.h"
#include "rename/AccountNames.h"
#include "rename/FolderMetadata.h"
#include "rename/RenamePaths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tess {

namespace {

// The most folders `describe` names one by one: with 7 it names five and ends with "and 2 more".
constexpr std::size_t kNamedInMessage = 5;

// An account without a name is named by its number.
std::string ownerAndMode(const struct stat& status)
{
    const std::string user = AccountNames::user(status.st_uid);
    const std::string group = AccountNames::group(status.st_gid);
    // AccountNames gives "?" for an id with no name, so a uid 501 without a name shows as "501".
    return (user == "?" ? std::to_string(status.st_uid) : user) + ":" + (group == "?" ? std::to_string(status.st_gid) : group)
        + " with mode " + AccountNames::octalMode(status.st_mode);
}

}  // namespace

bool StandInFolders::sameOwnerAndMode(const struct stat& a, const struct stat& b)
{
    // Masking with 07777 compares the permission bits with setuid, setgid and sticky, and ignores
    // the file type bits.
    return a.st_uid == b.st_uid && a.st_gid == b.st_gid && (a.st_mode & 07777) == (b.st_mode & 07777);
}

StandInFolders::StandInFolders(std::string root, FileSystemOps& fs,
    SourceFileRenamer::PrivilegedApplyAttributes applyAttributes)
    : m_root(RenamePaths::withoutTrailingSlash(root))
    , m_fs(fs)
    , m_applyAttributes(std::move(applyAttributes))
{
}

std::string StandInFolders::relative(const std::string& path) const
{
    // A path outside the root, or the root itself, is returned unchanged.
    return RenamePaths::isWithin(m_root, path) && path != m_root ? RenamePaths::relativeTo(m_root, path) : path;
}

void StandInFolders::made(const std::string& standIn, const std::string& original, const struct stat& originalStatus,
    bool recordedOwner, bool standsForRemoved)
{
    // A path already known fails the emplace, so a second call for it copies no attributes again
    // and adds no entry.
    if (!m_byPath.emplace(standIn, m_standIns.size()).second) {
        return;
    }
    // Entries are only ever appended, so the positions kept in the three indexes stay valid.
    m_standIns.push_back({standIn, original, originalStatus, {}, false, standsForRemoved, recordedOwner});
    m_byOriginal.emplace(original, m_standIns.size() - 1);
    m_unfinished.emplace(standIn, m_standIns.size() - 1);
    StandIn& entry = m_standIns.back();

    // What this process may do itself: all of it on a folder it owns,
    // except giving it to another owner.
    const std::vector<FolderMetadata::Failure> failures = FolderMetadata::copyAttributes(original, originalStatus, standIn, m_fs);
    // Only a failure marked required calls for the helper; a failure of a best-effort step alone
    // is just warned about.
    const auto required = std::find_if(failures.begin(), failures.end(), [](const FolderMetadata::Failure& f) { return f.required; });
    if (required == failures.end()) {
        FolderMetadata::warn(failures, standIn);  // best-effort steps only
        return;
    }
    // The helper copies another folder's owner, group and mode: only from
    // a folder that has those wanted.
    struct stat templateStatus { };
    // An empty original skips the lstat and counts as ENOENT, so it never fits as a template.
    const int templateError = original.empty() ? ENOENT : m_fs.lstat(original, templateStatus);
    // The helper copies the original's present attributes, so the original must still be a folder
    // whose owner, group and mode equal those it should hand on.
    const bool templateFits = templateError == 0 && S_ISDIR(templateStatus.st_mode) && sameOwnerAndMode(templateStatus, originalStatus);
    // Without a helper none of these branches runs, and the reason is filled in after the warning
    // below.
    if (m_applyAttributes && original.empty()) {
        entry.reason = "the privileged helper copies them only from a folder that has them, and none is left";
        TESS_LOG_ERROR("❌ Rename: could not give " + standIn + " the owner, group and mode it should have: " + entry.reason);
    } else if (m_applyAttributes && !templateFits) {
        entry.reason = templateError != 0
            ? "the privileged helper copies them from " + relative(original) + ", which cannot be read: " + std::strerror(templateError)
            : "the privileged helper copies them only from a folder that has them, and " + relative(original) + " belongs to "
                + ownerAndMode(templateStatus);
        TESS_LOG_ERROR("❌ Rename: could not give " + standIn + " the owner, group and mode it should have: " + entry.reason);
    } else if (m_applyAttributes) {
        const SourceFileRenamer::PrivilegedReply reply = m_applyAttributes(original, standIn);
        // On success `reason` stays empty and the required failures are not warned about, since
        // the helper made up for them.
        if (reply.success) {
            if (!reply.message.empty()) {
                TESS_LOG_WARN("⚠️ Rename: the privileged helper gave " + standIn + " the owner, group and mode of " + original + "; " + reply.message);
            }
            return;
        }
        entry.reason = reply.message;
        TESS_LOG_ERROR("❌ Rename: the privileged helper could not give " + standIn + " the owner, group and mode of " + original + ": " + reply.message);
    }
    FolderMetadata::warn(failures, standIn);
    // A reason set by a helper branch is kept; otherwise it names the errno of the first required
    // failure.
    if (entry.reason.empty()) {
        entry.reason = std::string(std::strerror(required->error)) + "; the privileged helper is not in use";
    }
}

void StandInFolders::finish(StandIn& standIn)
{
    if (standIn.finished) {
        return;
    }
    standIn.finished = true;
    m_unfinished.erase(standIn.path);
    struct stat current;
    if (m_fs.lstat(standIn.path, current) != 0 || !S_ISDIR(current.st_mode)) {
        return;
    }
    // Not permitted on a stand-in of another owner: it keeps the times of
    // the last move into it.
    if (const int error = FolderMetadata::copyTimes(standIn.status, standIn.path, m_fs)) {
        FolderMetadata::warn({{"access and modification times", error, false}}, standIn.path);
    }
}

void StandInFolders::originalRemoved(const std::string& original)
{
    for (auto [it, end] = m_byOriginal.equal_range(original); it != end; ++it) {
        m_standIns[it->second].originalRemoved = true;
    }
}

void StandInFolders::finishWithin(const std::string& folder)
{
    // Positions are gathered before any is finished, because `finish` erases from m_unfinished,
    // which the loop below walks.
    std::vector<std::size_t> within;
    if (const auto self = m_unfinished.find(folder); self != m_unfinished.end()) {
        within.push_back(self->second);
    }
    // Every path below `folder` begins with it and a "/", and such paths
    // sort together.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    // With folder "/r/a" the prefix is "/r/a/": "/r/a/b" is taken, "/r/ab" is not, and the walk
    // stops at the first key without the prefix.
    for (auto it = m_unfinished.lower_bound(prefix); it != m_unfinished.end() && it->first.starts_with(prefix); ++it) {
        within.push_back(it->second);
    }
    for (const std::size_t index : within) {
        finish(m_standIns[index]);
    }
}

void StandInFolders::finishAll()
{
    for (StandIn& standIn : m_standIns) {
        finish(standIn);
    }
}

std::vector<SourceFileRenamer::FolderNotKept> StandInFolders::notKept() const
{
    std::vector<SourceFileRenamer::FolderNotKept> out;
    for (const StandIn& standIn : m_standIns) {
        struct stat current;
        if (m_fs.lstat(standIn.path, current) != 0 || !S_ISDIR(current.st_mode) || sameOwnerAndMode(current, standIn.status)) {
            continue;
        }
        // An empty stand-in whose original was not removed changed nobody's
        // folder: it is a folder the batch made.
        std::vector<FileSystemOps::DirEntry> entries;
        const bool holdsItems = m_fs.listDirectory(standIn.path, entries) != 0 || !entries.empty();
        if (!standIn.originalRemoved && !holdsItems) {
            continue;
        }
        std::string description = relative(standIn.path) + " belongs to " + ownerAndMode(current) + ", not to "
            + ownerAndMode(standIn.status)
            + (standIn.recordedOwner ? std::string(", which it had before the rename") : " as " + relative(standIn.original) + " did");
        if (!standIn.reason.empty()) {
            description += " (" + standIn.reason + ")";
        }
        out.push_back({relative(standIn.path), std::move(description)});
    }
    return out;
}

std::string StandInFolders::waitingFor(const std::string& original) const
{
    for (auto [it, end] = m_byOriginal.equal_range(original); it != end; ++it) {
        const StandIn& standIn = m_standIns[it->second];
        struct stat current;
        struct stat source;
        if (m_fs.lstat(standIn.path, current) == 0 && S_ISDIR(current.st_mode) && !sameOwnerAndMode(current, standIn.status)
            && m_fs.lstat(original, source) == 0 && S_ISDIR(source.st_mode) && sameOwnerAndMode(source, standIn.status)) {
            return relative(standIn.path);
        }
    }
    return {};
}

bool StandInFolders::replacesRemoved(const std::string& standIn) const
{
    const auto found = m_byPath.find(standIn);
    // An unknown path gives false.
    return found != m_byPath.end() && m_standIns[found->second].originalRemoved;
}

std::vector<SourceFileRenamer::ReplacedFolder> StandInFolders::replaced() const
{
    std::vector<SourceFileRenamer::ReplacedFolder> out;
    out.reserve(m_standIns.size());
    for (const StandIn& standIn : m_standIns) {
        // Every entry is listed, whether finished or not and whether or not it kept its
        // attributes.
        out.push_back(ReplacedFolder::of(relative(standIn.original), standIn.status));
    }
    return out;
}

std::string StandInFolders::describe(const std::vector<SourceFileRenamer::FolderNotKept>& folders)
{
    if (folders.empty()) {
        return {};
    }
    const bool one = folders.size() == 1;
    std::string text = std::to_string(folders.size()) + (one ? " folder did" : " folders did")
        + " not keep the owner, group and mode of the folder" + (one ? " it replaces: " : "s they replace: ");
    // Descriptions are joined with "; ", with none before the first.
    for (std::size_t i = 0; i < folders.size() && i < kNamedInMessage; ++i) {
        text += (i ? "; " : "") + folders[i].description;
    }
    if (folders.size() > kNamedInMessage) {
        text += " and " + std::to_string(folders.size() - kNamedInMessage) + " more";
    }
    return text;
}

std::string StandInFolders::describeOne(const SourceFileRenamer::FolderNotKept& folder)
{
    // Unlike `describe`, this neither counts nor shortens.
    return "This folder did not keep the owner, group and mode of the folder it replaces: " + folder.description;
}

}  // namespace tess
