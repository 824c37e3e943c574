/*
 * Implements FileSystemOps with Linux system calls and libacl. Each method returns 0 or the errno
 * of the call that failed, and writes its results through out-parameters. Several calls fall back
 * when the kernel or file system lacks a feature. identify uses lstat without statx, and
 * renameNoReplace does a check then a plain rename. The ACL and attribute readers treat an
 * unsupported volume as having nothing. The status, owner, inode-flag, attribute and time calls
 * act on a link itself, not on what it points to.
 */
#include "rename/PosixFileSystemOps.h"

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tess {

namespace {

// Devices, FIFOs and sockets all map to other.
FileSystemOps::EntryType typeFromMode(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return FileSystemOps::EntryType::directory;
    }
    if (S_ISLNK(mode)) {
        return FileSystemOps::EntryType::symlink;
    }
    if (S_ISREG(mode)) {
        return FileSystemOps::EntryType::file;
    }
    return FileSystemOps::EntryType::other;
}

// Whether an ACL has entries beyond those the mode bits stand for.
bool isExtended(acl_t acl, FileSystemOps::AclType type)
{
    if (type == FileSystemOps::AclType::access) {
        // acl_equiv_mode returns 0 only when the ACL holds just the owner, group and other entries
        // the mode bits can express. Any nonzero result, error included, counts as extended.
        return ::acl_equiv_mode(acl, nullptr) != 0;
    }
    acl_entry_t entry;
    // A default ACL has no mode bits to match, so any entry at all makes it extended.
    // acl_get_entry returns 1 when there is a first entry and 0 for an empty ACL.
    return ::acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) == 1;
}

bool unsupported(int error)
{
    // Either spelling of "not supported" counts.
    return error == ENOTSUP || error == EOPNOTSUPP;
}

}  // namespace

FileSystemOps& FileSystemOps::posix()
{
    // A function-local static is built on first use, and its initialisation is thread-safe since
    // C++11. Every caller shares this one instance.
    static PosixFileSystemOps instance;
    return instance;
}

int PosixFileSystemOps::lstat(const std::string& path, struct stat& out)
{
    return ::lstat(path.c_str(), &out) == 0 ? 0 : errno;
}

int PosixFileSystemOps::identify(const std::string& path, struct stat& out, ItemIdentity& identity)
{
    struct statx x;
    // STATX_BTIME is only requested. Whether the file system supplied it is checked in stx_mask
    // below.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &x) != 0) {
        const int error = errno;
        // Only ENOSYS, meaning no statx, falls back to lstat. Any other error, such as ENOENT, is
        // returned as is.
        if (error != ENOSYS) {
            return error;
        }
        const int statError = PosixFileSystemOps::lstat(path, out);
        identity = ItemIdentity::of(out);
        return statError;
    }
    // Zeroing first leaves every field that is not copied below at 0.
    out = {};
    // makedev joins the major and minor numbers into the dev_t that lstat would have given, so
    // identities from both paths compare equal.
    out.st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
    out.st_ino = x.stx_ino;
    out.st_mode = x.stx_mode;
    out.st_nlink = x.stx_nlink;
    out.st_uid = x.stx_uid;
    out.st_gid = x.stx_gid;
    out.st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
    out.st_size = static_cast<off_t>(x.stx_size);
    out.st_blksize = static_cast<blksize_t>(x.stx_blksize);
    out.st_blocks = static_cast<blkcnt_t>(x.stx_blocks);
    out.st_atim = {x.stx_atime.tv_sec, x.stx_atime.tv_nsec};
    out.st_mtim = {x.stx_mtime.tv_sec, x.stx_mtime.tv_nsec};
    out.st_ctim = {x.stx_ctime.tv_sec, x.stx_ctime.tv_nsec};
    // of() fills in device, inode, kind, size and change time. The birth time is added only when
    // the mask reports it.
    identity = ItemIdentity::of(out);
    if ((x.stx_mask & STATX_BTIME) != 0) {
        identity.hasBirth = true;
        identity.birthSeconds = x.stx_btime.tv_sec;
        identity.birthNanoseconds = x.stx_btime.tv_nsec;
    }
    return 0;
}

