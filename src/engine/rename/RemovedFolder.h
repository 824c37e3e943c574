#pragma once

#include <ctime>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace tess {

// A folder a batch removes (root-relative), with what it had before the
// batch changed anything in it: owner, group, mode and times. The undo that
// makes it again gives them back.
struct RemovedFolder {
    std::string folder;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;  // permission bits, with set-id and sticky bits
    timespec accessed {};
    timespec modified {};

    static RemovedFolder of(std::string folder, const struct stat& status)
    {
        return {std::move(folder), status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 07777), status.st_atim,
            status.st_mtim};
    }
    // A folder's status as far as this holds it.
    struct stat status() const
    {
        struct stat out { };
        out.st_mode = S_IFDIR | mode;
        out.st_uid = uid;
        out.st_gid = gid;
        out.st_atim = accessed;
        out.st_mtim = modified;
        return out;
    }
    friend bool operator==(const RemovedFolder& a, const RemovedFolder& b)
    {
        return a.folder == b.folder && a.uid == b.uid && a.gid == b.gid && a.mode == b.mode && a.accessed.tv_sec == b.accessed.tv_sec
            && a.accessed.tv_nsec == b.accessed.tv_nsec && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
    }
};

}  // namespace tess
