#pragma once

#include "UniqueFd.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tess {

// One file of the daemon's log, appended to by the daemon. Either a user's
// log, <home>/.local/state/quenby/Tessaline-helper.log, in a folder tree the
// user controls, which is written as the user (UserFileAccess): the user's
// permissions, quota and share of the disk apply. Its folders are opened
// without following symbolic links and only through folders of the user or
// root, and what is created belongs to the user. Or a log of root's own at a
// fixed path, readable by root only.
//
// The file is opened with O_NOFOLLOW and written only while it is a regular
// file with a single link. When an append would take it past `sizeLimit`,
// the file is first renamed to "<name>.1" (replacing an older one) and a new
// file is begun: the log takes at most twice the limit. When that rename
// fails (something the rename cannot replace stands at "<name>.1"), nothing
// is written, and nothing more until that rename succeeds: the file never
// grows past its limit. A text is written whole
// or not at all: what a short write left of it is cut off again.
class LogFile {
public:
    static constexpr std::size_t kDefaultSizeLimit = 8 * 1024 * 1024;
    static constexpr std::string_view kUserLogName = "Tessaline-helper.log";

    static LogFile forUser(const std::string& home, uid_t owner, gid_t ownerGroup, std::size_t sizeLimit);
    static LogFile forRoot(const std::string& path, std::size_t sizeLimit);

    // "<home>/.local/state/quenby/Tessaline-helper.log"
    static std::string userLogPath(const std::string& home);

    const std::string& path() const { return m_path; }

    struct Appended {
        enum class Status { written,
            failed,
            // At its size limit, and it could not be rotated.
            full };
        Status status = Status::failed;
        std::string failure;  // why it was not written

        bool written() const { return status == Status::written; }
    };

    // Makes the user's log folders that are missing (a failure is ignored).
    void createFolders() const;
    // Appends `text`, whole or not at all. With `rotateFirst` (the file
    // was full and could not be rotated before), the file takes nothing
    // more until it has been rotated.
    Appended append(std::string_view text, bool rotateFirst = false) const;

private:
    LogFile() = default;
    UniqueFd openFolder(bool create) const;
    Appended appendHere(std::string_view text, bool rotateFirst) const;
    // Renames the file to "<name>.1"; the error number when that failed.
    int rotate(int folder) const;

    std::string m_path;
    std::string m_folder;  // root's log: the folder of the file
    std::string m_name;
    std::string m_home;  // a user's log: the home folder
    bool m_userLog = false;
    uid_t m_owner = 0;
    gid_t m_ownerGroup = 0;
    std::size_t m_sizeLimit = kDefaultSizeLimit;
};

}  // namespace tess