int PosixFileSystemOps::renameNoReplace(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE makes the kernel refuse with EEXIST when `to` exists.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    const int error = errno;
    // EINVAL is what a file system that does not support the flag returns, and ENOSYS is what a
    // kernel without renameat2 returns. Other errors are real failures.
    if (error != EINVAL && error != ENOSYS) {
        return error;
    }
    // The file system does not know RENAME_NOREPLACE: check, then move.
    struct stat st;
    // lstat does not follow links, so even a dangling link at `to` counts as taken.
    if (::lstat(to.c_str(), &st) == 0) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystemOps::makeDirectory(const std::string& path, mode_t mode)
{
    // The process umask still clears bits from `mode`.
    return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
}

int PosixFileSystemOps::removeDirectory(const std::string& path)
{
    // rmdir removes only an empty folder and fails with ENOTEMPTY otherwise.
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystemOps::removeFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int PosixFileSystemOps::listDirectory(const std::string& path, std::vector<DirEntry>& out)
{
    out.clear();
    // O_DIRECTORY makes a non-folder fail with ENOTDIR. Opening by descriptor lets fstatat below
    // resolve names relative to this folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    DIR* dir = ::fdopendir(fd);
    // A failed fdopendir leaves the descriptor to the caller, so it is closed here. On success
    // closedir closes it.
    if (!dir) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    int result = 0;
    for (;;) {
        // readdir returns null both at the end and on error, and only an error sets errno, so
        // errno is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            result = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirEntry item {name, EntryType::other};
        switch (entry->d_type) {
        case DT_DIR:
            item.type = EntryType::directory;
            break;
        case DT_LNK:
            item.type = EntryType::symlink;
            break;
        case DT_REG:
            item.type = EntryType::file;
            break;
        // Some file systems leave d_type unknown. The entry is then read with fstatat, and it
        // stays other if that fails.
        case DT_UNKNOWN: {
            struct stat st;
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                item.type = typeFromMode(st.st_mode);
            }
            break;
        }
        default:
            break;
        }
        out.push_back(std::move(item));
    }
    ::closedir(dir);
    // An error part way through discards the partial list, so callers never see half a folder.
    if (result != 0) {
        out.clear();
        return result;
    }
    // Sorting by byte value makes the order independent of readdir. For example, "B" comes before
    // "a".
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    return 0;
}

int PosixFileSystemOps::realPath(const std::string& path, std::string& out)
{
    // With a null buffer realpath allocates the result with malloc, which is why it is released
    // with free. Every component must exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        return errno;
    }
    out = resolved;
    std::free(resolved);
    return 0;
}

int PosixFileSystemOps::volumeIsReadOnly(const std::string& path, bool& readOnly)
{
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) {
        return errno;
    }
    // ST_RDONLY reports a read-only mount of the volume holding `path`.
    readOnly = (info.f_flag & ST_RDONLY) != 0;
    return 0;
}

namespace {

// The inode flags (FS_IOC_GETFLAGS) of a file or folder; links are not followed.
int inodeFlags(const std::string& path, int& flags)
{
    // O_NOFOLLOW makes a link fail with ELOOP instead of reading its target's flags. O_NONBLOCK
    // keeps a FIFO from blocking the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    const int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

}  // namespace

int PosixFileSystemOps::immutableFlag(const std::string& path, bool& immutable)
{
    int flags = 0;
    const int result = inodeFlags(path, flags);
    if (result == 0) {
        // `immutable` is written only on success and keeps the caller's value otherwise.
        immutable = (flags & FS_IMMUTABLE_FL) != 0;
    }
    return result;
}

int PosixFileSystemOps::appendOnlyFlag(const std::string& path, bool& appendOnly)
{
    int flags = 0;
    const int result = inodeFlags(path, flags);
    if (result == 0) {
        appendOnly = (flags & FS_APPEND_FL) != 0;
    }
    return result;
}

int PosixFileSystemOps::canModifyEntries(const std::string& folder)
{
    // AT_EACCESS checks with the effective IDs. Adding or removing entries needs both write and
    // search permission on the folder.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

FileSystemOps::AclInfo PosixFileSystemOps::extendedAcl(const std::string& path)
{
    AclInfo info;
    struct stat st;
    // A failed lstat also returns the default info.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
        return info;  // links carry no ACL of their own
    }
    acl_t acl = ::acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    // An unsupported volume and a read error both yield the default info.
    if (!acl) {
        return info;
    }
    acl_entry_t entry;
    // An access ACL equivalent to the mode bits is no extended ACL.
    if (::acl_equiv_mode(acl, nullptr) == 0 || ::acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) != 1) {
        ::acl_free(acl);
        // The ACL is freed on this path too, since only the text path below frees it later.
        return info;
    }
    // acl_to_text allocates the text, which is copied into info and then released with acl_free.
    char* text = ::acl_to_text(acl, nullptr);
    if (!text) {
        info.kind = AclInfo::Kind::unconvertible;
    } else {
        info.kind = AclInfo::Kind::text;
        info.text = text;
        ::acl_free(text);
    }
    ::acl_free(acl);
    return info;
}

