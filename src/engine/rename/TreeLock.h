#pragma once

#include "core/Error.h"

#include <string>

namespace tess {

// One rename batch or undo at a time on a folder tree, across processes and
// users: an exclusive advisory lock (flock) on the tree's root folder, which
// everyone who may read the folder can take. The lock is held from
// `acquire` until the object is destroyed (or the process ends, however it
// ends), so the batch holds it from its first step to its history file.
class TreeLock {
public:
    // Another batch holds the lock: the error's message is the sentence for
    // the user (what it is and what to do). Where the root cannot be opened
    // or its file system keeps no such locks (some network file systems),
    // the lock is not held (a WARN line says so) and the batch goes on: the
    // lock never stops a batch that the tree itself allows.
    static Result<TreeLock> acquire(const std::string& root);

    TreeLock(TreeLock&& other) noexcept;
    TreeLock& operator=(TreeLock&& other) noexcept;
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;
    ~TreeLock();

    // The lock is taken (false where the file system keeps none).
    bool held() const { return m_fd >= 0; }

    // The message of a refusal.
    static constexpr const char* kBusyMessage
        = "Another rename or undo of this folder is running, in this or another session. Wait until it has finished, then retry.";

private:
    explicit TreeLock(int fd)
        : m_fd(fd)
    {
    }
    int m_fd = -1;
};

}  // namespace tess
