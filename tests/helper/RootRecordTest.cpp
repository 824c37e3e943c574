// Root's log from the daemon's first request on: what was done as root is on
// disk before the client hears of it, whether or not anybody has handed over
// a home, and a request whose client has gone changes nothing.

#include "DaemonFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The sum of the counts N in "N more connection tests from uid U were not
// logged" (and "1 more connection test ... was not logged") in `log`.
std::size_t connectionTestsNotLogged(const std::string& log, uid_t uid)
{
    std::size_t counted = 0;
    const std::string from = " from uid " + std::to_string(uid);
    for (const std::string& part : {" more connection tests" + from + " were not logged", " more connection test" + from + " was not logged"}) {
        for (auto at = log.find(part); at != std::string::npos; at = log.find(part, at + 1)) {
            const auto start = log.find_last_of(" (", at - 1) + 1;
            counted += std::stoul(log.substr(start, at - start));
        }
    }
    return counted;
}

class RootRecordTest : public DaemonFixture {
protected:
    std::string arrow(const std::string& from, const std::string& to) const { return *m_dir / from + " \u2192 " + (*m_dir / to); }
};

TEST_F(RootRecordTest, AnAuthorisedRequestIsOnRootsRecordBeforeItsReplyWithoutAnyHandOver)
{
    startPolkit();
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    m_dir->writeFile("by-root", "r");
    m_dir->writeFile("by-tester", "t");

    // Nobody hands over a home. As soon as each reply is in, its line is
    // on root's record, read without waiting.
    auto ofRoot = m_client->renameFile(*m_dir / "by-root", *m_dir / "by-root.moved", kTimeout);
    ASSERT_TRUE(ofRoot.reply.success) << ofRoot.reply.message;
    EXPECT_THAT(readFile(rootLogPath()), HasSubstr("] [INFO] [uid 0] Successfully renamed: " + arrow("by-root", "by-root.moved") + "\n"));
    auto ofTester = asTester([&] { return m_client->renameFile(*m_dir / "by-tester", *m_dir / "by-tester.moved", kTimeout); });
    ASSERT_TRUE(ofTester.reply.success) << ofTester.reply.message;
    EXPECT_THAT(readFile(rootLogPath()), HasSubstr("] [INFO] [uid 4242] Successfully renamed: " + arrow("by-tester", "by-tester.moved") + "\n"));

    EXPECT_EQ(m_daemon->terminate(), 0);
    const std::string record = readFile(rootLogPath());
    EXPECT_THAT(record, HasSubstr("] [INFO] [uid 0] Request to rename: " + arrow("by-root", "by-root.moved") + "\n"));
    EXPECT_THAT(record, HasSubstr("] [INFO] [uid 4242] Request to rename: " + arrow("by-tester", "by-tester.moved") + "\n"));
    EXPECT_THAT(record, Not(HasSubstr("testHelperConnection")));
    // The rest, the daemon's own lines included, is in root's activity,
    // each client's line with its uid.
    const std::string activity = readFile(rootActivityLogPath());
    EXPECT_THAT(activity, HasSubstr("] [INFO] Helper tool started and listening for connections\n"));
    EXPECT_THAT(activity, HasSubstr("] [DEBUG] [uid 0] testHelperConnection called\n"));
    EXPECT_THAT(activity, HasSubstr("] [DEBUG] [uid 4242] New XPC connection from client\n"));
    EXPECT_THAT(activity, HasSubstr("] [INFO] Received SIGTERM, notifying app and exiting\n"));
    EXPECT_THAT(activity, Not(HasSubstr("Successfully renamed")));
    EXPECT_FALSE(m_dir->exists("home/.local")) << "no user's log without a hand-over";
}

