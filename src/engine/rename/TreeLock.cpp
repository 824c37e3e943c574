#include "rename/TreeLock.h"

#include "log/AppLogger.h"
#include "rename/RenamePaths.h"
#include "rename/TreeLockMarker.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace tess {

namespace {

// The roots this process holds, by identity: a second batch of this process
// on one of them is refused even where no marker could be made.
std::mutex g_heldMutex;
std::set<std::pair<dev_t, ino_t>> g_held;

constexpr const char* kWait = ". Wait until it has finished, then retry.";

Error refusal(std::string message)
{
    TESS_LOG_WARN("⚠️ Tree lock: " + message);
    return Error {kAppErrorDomain, -1, std::move(message)};
}

// `subject` ("Another rename or undo of this folder") is running where `holder` runs.
Error busy(const std::string& subject, const TreeLockMarker::Holder& holder, const std::string& folder)
{
    std::string message = subject + " is running " + TreeLockMarker::describe(holder) + kWait;
    if (holder.kind == TreeLockMarker::Holder::Kind::otherComputer) {
        message += " If Tessaline no longer runs there, delete " + RenamePaths::join(folder, TreeLockMarker::kName) + ", then retry.";
    }
    return refusal(std::move(message));
}

// The marker of a Tessaline batch that runs in `folder`; foreign items do
// not count where they do not stand in the way of this lock's own marker.
std::optional<TreeLockMarker::Holder> batchIn(const std::string& folder)
{
    std::optional<TreeLockMarker::Holder> holder = TreeLockMarker::liveHolderAt(folder);
    if (holder && holder->kind == TreeLockMarker::Holder::Kind::foreign) {
        return std::nullopt;
    }
    return holder;
}

std::string_view parentOf(std::string_view relative)
{
    const std::size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

// What the result says where no marker could be made (`error`).
std::string noteFor(int error)
{
    const std::string kept = ": a rename or undo of it started meanwhile in another Tessaline was not kept apart from this one";
    if (error == EACCES || error == EPERM) {
        return "No lock was kept in this folder, as you may not create items in it" + kept;
    }
    return "This folder's file system keeps no locks (" + std::string(std::strerror(error)) + ")" + kept;
}

}  // namespace

TreeLock::TreeLock(std::string root, int fd)
    : m_root(std::move(root))
    , m_fd(fd)
{
    struct stat status;
    if (m_fd >= 0 && ::fstat(m_fd, &status) == 0) {
        m_device = status.st_dev;
        m_inode = status.st_ino;
    }
}

Result<TreeLock> TreeLock::acquire(const std::string& root, const std::vector<RenameInstruction>& within)
{
    // Links are followed: a tree reached through a link to its root is the
    // same tree. Only the folder's place is opened, so a root that may not
    // be listed is held as well. Close-on-exec: no program the batch starts
    // keeps it.
    const int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        TESS_LOG_WARN("⚠️ Tree lock: cannot open " + root + " (" + std::strerror(errno) + "); the batch runs without it");
        return TreeLock(root, -1);
    }
    TreeLock lock(RenamePaths::withoutTrailingSlash(root), fd);
    {
        const std::lock_guard<std::mutex> guard(g_heldMutex);
        if (!g_held.insert({lock.m_device, lock.m_inode}).second) {
            return refusal(std::string("Another rename or undo of this folder is running in this Tessaline") + kWait);
        }
        lock.m_registered = true;
    }
    const std::string text = TreeLockMarker::ownText(lock.m_device, lock.m_inode);
    TreeLockMarker::Holder holder;
    const int placed = TreeLockMarker::place(fd, text, holder);
    if (placed == 0) {
        lock.m_markerText = text;
    } else if (placed == EEXIST && holder.kind == TreeLockMarker::Holder::Kind::foreign) {
        return refusal(std::string("This folder holds an item named ") + TreeLockMarker::kName
            + ", the name Tessaline keeps its lock under, that is not its lock. Move or rename that item, then retry.");
    } else if (placed == EEXIST) {
        return busy("Another rename or undo of this folder", holder, lock.m_root);
    } else if (placed != EROFS) {
        // A read-only folder is changed by no one: nothing to keep apart.
        lock.m_note = noteFor(placed);
        TESS_LOG_WARN("⚠️ Tree lock: no lock could be made in " + lock.m_root + " (" + std::strerror(placed) + ")");
    }
    if (std::optional<Error> nested = lock.refuseNested(within)) {
        return std::move(*nested);
    }
    return lock;
}

