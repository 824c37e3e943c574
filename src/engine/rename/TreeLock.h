#pragma once

#include "core/Error.h"
#include "rename/RenameInstruction.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tess {

// One rename batch or undo at a time on a folder tree, across processes,
// accounts and computers that share the tree, and none on a tree that holds
// or lies inside a tree a batch works on.
//
// The lock is an entry the batch makes in the tree's root folder
// (TreeLockMarker), which only the tree's writers can make: an account that
// can merely read the tree cannot hold it. Making it needs no lock of the
// file system, so a file system that keeps none (a network file system
// without a lock manager) is covered too. The folder is held open from
// `acquire` until the object is destroyed, so the batch can tell whether its
// root path still names that folder (`rootChange`); the marker is removed
// from that folder, wherever it is by then. A marker left by a Tessaline that
// ended without removing it (a crash, a kill) is taken over.
class TreeLock {
public:
    // Another batch holds the tree, a tree that holds it, or a folder the
    // batch works in: the error's message is the sentence for the user (what
    // holds it, as far as can be told, and what to do). `within` holds the
    // batch's moves (paths relative to `root`): a batch of another Tessaline
    // whose root lies inside one of the folders they touch or move is found
    // from them. Where the root cannot be opened the lock is not held (a WARN
    // line says so) and the batch goes on: the lock never stops a batch that
    // the tree itself allows; where no marker can be made in it, the lock
    // holds only against this process, and `note` says so.
    static Result<TreeLock> acquire(const std::string& root, const std::vector<RenameInstruction>& within = {});

    TreeLock(TreeLock&& other) noexcept;
    TreeLock& operator=(TreeLock&& other) noexcept;
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;
    ~TreeLock();

    // The marker is in the tree's root: every other Tessaline is kept out.
    bool held() const { return !m_markerText.empty(); }

    // Where the lock keeps out no other Tessaline (no marker could be made
    // in the root), the sentence that says so in the batch's result; empty
    // otherwise.
    const std::string& note() const { return m_note; }

    // The root as the batch was given it.
    const std::string& root() const { return m_root; }

    // Whether the root path still names the folder this lock holds: nothing
    // when it does (or when the folder could not be held), else what
    // happened to it, as a clause ("was moved away", "was replaced by
    // another item").
    std::optional<std::string> rootChange() const;

private:
    TreeLock(std::string root, int fd);
    // Refuses for a live marker in another folder of the tree's line (above
    // the root, or inside a folder the batch works in).
    std::optional<Error> refuseNested(const std::vector<RenameInstruction>& within) const;
    void release();

    std::string m_root;
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::string m_markerText;
    bool m_registered = false;
    std::string m_note;
};

}  // namespace tess
