#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace tess {

// A folder a batch makes in place of another (root-relative) and the owner,
// group and mode the other had: an undo that makes the other again gives
// them back.
struct ReplacedFolder {
    std::string original;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;  // permission bits, with set-id and sticky bits

    // `original` as its status `status` (from before the batch) shows it.
    static ReplacedFolder of(std::string original, const struct stat& status)
    {
        return {std::move(original), status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 07777)};
    }
    friend bool operator==(const ReplacedFolder&, const ReplacedFolder&) = default;
};

}  // namespace tess
