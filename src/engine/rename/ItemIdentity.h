#pragma once

#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

namespace tess {

// What makes an item the same item after it moved: its device, its inode, its
// kind and, where the file system records it, its birth time. Content is not
// identity: a file another program writes to while the batch runs (a log, a
// download) keeps all of these and is still the renamed item; a file put in
// its place is another inode, or, where the file system hands a freed inode
// number straight to the next file (ext4 does), another birth time; a folder
// replaced by a file is another kind.
struct ItemIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    mode_t kind = 0;  // the S_IFMT bits
    // statx's btime, where the file system gives one.
    bool hasBirth = false;
    std::int64_t birthSeconds = 0;
    std::uint32_t birthNanoseconds = 0;

    // Without a birth time: lstat does not give one.
    static ItemIdentity of(const struct stat& status)
    {
        return {status.st_dev, status.st_ino, static_cast<mode_t>(status.st_mode & S_IFMT)};
    }

    // `now` is this item. A birth time counts only where both readings have one.
    bool matches(const ItemIdentity& now) const
    {
        const bool sameBirth
            = !hasBirth || !now.hasBirth || (birthSeconds == now.birthSeconds && birthNanoseconds == now.birthNanoseconds);
        return now.device == device && now.inode == inode && now.kind == kind && sameBirth;
    }

    friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

}  // namespace tess
