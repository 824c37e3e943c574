/*
 * Drives the daemon's createDirectory and renameFile requests against a seeded folder tree, and
 * checks three things for each case: the reply (success flag and message), what is left on disk,
 * and the lines the daemon writes to its log. SetUp brings up polkit and the daemon, hands over
 * home, then seeds tree/folder and tree/file, which several cases collide with. Each table-driven
 * test runs its cases in order under SCOPED_TRACE, so the checks on disk after the loop see their
 * combined effect. The log is read only at the end through finishedLog, after the daemon has been
 * stopped.
 */
#include "DaemonFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tess::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class FileOperationsTest : public DaemonFixture {
protected:
    // The seeded entries are made last, after the fixture, polkit, the daemon and the home
    // handover. Every test counts on tree/folder being a directory and tree/file being a file
    // holding "file".
    void SetUp() override
    {
        DaemonFixture::SetUp();
        startPolkit();
        startDaemon();
        handOverHome();
        m_dir->makeDir("tree/folder");
        m_dir->writeFile("tree/file", "file");
    }

    // Uses lstat, so a symbolic link to a directory reports false, and so does a missing path.
    // relative is taken from the test folder.
    bool isDirectory(const std::string& relative) const
    {
        struct stat info { };
        return ::lstat((*m_dir / relative).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    // Stops the daemon before reading its log, so it belongs after the last request of a test.
    std::string finishedLog()
    {
        m_daemon->terminate();
        return readLog();
    }
};

TEST_F(FileOperationsTest, CreateDirectory)
{
    struct Case {
        const char* name;
        std::string path;
        HelperReply expected;
        const char* createdFolder;  // relative to the test folder, or null
    };
    const std::string root = m_dir->path();
    // Cases run in this order against one tree. The existing folder succeeds with an empty
    // message. "//", "/./" and a trailing slash are accepted and resolve to tree/b, while a path
    // with a ".." component is refused whole. A failing parent is reported by the first component
    // that cannot be made, here tree/file, not by the full requested path.
    const Case cases[] = {
        {"existing folder", root + "/tree/folder", {true, "", ""}, "tree/folder"},
        {"file in the way", root + "/tree/file", {false, "A file already exists at the target directory path", ""}, nullptr},
        {"standardised path", root + "/tree//./b/", {true, "", ""}, "tree/b"},
        {"parent component", root + "/tree/a/../c", {false, "Refused a path with a \".\" or \"..\" component: " + root + "/tree/a/../c", ""}, nullptr},
        {"missing parent chain", root + "/tree/p/q/r", {true, "", ""}, "tree/p/q/r"},
        {"file as a parent", root + "/tree/file/sub", {false, "Could not create directory " + root + "/tree/file: Not a directory", ""}, nullptr},
        {"relative path", "tree/relative", {false, "Path is not absolute: tree/relative", ""}, nullptr},
        {"dangling symbolic link in the way", root + "/tree/dangling/sub", {false, "Refused to follow a symbolic link: " + root + "/tree/dangling", ""}, nullptr},
    };
    // Made before the loop because the last case needs tree/dangling in place. Its target does not
    // exist, so the refusal shows the daemon stops at the link instead of creating through it.
    ASSERT_EQ(::symlink("/nonexistent/folder", (root + "/tree/dangling").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = m_client->createDirectory(c.path, kTimeout);
        // ok() is the transport outcome; a refused request still arrives as a reply with success
        // false. A false ok() ends the test.
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.reply, c.expected);
        // Only cases that should leave a folder name one; failing cases are judged by the reply
        // and by the checks after the loop.
        if (c.createdFolder != nullptr) {
            EXPECT_TRUE(isDirectory(c.createdFolder));
        }
    }
    // The refused ".." path created neither the folder it passes through nor the one it ends in.
    EXPECT_FALSE(m_dir->exists("tree/a"));
    EXPECT_FALSE(m_dir->exists("tree/c"));
    EXPECT_EQ(m_dir->readFile("tree/file"), "file");

    std::string log = finishedLog();
    // The request line carries the path as sent, while the success line checked next carries the
    // resolved tree/b.
    EXPECT_THAT(log, HasSubstr("] [INFO] Request to create directory: " + root + "/tree//./b/\n"));
    EXPECT_THAT(log, HasSubstr("] [INFO] Successfully created directory: " + root + "/tree/b\n"));
    // An existing folder is logged at DEBUG, not as an error.
    EXPECT_THAT(log, HasSubstr("] [DEBUG] Directory already exists at " + root + "/tree/folder\n"));
    EXPECT_THAT(log, HasSubstr("] [ERROR] Failed to create directory " + root + "/tree/file/sub: Could not create"));
    // A file in the way is answered, not logged.
    EXPECT_THAT(log, Not(HasSubstr("A file already exists")));
}

TEST_F(FileOperationsTest, Rename)
{
    const std::string root = m_dir->path();
    m_dir->writeFile("tree/move-me", "payload");
    m_dir->writeFile("tree/deep-me", "deep");
    m_dir->writeFile("tree/dotted", "dotted");
    m_dir->writeFile("tree/kept", "kept");
    m_dir->writeFile("tree/target", "target");
    ASSERT_EQ(::symlink("/nonexistent/target", (root + "/tree/dangling").c_str()), 0);

    struct Case {
        const char* name;
        std::string source;
        std::string destination;
        HelperReply expected;
    };
    // Unlike createDirectory, renameFile accepts ".." in the destination: m1/../m2 ends as
    // tree/m2/dotted. An existing target yields the bare system text "File exists", and both files
    // keep their contents. A dangling link is moved as a link, and moving a folder into itself
    // returns the bare "Invalid argument".
    const Case cases[] = {
        {"plain rename", root + "/tree/move-me", root + "/tree/moved", {true, "", ""}},
        {"missing parent chain", root + "/tree/deep-me", root + "/tree/n1/n2/deep", {true, "", ""}},
        {"parent named through a missing folder", root + "/tree/dotted", root + "/tree/m1/../m2/dotted", {true, "", ""}},
        {"missing source", root + "/tree/ghost", root + "/tree/g1/ghost", {false, "Source file does not exist: " + root + "/tree/ghost", ""}},
        {"existing target is never replaced", root + "/tree/kept", root + "/tree/target", {false, "File exists", ""}},
        {"dangling symbolic link is an item", root + "/tree/dangling", root + "/tree/link", {true, "", ""}},
        {"folder into itself: bare system text", root + "/tree/folder", root + "/tree/folder/inside", {false, "Invalid argument", ""}},
        {"relative destination", root + "/tree/kept", "kept-too", {false, "Path is not absolute: kept-too", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = m_client->renameFile(c.source, c.destination, kTimeout);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.reply, c.expected);
    }
    EXPECT_EQ(m_dir->readFile("tree/moved"), "payload");
    EXPECT_EQ(m_dir->readFile("tree/n1/n2/deep"), "deep");
    EXPECT_EQ(m_dir->readFile("tree/m2/dotted"), "dotted");
    // The missing source is detected before any of the destination's parents are made.
    EXPECT_FALSE(m_dir->exists("tree/g1")) << "a missing source creates nothing";
    EXPECT_EQ(m_dir->readFile("tree/kept"), "kept");
    EXPECT_EQ(m_dir->readFile("tree/target"), "target");
    // One byte is held back so the buffer stays null-terminated. A positive count means tree/link
    // is still a symbolic link, not something made at its target.
    char link[64] = {};
    EXPECT_GT(::readlink((root + "/tree/link").c_str(), link, sizeof link - 1), 0);
    EXPECT_TRUE(isDirectory("tree/folder"));

    std::string log = finishedLog();
    // Source and destination are joined by " → " (U+2192).
    EXPECT_THAT(log, HasSubstr("] [INFO] Request to rename: " + root + "/tree/move-me \u2192 " + root + "/tree/moved\n"));
    EXPECT_THAT(log, HasSubstr("] [INFO] Successfully renamed: " + root + "/tree/move-me \u2192 " + root + "/tree/moved\n"));
    // The failure line names only the source, then the reason.
    EXPECT_THAT(log, HasSubstr("] [ERROR] Failed to rename " + root + "/tree/kept: File exists\n"));
    EXPECT_THAT(log, Not(HasSubstr("Source file does not exist")));
}

TEST_F(FileOperationsTest, ANameWithLineBreaksIsLoggedAsOneEscapedLine)
{
    const std::string root = m_dir->path();
    // The name holds a newline followed by text shaped like a log line prefix, plus a carriage
    // return before "end".
    const std::string name = "evil\n[2001-01-01 00:00:00.000] [INFO] forged\rend";
    m_dir->writeFile("tree/" + name, "x");
    auto result = m_client->renameFile(root + "/tree/" + name, root + "/tree/plain", kTimeout);
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.reply.success) << result.reply.message;

    std::string log = finishedLog();
    // A newline is written as the two characters \n and a carriage return as \x0D, so the whole
    // name stays on one log line.
    const std::string escaped = "evil\\n[2001-01-01 00:00:00.000] [INFO] forged\\x0Dend";
    EXPECT_THAT(log, HasSubstr("] [INFO] Request to rename: " + root + "/tree/" + escaped + " \u2192 " + root + "/tree/plain\n"));
    EXPECT_THAT(log, HasSubstr("] [INFO] Successfully renamed: " + root + "/tree/" + escaped + " \u2192 " + root + "/tree/plain\n"));
    // No log line begins with the forged prefix, and no raw carriage return survives.
    EXPECT_THAT(log, Not(HasSubstr("\n[2001-01-01")));
    EXPECT_THAT(log, Not(HasSubstr("\r")));
}

TEST_F(FileOperationsTest, RenameReportsAParentItCannotCreate)
{
    const std::string root = m_dir->path();
    m_dir->writeFile("tree/source", "s");
    auto result = m_client->renameFile(root + "/tree/source", root + "/tree/file/below/name", kTimeout);
    ASSERT_TRUE(result.ok());
    // The reply puts "Failed to create parent directory: " in front of the createDirectory error
    // text. The source stays in place with its content.
    EXPECT_EQ(result.reply.message, "Failed to create parent directory: Could not create directory " + root + "/tree/file: Not a directory");
    EXPECT_FALSE(result.reply.success);
    EXPECT_EQ(m_dir->readFile("tree/source"), "s");
}

}  // namespace
}  // namespace tess::test