std::optional<Error> TreeLock::refuseNested(const std::vector<RenameInstruction>& within) const
{
    // Each lock makes its marker before it looks for others: of two batches
    // that start together on nested roots, at least one sees the other.
    std::string resolved;
    if (char* real = ::realpath(m_root.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
    } else {
        resolved = m_root;
    }
    for (std::string above = resolved; above != "/" && !above.empty();) {
        above = RenamePaths::parent(above);
        if (std::optional<TreeLockMarker::Holder> holder = batchIn(above)) {
            return busy("A rename or undo of the folder " + above + ", which holds this folder,", *holder, above);
        }
    }
    // Below: every folder the batch's moves touch or move, once.
    std::unordered_set<std::string_view> seen;
    for (const RenameInstruction& instruction : within) {
        for (const std::string* path : {&instruction.currentRelativePath, &instruction.targetRelativePath}) {
            if (!RenamePaths::isValidRelative(*path)) {
                continue;
            }
            for (std::string_view folder = instruction.isDirectory ? std::string_view(*path) : parentOf(*path);
                 !folder.empty() && seen.insert(folder).second; folder = parentOf(folder)) {
                const std::string full = RenamePaths::join(m_root, folder);
                if (std::optional<TreeLockMarker::Holder> holder = batchIn(full)) {
                    return busy("A rename or undo of the folder " + std::string(folder) + " inside this folder", *holder, full);
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> TreeLock::rootChange() const
{
    if (m_fd < 0) {
        return std::nullopt;
    }
    struct stat now;
    if (::stat(m_root.c_str(), &now) == 0) {
        if (now.st_dev == m_device && now.st_ino == m_inode) {
            return std::nullopt;
        }
        return "was replaced by another item";
    }
    const int error = errno;
    struct stat held;
    if (error == ENOENT || error == ENOTDIR) {
        return ::fstat(m_fd, &held) == 0 && held.st_nlink == 0 ? "was removed" : "was moved away";
    }
    return "could no longer be reached (" + std::string(std::strerror(error)) + ")";
}

void TreeLock::release()
{
    if (m_fd >= 0) {
        // From the folder the lock holds, wherever it is now.
        if (!m_markerText.empty()) {
            TreeLockMarker::remove(m_fd, m_markerText);
        }
        ::close(m_fd);
    }
    if (m_registered) {
        const std::lock_guard<std::mutex> guard(g_heldMutex);
        g_held.erase({m_device, m_inode});
    }
    m_fd = -1;
    m_registered = false;
    m_markerText.clear();
}

TreeLock::TreeLock(TreeLock&& other) noexcept
    : m_root(std::move(other.m_root))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_device(other.m_device)
    , m_inode(other.m_inode)
    , m_markerText(std::exchange(other.m_markerText, {}))
    , m_registered(std::exchange(other.m_registered, false))
    , m_note(std::move(other.m_note))
{
}

TreeLock& TreeLock::operator=(TreeLock&& other) noexcept
{
    if (this != &other) {
        release();
        m_root = std::move(other.m_root);
        m_fd = std::exchange(other.m_fd, -1);
        m_device = other.m_device;
        m_inode = other.m_inode;
        m_markerText = std::exchange(other.m_markerText, {});
        m_registered = std::exchange(other.m_registered, false);
        m_note = std::move(other.m_note);
    }
    return *this;
}

TreeLock::~TreeLock()
{
    release();
}

}  // namespace tess
