/*
 * Tests that the daemon's rename and folder requests refuse any path that runs through a symbolic
 * link or reaches /proc, /sys, /dev or a "." or ".." component, and that nothing outside the named
 * folders changes. SetUp builds a tree beside an outside folder, plants links into that folder,
 * and takes a listing of it that every case compares against. The first test also installs a
 * checkpoint script that swaps a checked folder for a link between the daemon's checks and its
 * rename. The second test sends each refused path to four folder operations and checks their
 * replies.
 */
#include "DaemonFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tess::test {
namespace {

using ::testing::HasSubstr;

// Every name below `path`, folders with a trailing "/", links as "name -> target".
std::set<std::string> listTree(const std::string& path, const std::string& prefix = "")
{
    std::set<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    // A missing or unreadable folder gives an empty set, so a snapshot of a folder that has gone
    // compares as empty rather than failing.
    if (folder == nullptr)
        return names;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string full = path + "/" + name;
        // lstat does not follow links, so a link to a folder is listed under its own name and
        // never descended into. The listing cannot wander outside `path` this way. If lstat fails,
        // `info` stays zeroed and the entry is listed as a plain name.
        struct stat info { };
        ::lstat(full.c_str(), &info);
        if (S_ISDIR(info.st_mode)) {
            names.insert(prefix + name + "/");
            // The prefix grows one folder per level; listing the outside folder here gives
            // {"secret"}.
            for (const auto& below : listTree(full, prefix + name + "/"))
                names.insert(below);
        } else {
            names.insert(prefix + name);
        }
    }
    ::closedir(folder);
    return names;
}