TEST_F(RootRecordTest, APingFloodDisplacesNoRecordAndIsCountedOnlyForItsOwnUser)
{
    startPolkit();
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    m_dir->writeFile("file", "content");

    // Before any hand-over, the tester pings thousands of times on one
    // connection, then renames.
    constexpr int kPings = 3000;
    EXPECT_EQ(testerAsksOnOneConnection({HelperSelector::testConnection, {}}, kPings), kPings);
    auto renamed = asTester([&] { return m_client->renameFile(*m_dir / "file", *m_dir / "renamed", kTimeout); });
    ASSERT_TRUE(renamed.reply.success) << renamed.reply.message;
    EXPECT_THAT(readFile(rootLogPath()), HasSubstr("] [INFO] [uid 4242] Successfully renamed: " + arrow("file", "renamed") + "\n"));

    // Root hands over its home: its log takes the daemon's lines and root's,
    // and says nothing of the tester's.
    handOverHome();
    EXPECT_EQ(m_daemon->terminate(), 0);
    const std::string ofRoot = readLog();
    EXPECT_THAT(ofRoot, HasSubstr("] [INFO] Helper tool started and listening for connections\n"));
    EXPECT_THAT(ofRoot, HasSubstr("] [DEBUG] testHelperConnection called\n")) << "root's own ping before its hand-over";
    EXPECT_THAT(ofRoot, Not(HasSubstr("dropped")));
    EXPECT_THAT(ofRoot, Not(HasSubstr("uid 4242")));
    EXPECT_THAT(ofRoot, Not(HasSubstr("renamed")));
    EXPECT_THAT(readFile(rootLogPath()), HasSubstr("] [INFO] [uid 4242] Successfully renamed: " + arrow("file", "renamed") + "\n"));

    // The tester's pings are in root's activity as its budget allows, and
    // the rest are counted there.
    const std::string activity = readFile(rootActivityLogPath());
    const std::size_t logged = occurrences(activity, "] [DEBUG] [uid 4242] testHelperConnection called\n");
    EXPECT_GE(logged, 10u);
    EXPECT_LE(logged, 20u) << "ten, then one every six seconds";
    EXPECT_EQ(logged + connectionTestsNotLogged(activity, 4242), static_cast<std::size_t>(kPings));
}

TEST_F(RootRecordTest, ARequestWhoseClientHangsUpWhilePolkitDecidesChangesNothing)
{
    startPolkit();
    ASSERT_TRUE(m_polkit->simulateHang(true));
    startDaemon();
    const std::string dropped = "] [ERROR] [uid 0] Dropped the request: the client closed its connection ";

    struct Case {
        const char* name;
        bool yesAtOnce;  // polkit's yes comes right after the hang-up, else once the request is dropped
    };
    const Case cases[] = {
        {"yes after the request was dropped", false},
        {"yes right after the hang-up", true},
    };
    std::size_t droppedSoFar = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.yesAtOnce ? "second" : "first";
        m_dir->writeFile(name, name);
        int fd = connectRaw(m_socket);
        ASSERT_GE(fd, 0);
        const std::string frame = requestFrame({HelperSelector::renameFile, {*m_dir / name, *m_dir / (name + ".moved")}});
        ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        ASSERT_TRUE(m_polkit->waitForHangingCall(10s)) << "polkit was not asked";
        ::close(fd);
        if (c.yesAtOnce) {
            ASSERT_TRUE(m_polkit->releaseHangingCalls());
        }
        // The daemon stops waiting once the client has gone.
        EXPECT_TRUE(waitUntil([&] { return occurrences(readFile(rootActivityLogPath()), dropped) > droppedSoFar; }, 10s))
            << readFile(rootActivityLogPath());
        droppedSoFar = occurrences(readFile(rootActivityLogPath()), dropped);
        if (!c.yesAtOnce) {
            EXPECT_THAT(readFile(rootActivityLogPath()),
                HasSubstr(dropped + "while polkit was deciding (rename for uid 0, pid " + std::to_string(::getpid()) + ")\n"));
            ASSERT_TRUE(m_polkit->releaseHangingCalls());
        }
        EXPECT_TRUE(m_dir->exists(name));
        EXPECT_FALSE(m_dir->exists(name + ".moved"));
    }

    // The late answers apply to nothing else; the next request is served.
    ASSERT_TRUE(m_polkit->simulateHang(false));
    m_dir->writeFile("third", "third");
    auto renamed = m_client->renameFile(*m_dir / "third", *m_dir / "third.moved", kTimeout);
    EXPECT_TRUE(renamed.reply.success) << renamed.reply.message;
    EXPECT_EQ(m_daemon->terminate(), 0);
    EXPECT_TRUE(m_dir->exists("first"));
    EXPECT_TRUE(m_dir->exists("second"));
    EXPECT_FALSE(m_dir->exists("first.moved"));
    EXPECT_FALSE(m_dir->exists("second.moved"));
    const std::string record = readFile(rootLogPath());
    EXPECT_THAT(record, Not(HasSubstr("first")));
    EXPECT_THAT(record, Not(HasSubstr("second")));
    EXPECT_THAT(record, HasSubstr("] [INFO] [uid 0] Successfully renamed: " + arrow("third", "third.moved") + "\n"));
    const std::string activity = readFile(rootActivityLogPath());
    EXPECT_THAT(activity, HasSubstr("] [INFO] [uid 0] Request to rename: " + arrow("first", "first.moved") + "\n"));
    EXPECT_EQ(occurrences(activity, dropped), 2u);
}

