#include "rename/TreeLock.h"

#include "log/AppLogger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace tess {

Result<TreeLock> TreeLock::acquire(const std::string& root)
{
    // Links are followed: a tree reached through a link to its root is the
    // same tree. Close-on-exec: no program the batch starts keeps it.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        TESS_LOG_WARN("⚠️ Tree lock: cannot open " + root + " (" + std::strerror(errno) + "); the batch runs without it");
        return TreeLock(-1);
    }
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return TreeLock(fd);
    }
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
        TESS_LOG_WARN("⚠️ Tree lock: " + root + " is locked by another rename or undo");
        return Error {kAppErrorDomain, -1, kBusyMessage};
    }
    TESS_LOG_WARN("⚠️ Tree lock: cannot lock " + root + " (" + std::strerror(error) + "); the batch runs without it");
    return TreeLock(-1);
}

TreeLock::TreeLock(TreeLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

TreeLock& TreeLock::operator=(TreeLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

TreeLock::~TreeLock()
{
    // Closing the only descriptor of its open file releases the lock.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

}  // namespace tess