int PosixFileSystemOps::changeOwner(const std::string& path, uid_t owner, gid_t group)
{
    // lchown changes the link itself when `path` is one.
    return ::lchown(path.c_str(), owner, group) == 0 ? 0 : errno;
}

int PosixFileSystemOps::changeMode(const std::string& path, mode_t mode)
{
    // Only permission, set-id and sticky bits reach chmod.
    return ::chmod(path.c_str(), mode & 07777) == 0 ? 0 : errno;
}

int PosixFileSystemOps::copyAcl(const std::string& from, const std::string& to, AclType type)
{
    const acl_type_t kind = type == AclType::access ? ACL_TYPE_ACCESS : ACL_TYPE_DEFAULT;
    acl_t source = ::acl_get_file(from.c_str(), kind);
    if (!source) {
        // A volume without ACL support makes this a success with nothing copied. Other errors are
        // returned.
        return unsupported(errno) ? 0 : errno;  // a source volume without ACLs has nothing to give
    }
    const bool sourceExtended = isExtended(source, type);
    int result = 0;
    // A source ACL holding only base entries changes nothing unless the target carries extended
    // entries, for example entries inherited from its parent's default ACL.
    if (!sourceExtended) {
        // The target may have inherited entries from its parent's default ACL.
        acl_t target = ::acl_get_file(to.c_str(), kind);
        const bool targetExtended = target && isExtended(target, type);
        if (target) {
            ::acl_free(target);
        }
        if (targetExtended) {
            if (type == AclType::defaultAcl) {
                // A default ACL is removed outright. For example, a target that inherited a
                // default ACL is left with none, like a source that has none.
                result = ::acl_delete_def_file(to.c_str()) == 0 ? 0 : errno;
            } else {
                // Setting the source's base-only access ACL drops the target's extra entries and
                // sets the target's permission bits from it.
                result = ::acl_set_file(to.c_str(), kind, source) == 0 ? 0 : errno;
            }
        }
    } else {
        // An extended ACL is copied whole, mask entry included.
        result = ::acl_set_file(to.c_str(), kind, source) == 0 ? 0 : errno;
    }
    ::acl_free(source);
    return result;
}

int PosixFileSystemOps::listExtendedAttributes(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    std::vector<char> buffer;
    for (;;) {
        // A null buffer asks only for the size needed for the name list.
        const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
        if (size < 0) {
            return unsupported(errno) ? 0 : errno;
        }
        // A size of zero means there are no attributes, so `names` stays empty.
        if (size == 0) {
            return 0;
        }
        buffer.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::llistxattr(path.c_str(), buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return errno;  // ERANGE: the list grew meanwhile, ask again
        }
    }
    for (std::size_t start = 0; start < buffer.size();) {
        // The list is NUL-separated. For example, "user.a\0user.b\0" yields "user.a" and "user.b",
        // and empty pieces are skipped.
        const std::size_t end = std::find(buffer.begin() + static_cast<std::ptrdiff_t>(start), buffer.end(), '\0') - buffer.begin();
        if (end > start) {
            names.emplace_back(buffer.data() + start, end - start);
        }
        start = end + 1;
    }
    return 0;
}

int PosixFileSystemOps::copyExtendedAttribute(const std::string& from, const std::string& to, const std::string& name)
{
    std::vector<char> value;
    for (;;) {
        // If the value grows between the size query and the read, the read fails with ERANGE and
        // the loop asks again.
        const ssize_t size = ::lgetxattr(from.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) {
            return errno;
        }
        // A zero-length value is valid and is copied as an empty value.
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::lgetxattr(from.c_str(), name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
    // Flags 0 create the attribute or replace an existing one on the target.
    return ::lsetxattr(to.c_str(), name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int PosixFileSystemOps::setTimes(const std::string& path, const timespec& accessed, const timespec& modified)
{
    // Index 0 is the access time and index 1 the modification time, both to the nanosecond.
    const timespec times[2] = {accessed, modified};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

}  // namespace tess
