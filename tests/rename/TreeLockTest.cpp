#include "rename/TreeLock.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tess::test {
namespace {

// Takes the lock of `root` in a child process, as another process's batch
// takes it (the child makes system calls only: it shares no logger thread):
// 0 taken, 1 refused, 2 other.
int lockInChild(const std::string& root)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            ::_exit(2);
        }
        ::_exit(::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno == EWOULDBLOCK ? 1
                                                                               : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

// One holder per tree: a second holder, in this process with its own open
// folder or in another process, is refused until the first lets go; other
// trees are not affected, and a link to the root leads to the same lock.
TEST(TreeLockTest, OneHolderPerTreeAcrossHoldersAndProcesses)
{
    TempDir dir;
    dir.makeDir("tree/sub");
    dir.makeDir("other");
    ASSERT_EQ(::symlink((dir / "tree").c_str(), (dir / "link").c_str()), 0);
    {
        Result<TreeLock> first = TreeLock::acquire(dir / "tree");
        ASSERT_TRUE(first.ok());
        EXPECT_TRUE(first.value().held());

        for (const char* path : {"tree", "link"}) {
            Result<TreeLock> second = TreeLock::acquire(dir / path);
            ASSERT_FALSE(second.ok()) << path;
            EXPECT_EQ(second.error().message, TreeLock::kBusyMessage);
            EXPECT_EQ(second.error().domain, kAppErrorDomain);
        }
        EXPECT_EQ(lockInChild(dir / "tree"), 1);
        EXPECT_EQ(lockInChild(dir / "other"), 0);
        EXPECT_EQ(lockInChild(dir / "tree/sub"), 0);

        // A moved lock stays one lock.
        TreeLock moved = std::move(first).value();
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(TreeLock::acquire(dir / "tree").ok());
    }
    EXPECT_EQ(lockInChild(dir / "tree"), 0);
    EXPECT_TRUE(TreeLock::acquire(dir / "tree").ok());
}

// A root that cannot be opened never stops a batch on its own: the batch
// meets what is wrong with the tree itself.
TEST(TreeLockTest, ARootThatCannotBeOpenedIsNotLocked)
{
    TempDir dir;
    dir.writeFile("a file", "x");
    for (const char* path : {"missing", "a file"}) {
        Result<TreeLock> lock = TreeLock::acquire(dir / path);
        ASSERT_TRUE(lock.ok()) << path;
        EXPECT_FALSE(lock.value().held()) << path;
    }
}

}  // namespace
}  // namespace tess::test
