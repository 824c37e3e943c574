#include "LogFile.h"

#include "UserFileAccess.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tess {

namespace {

constexpr std::array<const char*, 3> kLogFolder {".local", "state", "quenby"};

// Whether a folder of the log's path may be written to as root: it belongs
// to the user or to root, never to a third account.
bool ownedByUserOrRoot(int folder, uid_t owner)
{
    struct stat info { };
    return ::fstat(folder, &info) == 0 && (info.st_uid == owner || info.st_uid == 0);
}

// Opens (and with `create`, makes) <home>/.local/state/quenby one component
// at a time without following symbolic links below the home, and only
// through folders of the user or root. Folders made here are given to the
// user.
int openUserFolder(const std::string& home, bool create, uid_t owner, gid_t ownerGroup)
{
    UniqueFd current(::open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (current.get() < 0 || !ownedByUserOrRoot(current.get(), owner)) {
        return -1;
    }
    for (const char* name : kLogFolder) {
        int next = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            bool made = ::mkdirat(current.get(), name, 0755) == 0;
            if (!made && errno != EEXIST) {
                return -1;
            }
            next = ::openat(current.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next >= 0 && made && ::fchown(next, owner, ownerGroup) != 0) {
                ::close(next);
                return -1;
            }
        }
        if (next < 0) {
            return -1;
        }
        current.reset(next);
        if (!ownedByUserOrRoot(current.get(), owner)) {
            return -1;
        }
    }
    return current.release();
}

// Writes `text` at the end of `fd` (opened with O_APPEND), whole or not at
// all: after a short write (a full disk, a quota) the bytes already written
// are cut off again, so that the file ends with its last whole line. Returns
// 0, or the error number.
int writeWhole(int fd, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            // With O_APPEND the offset is the end of what this call wrote,
            // whatever another writer appended before it.
            const off_t end = done > 0 ? ::lseek(fd, 0, SEEK_CUR) : -1;
            if (end >= static_cast<off_t>(done)) {
                while (::ftruncate(fd, end - static_cast<off_t>(done)) != 0 && errno == EINTR) {
                }
            }
            return error;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

LogFile::Appended failed(std::string why)
{
    return {LogFile::Appended::Status::failed, std::move(why)};
}

LogFile::Appended failedWith(const char* what, int error)
{
    return failed(std::string(what) + ": " + std::strerror(error));
}

}  // namespace

LogFile LogFile::forUser(const std::string& home, uid_t owner, gid_t ownerGroup, std::size_t sizeLimit)
{
    LogFile file;
    file.m_path = userLogPath(home);
    file.m_name = std::string(kUserLogName);
    file.m_home = home;
    file.m_userLog = true;
    file.m_owner = owner;
    file.m_ownerGroup = ownerGroup;
    file.m_sizeLimit = sizeLimit;
    return file;
}

LogFile LogFile::forRoot(const std::string& path, std::size_t sizeLimit)
{
    LogFile file;
    file.m_path = path;
    auto slash = path.rfind('/');
    file.m_folder = slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
    file.m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    file.m_sizeLimit = sizeLimit;
    return file;
}

std::string LogFile::userLogPath(const std::string& home)
{
    std::string path = home;
    for (const char* name : kLogFolder) {
        path.append("/").append(name);
    }
    return path.append("/").append(kUserLogName);
}

UniqueFd LogFile::openFolder(bool create) const
{
    if (m_userLog) {
        return UniqueFd(openUserFolder(m_home, create, m_owner, m_ownerGroup));
    }
    return UniqueFd(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void LogFile::createFolders() const
{
    std::optional<UserFileAccess> asUser;
    if (m_userLog) {
        asUser.emplace(m_owner, m_ownerGroup);
        if (!asUser->active()) {
            return;
        }
    }
    UniqueFd folder = openFolder(true);
    (void)folder;
}

int LogFile::rotate(int folder) const
{
    // Renaming acts on the names in the folder that was opened; nothing is
    // followed and nothing is written through the old name.
    const std::string older = m_name + ".1";
    return ::renameat(folder, m_name.c_str(), folder, older.c_str()) == 0 ? 0 : errno;
}

LogFile::Appended LogFile::append(std::string_view text, bool rotateFirst) const
{
    if (text.size() > m_sizeLimit) {
        return failed("longer than the size limit of the log");
    }
    if (!m_userLog) {
        return appendHere(text, rotateFirst);
    }
    UserFileAccess asUser(m_owner, m_ownerGroup);
    if (!asUser.active()) {
        return failed(asUser.failure());
    }
    return appendHere(text, rotateFirst);
}

LogFile::Appended LogFile::appendHere(std::string_view text, bool rotateFirst) const
{
    // The folder is opened afresh each time: the user may have moved or
    // removed it, and a symbolic link put in its place must not be followed.
    UniqueFd folder = openFolder(false);
    if (!folder.valid()) {
        return failedWith("cannot open its folder", errno);
    }
    const int mode = m_userLog ? 0644 : 0600;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool created = true;
        UniqueFd file(::openat(folder.get(), m_name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
        if (!file.valid() && errno == EEXIST) {
            created = false;
            file.reset(::openat(folder.get(), m_name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        }
        if (!file.valid()) {
            return failedWith("cannot open it", errno);
        }
        struct stat info { };
        if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
            return failed("not a regular file with a single link");
        }
        if (created && m_userLog && ::fchown(file.get(), m_owner, m_ownerGroup) != 0) {
            return failedWith("cannot give it to its user", errno);
        }
        const bool full = static_cast<std::size_t>(info.st_size) + text.size() > m_sizeLimit || (rotateFirst && attempt == 0);
        if (info.st_size > 0 && full) {
            if (attempt > 0) {
                return {Appended::Status::full, "at its size limit right after it was rotated"};
            }
            if (const int error = rotate(folder.get()); error != 0) {
                return {Appended::Status::full, "cannot rotate it to " + m_name + ".1: " + std::strerror(error)};
            }
            continue;  // begin the new file
        }
        if (const int error = writeWhole(file.get(), text); error != 0) {
            return failedWith("cannot write", error);
        }
        return {Appended::Status::written, {}};
    }
    return failed("cannot begin a new file");
}

}  // namespace tess