TEST_F(RootRecordTest, AFullFileSystemUnderRootsRecordRefusesAnAuthorisedRequestAndDoesNothing)
{
    // Root's log folder is a small file system of its own.
    m_dir->makeDir("var");
    const std::string var = *m_dir / "var";
    TestMount small("-t tmpfs -o size=256k,mode=0755 tmpfs", var);
    if (!small.mounted())
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    // The record already holds whole lines that leave 64 bytes of its last
    // page, less than a request's line: the line would be cut there.
    const std::string record = var + "/root.log";
    {
        std::ofstream out(record);
        for (int i = 0; i < 2 * 4096 / 64 - 1; ++i)
            out << std::string(63, 'x') << '\n';
    }
    ::chmod(record.c_str(), 0600);
    const std::string before = readFile(record);
    startPolkit();
    startDaemon({{"TESSALINE_HELPER_ROOT_LOG", record}});
    ASSERT_TRUE(m_client->testConnection(kTimeout).reply.success);

    // Then the file system fills up.
    const std::string filler = var + "/filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);

    // Polkit says yes, and nothing is done: the request's line cannot be
    // written, and the client and the service manager hear why.
    m_dir->writeFile("file", "content");
    auto refused = m_client->renameFile(*m_dir / "file", *m_dir / "moved", kTimeout);
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(refused.reply.success);
    EXPECT_THAT(refused.reply.message, ::testing::StartsWith("Not carried out: the line of this request could not be written to root's record ("));
    EXPECT_THAT(refused.reply.message, HasSubstr("No space left on device"));
    EXPECT_TRUE(m_dir->exists("file"));
    EXPECT_FALSE(m_dir->exists("moved"));
    EXPECT_THAT(daemonStandardError(), HasSubstr("app.quenby.tessaline.helper: Refused a request of uid 0 that polkit authorised: its line is not on root's record ("));
    // What was cut by the full disk is gone again: the record ends with its
    // last whole line.
    EXPECT_EQ(readFile(record), before);

    // With room again, the next request is carried out and its lines follow
    // the last whole line.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    auto renamed = m_client->renameFile(*m_dir / "file", *m_dir / "moved", kTimeout);
    EXPECT_TRUE(renamed.reply.success) << renamed.reply.message;
    EXPECT_EQ(m_daemon->terminate(), 0);
    const std::string after = readFile(record);
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    EXPECT_EQ(after.substr(before.size(), 2), "[2");
    EXPECT_THAT(after.substr(before.size()), HasSubstr("] [INFO] [uid 0] Request to rename: " + arrow("file", "moved") + "\n"));
    EXPECT_THAT(after.substr(before.size()), HasSubstr("] [INFO] [uid 0] Successfully renamed: " + arrow("file", "moved") + "\n"));
}

}  // namespace
}  // namespace tess::test
