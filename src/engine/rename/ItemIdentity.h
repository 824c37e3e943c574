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
    // What else tells items apart where there is no birth time: the size and
    // the change time (which a move, a write or a change of mode moves on).
    std::int64_t size = 0;
    std::int64_t changeSeconds = 0;
    std::uint32_t changeNanoseconds = 0;

    // Without a birth time: lstat does not give one.
    static ItemIdentity of(const struct stat& status)
    {
        return {status.st_dev, status.st_ino, static_cast<mode_t>(status.st_mode & S_IFMT), false, 0, 0,
            static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_ctim.tv_sec),
            static_cast<std::uint32_t>(status.st_ctim.tv_nsec)};
    }

    // `now` is this item. A birth time counts only where both readings have one.
    bool matches(const ItemIdentity& now) const
    {
        const bool sameBirth
            = !hasBirth || !now.hasBirth || (birthSeconds == now.birthSeconds && birthNanoseconds == now.birthNanoseconds);
        return now.device == device && now.inode == inode && now.kind == kind && sameBirth;
    }

    // The undo's rule, stricter than `matches`: `now` is the item this reading
    // recorded and nothing else. Where both readings have a birth time it
    // decides. Where they do not (ext4 with small inodes, NTFS through FUSE:
    // a freed inode number goes to the next item at once), a file or link
    // must also keep its size and, when this reading was taken after the move
    // (`readAfterMove`; the move itself changes it), its change time. A
    // folder is told by device, inode and kind alone: its size and change
    // time follow what is put in it and taken out.
    bool isStillTheRecordedItem(const ItemIdentity& now, bool readAfterMove) const
    {
        if (now.device != device || now.inode != inode || now.kind != kind) {
            return false;
        }
        if (hasBirth && now.hasBirth) {
            return birthSeconds == now.birthSeconds && birthNanoseconds == now.birthNanoseconds;
        }
        if (kind == S_IFDIR) {
            return true;
        }
        const bool sameChange = changeSeconds == now.changeSeconds && changeNanoseconds == now.changeNanoseconds;
        return size == now.size && (!readAfterMove || sameChange);
    }

    friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
};

}  // namespace tess