bool isLink(const std::string& path)
{
    struct stat info { };
    // The link itself is examined, not its target, so a dangling link still counts as a link.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A tree with a folder of another owner's (outside) and links to it planted
// where a rename as root would follow them.
class PathSafetyTest : public DaemonFixture {
protected:
    void SetUp() override
    {
        DaemonFixture::SetUp();
        startPolkit();
        m_root = m_dir->path();
        m_dir->writeFile("outside/secret", "secret");
        m_dir->writeFile("tree/real/file", "file");
        m_dir->writeFile("tree/real/other", "other");
        m_dir->writeFile("tree/middle/victim", "victim");
        // Any path that goes through tree/link resolves into the outside folder, which is what
        // each refused case relies on.
        ASSERT_EQ(::symlink((m_root + "/outside").c_str(), (m_root + "/tree/link").c_str()), 0);
        // This link is the last component of a path, which the daemon is expected to rename itself
        // rather than follow.
        ASSERT_EQ(::symlink((m_root + "/outside/secret").c_str(), (m_root + "/tree/real/to-secret").c_str()), 0);
        // The snapshot is taken after the links are planted; any later difference means a case
        // reached the outside folder.
        m_outside = listTree(m_root + "/outside");
    }

    std::string m_root;
    std::set<std::string> m_outside;
};

TEST_F(PathSafetyTest, FollowsNoLinkInAnyComponent)
{
    // Between the checks and the rename, this swaps tree/middle for a link
    // to the outside folder (once).
    std::string swap = writeScript("swap", "case \"$1\" in */tree/middle/*)\n"
                                           "  [ -L '"
            + m_root + "/tree/middle' ] || { mv '" + m_root + "/tree/middle' '" + m_root + "/tree/middle.real' && ln -s '" + m_root + "/outside' '" + m_root + "/tree/middle'; } ;;\nesac\n");
    // The script is run with the path under check as $1, as its case pattern shows. It acts only
    // on paths under tree/middle, and the `[ -L ]` test keeps the swap from happening twice.
    startDaemon({{"TESSALINE_HELPER_CHECKPOINT", swap}});
    // The refusal names the link component itself, not the whole requested path, so the same text
    // fits every case that passes through tree/link.
    const std::string linkRefusal = "Refused to follow a symbolic link: " + m_root + "/tree/link";

    enum class Operation { rename,
        createDirectory };
    struct Case {
        const char* name;
        Operation operation;
        std::string path;
        std::string destination;
        HelperReply expected;
    };
    // The last three cases pin what is allowed. A link as the final component is renamed as an
    // entry. A link where a folder should be created counts as an existing file. A rename whose
    // folder is swapped after the checks still lands in the folder that was checked.
    const Case cases[] = {
        {"link as a middle component of the source", Operation::rename, m_root + "/tree/link/secret", m_root + "/tree/real/stolen",
            {false, linkRefusal, ""}},
        {"link as a middle component of the destination's parent", Operation::rename, m_root + "/tree/real/file",
            m_root + "/tree/link/sub/file", {false, linkRefusal, ""}},
        {"link as the destination's parent", Operation::rename, m_root + "/tree/real/other", m_root + "/tree/link/other",
            {false, linkRefusal, ""}},
        {"link in the middle of a folder to create", Operation::createDirectory, m_root + "/tree/link/made", "", {false, linkRefusal, ""}},
        {"a link as the last component is renamed itself", Operation::rename, m_root + "/tree/real/to-secret",
            m_root + "/tree/real/renamed-link", {true, "", ""}},
        {"a link as the folder to create is not followed", Operation::createDirectory, m_root + "/tree/link", "",
            {false, "A file already exists at the target directory path", ""}},
        {"folder swapped for a link after the checks", Operation::rename, m_root + "/tree/middle/victim",
            m_root + "/tree/middle/renamed", {true, "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // createDirectory takes no destination, so the empty destination of those cases is never
        // used.
        auto result = c.operation == Operation::rename ? m_client->renameFile(c.path, c.destination, kTimeout)
                                                       : m_client->createDirectory(c.path, kTimeout);
        // ok() only says a reply arrived; the assertion stops the loop so that a lost daemon does
        // not fail every later case too.
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.reply, c.expected);
        // Checked after each case, so a failure is traced to the case that changed the outside
        // folder.
        EXPECT_EQ(listTree(m_root + "/outside"), m_outside) << "nothing outside the named folders may change";
    }
    EXPECT_EQ(m_dir->readFile("tree/real/file"), "file");
    EXPECT_EQ(m_dir->readFile("tree/real/other"), "other");
    // The rename moved the link and not the file it points to, since outside/secret is still read
    // back below.
    EXPECT_TRUE(isLink(m_root + "/tree/real/renamed-link"));
    EXPECT_EQ(m_dir->readFile("outside/secret"), "secret");
    // The swapped rename happened in the folder that was checked.
    ASSERT_TRUE(isLink(m_root + "/tree/middle"));
    // The victim sits under the moved real folder, not under outside, so the rename used the
    // folder that was checked rather than resolving tree/middle again.
    EXPECT_EQ(m_dir->readFile("tree/middle.real/renamed"), "victim");
    EXPECT_FALSE(m_dir->exists("tree/middle.real/victim"));

    handOverHome();
    m_daemon->terminate();
    // Only the first case's refusal is matched in the log, with the link-naming message as its
    // reason.
    EXPECT_THAT(readLog(), HasSubstr("] [ERROR] Failed to rename " + m_root + "/tree/link/secret: " + linkRefusal + "\n"));
}

TEST_F(PathSafetyTest, RefusesTheKernelsOwnFileSystems)
{
    startDaemon();
    struct Case {
        const char* name;
        std::string path;
        std::string refusal;  // the reply of the folder operations
    };
    const std::string kernel = "Refused a path under /proc, /sys or /dev: ";
    // A path with ".." is refused for that component before it is resolved, so the last case gets
    // this message even though it leads under /proc.
    const std::string dots = "Refused a path with a \".\" or \"..\" component: ";
    const Case cases[] = {
        {"/proc", "/proc/self/comm", kernel + "/proc/self/comm"},
        {"/sys", "/sys/kernel/tessaline-test", kernel + "/sys/kernel/tessaline-test"},
        {"/dev", "/dev/shm/tessaline-test", kernel + "/dev/shm/tessaline-test"},
        {"/dev itself", "/dev", kernel + "/dev"},
        {"reached through ..", m_root + "/../../proc/self/comm", dots + m_root + "/../../proc/self/comm"},
    };
    m_dir->writeFile("tree/file", "file");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = m_client->createDirectory(c.path, kTimeout);
        EXPECT_EQ(made.reply, (HelperReply {false, c.refusal, ""}));
        // The rename's exact reply is not pinned, only that it carries the kernel refusal, and
        // this holds for the ".." case as well.
        auto moved = m_client->renameFile(m_root + "/tree/file", c.path, kTimeout);
        EXPECT_FALSE(moved.reply.success);
        EXPECT_THAT(moved.reply.message, HasSubstr(kernel));
        auto removed = m_client->removeDirectory(c.path, kTimeout);
        EXPECT_EQ(removed.reply, (HelperReply {false, c.refusal, ""}));
        auto applied = m_client->applyAttributes(m_root + "/tree", c.path, kTimeout);
        EXPECT_EQ(applied.reply, (HelperReply {false, c.refusal, ""}));
    }
    // The rename's source is still in place after every case, so no refused rename moved it.
    EXPECT_EQ(m_dir->readFile("tree/file"), "file");
    struct stat info { };
    // None of the four operations may have created this entry under /dev/shm.
    EXPECT_NE(::lstat("/dev/shm/tessaline-test", &info), 0);
}

}  // namespace
}  // namespace tess::test
