// Root's log from the daemon's first request on: what was done as root is on
// disk before the client hears of it, whether or not anybody has handed over
// a home, and a request whose client has gone changes nothing.

#include "DaemonFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Optional;
using ::testing::StartsWith;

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

// Whole lines appended to `path` until the last page of the file has `room`
// bytes left.
void leaveRoomInLastPage(const std::string& path, std::size_t room)
{
    constexpr std::size_t kPage = 4096;
    const std::size_t size = std::filesystem::file_size(path);
    std::size_t needed = (2 * kPage - room - size % kPage) % kPage;
    std::ofstream out(path, std::ios::app);
    if (needed % 64 != 0)
        out << std::string(needed % 64 - 1, 'x') << '\n';
    for (needed -= needed % 64; needed > 0; needed -= 64)
        out << std::string(63, 'x') << '\n';
}

// Fills the file system of `folder` with a file of its own; its path.
std::string fillFileSystem(const std::string& folder)
{
    const std::string filler = folder + "/filler";
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    while (fd >= 0 && ::write(fd, block.data(), 1) > 0) {
    }
    EXPECT_EQ(errno, ENOSPC);
    ::close(fd);
    return filler;
}

// The runs of the daemon on root's record, each from its start line on.
std::vector<std::string> runsOf(const std::string& record)
{
    std::vector<std::string> runs;
    const std::string start = "] [INFO] Helper started, pid ";
    for (auto at = record.find(start); at != std::string::npos;) {
        const auto next = record.find(start, at + 1);
        runs.push_back(record.substr(record.rfind('\n', at) + 1, next == std::string::npos ? std::string::npos : record.rfind('\n', next) - record.rfind('\n', at)));
        at = next;
    }
    return runs;
}

// The message of the line of request `number` in `run` that begins with
// `prefix` ("Request to", "Outcome: "); empty when there is none.
std::optional<std::string> lineOf(const std::string& run, int number, const std::string& prefix)
{
    const auto at = run.find("] [request " + std::to_string(number) + "] " + prefix);
    if (at == std::string::npos)
        return std::nullopt;
    const auto message = run.find("] " + prefix, at + 1) + 2;
    return run.substr(message, run.find('\n', message) - message);
}

class RootRecordTest : public DaemonFixture {
protected:
    std::string arrow(const std::string& from, const std::string& to) const { return *m_dir / from + " \u2192 " + (*m_dir / to); }

    // Root's record on a small file system of its own, with the daemon
    // started on it (and with `extra`) once the record holds its start line;
    // empty when no such file system can be mounted here.
    std::optional<std::string> startOnSmallRecord(DaemonProcess::Environment extra = {})
    {
        m_dir->makeDir("var");
        m_small = std::make_unique<TestMount>("-t tmpfs -o size=256k,mode=0755 tmpfs", *m_dir / "var");
        if (!m_small->mounted())
            return std::nullopt;
        const std::string record = *m_dir / "var/root.log";
        extra["TESSALINE_HELPER_ROOT_LOG"] = record;
        startPolkit();
        startDaemon(extra);
        EXPECT_TRUE(waitUntil([&] { return readFile(record).find("Helper started") != std::string::npos; }, 10s));
        return record;
    }

    std::unique_ptr<TestMount> m_small;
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
    EXPECT_THAT(readRecord(), HasSubstr("] [INFO] [uid 0] Successfully renamed: " + arrow("by-root", "by-root.moved") + "\n"));
    auto ofTester = asTester([&] { return m_client->renameFile(*m_dir / "by-tester", *m_dir / "by-tester.moved", kTimeout); });
    ASSERT_TRUE(ofTester.reply.success) << ofTester.reply.message;
    EXPECT_THAT(readRecord(), HasSubstr("] [INFO] [uid 4242] Successfully renamed: " + arrow("by-tester", "by-tester.moved") + "\n"));

    EXPECT_EQ(m_daemon->terminate(), 0);
    const std::string record = readRecord();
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
    EXPECT_THAT(readRecord(), HasSubstr("] [INFO] [uid 4242] Successfully renamed: " + arrow("file", "renamed") + "\n"));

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
    EXPECT_THAT(readRecord(), HasSubstr("] [INFO] [uid 4242] Successfully renamed: " + arrow("file", "renamed") + "\n"));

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
    const std::string record = readRecord();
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
    const auto small = startOnSmallRecord();
    if (!small)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const std::string& record = *small;

    // The record holds whole lines that leave 64 bytes of its last page,
    // less than a request's line: the line would be cut there. Then the
    // file system fills up.
    leaveRoomInLastPage(record, 64);
    const std::string before = readFile(record);
    const std::string filler = fillFileSystem(*m_dir / "var");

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

    // With room again, the next request is carried out. The lines that found
    // no room come first: the refused request and its outcome.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    auto renamed = m_client->renameFile(*m_dir / "file", *m_dir / "moved", kTimeout);
    EXPECT_TRUE(renamed.reply.success) << renamed.reply.message;
    EXPECT_EQ(m_daemon->terminate(), 0);
    const std::string after = readFile(record);
    ASSERT_EQ(after.compare(0, before.size(), before), 0);
    const std::string added = after.substr(before.size());
    EXPECT_EQ(added.substr(0, 2), "[2");
    EXPECT_EQ(lineOf(added, 1, "Request to"), "Request to rename: " + arrow("file", "moved"));
    EXPECT_THAT(lineOf(added, 1, "Outcome: "), Optional(StartsWith("Outcome: failure: Not carried out: the line of this request could not be written")));
    EXPECT_EQ(lineOf(added, 2, "Request to"), "Request to rename: " + arrow("file", "moved"));
    EXPECT_EQ(lineOf(added, 2, "Successfully"), "Successfully renamed: " + arrow("file", "moved"));
    EXPECT_EQ(lineOf(added, 2, "Outcome: "), "Outcome: success");
    EXPECT_LT(added.find("[request 1] Outcome: "), added.find("[request 2] Request to"));
}

TEST_F(RootRecordTest, ARootLogFolderThatNeverAnswersRefusesAnAuthorisedRequestWithinOneBound)
{
    // Root's log folder is a FUSE mount that never answers.
    m_dir->makeDir("var");
    auto hung = std::make_unique<UnansweredFuseMount>(*m_dir / "var");
    if (!hung->mounted())
        GTEST_SKIP() << "FUSE cannot be mounted here";
    startPolkit();
    startDaemon({{"TESSALINE_HELPER_ROOT_LOG", *m_dir / "var/root.log"}});

    // The request's line is not on the record in time: nothing is done, and
    // the wait for its outcome's line takes nothing more from the request.
    m_dir->writeFile("file", "content");
    const auto start = std::chrono::steady_clock::now();
    auto refused = m_client->renameFile(*m_dir / "file", *m_dir / "moved", 60s);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused.reply.message, "Not carried out: the line of this request could not be written to root's record (its line was not written within 10 s)");
    EXPECT_LT(took, 15s) << "one bound for the request's lines on the record, not one per line";
    EXPECT_TRUE(m_dir->exists("file"));
    EXPECT_FALSE(m_dir->exists("moved"));
    // The mount goes (its waiting writes fail), and the daemon stops. A
    // sanitizer's check at exit could not stop a thread that still waits.
    hung.reset();
    EXPECT_EQ(m_daemon->terminate(), 0);
}

// A request's line on root's record without its outcome: either the disk
// filled after the request was carried out, or the daemon ended before it
// answered. The first is named on the daemon's standard error with its
// outcome, which the record takes once there is room; the second has no
// outcome before the next run's start line, and nothing names it.
TEST_F(RootRecordTest, ARequestWithoutItsOutcomeIsEitherDoneBeforeTheDiskFilledOrCutOffByTheDaemonsEnd)
{
    // The daemon is killed between the checks of a rename of "doomed" and
    // the rename itself.
    DaemonProcess::Environment environment {
        {"TESSALINE_HELPER_CHECKPOINT", writeScript("end-daemon", "case \"$1\" in */doomed) kill -KILL $PPID ;; esac\n")}};
    const auto small = startOnSmallRecord(environment);
    if (!small)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const std::string& record = *small;
    environment["TESSALINE_HELPER_ROOT_LOG"] = record;

    // Done, then the disk filled: the record has room for the request's
    // line, which is written before the rename, and not for the next.
    m_dir->writeFile("file", "content");
    const std::string requestLine = "[0000-00-00 00:00:00.000] [INFO] [uid 0] [request 1] Request to rename: " + arrow("file", "moved") + "\n";
    leaveRoomInLastPage(record, requestLine.size() + 8);
    const std::string filler = fillFileSystem(*m_dir / "var");
    auto renamed = m_client->renameFile(*m_dir / "file", *m_dir / "moved", kTimeout);
    ASSERT_TRUE(renamed.ok());
    EXPECT_TRUE(renamed.reply.success) << renamed.reply.message;
    EXPECT_TRUE(m_dir->exists("moved"));
    EXPECT_THAT(readFile(record), EndsWith("] [INFO] [uid 0] [request 1] Request to rename: " + arrow("file", "moved") + "\n"));
    const std::string named = "app.quenby.tessaline.helper: Root's record lacks the outcome of request 1 of uid 0 (Request to rename: "
        + arrow("file", "moved") + "): Outcome: success (" + record + ": cannot write: No space left on device)\n";
    EXPECT_THAT(daemonStandardError(), HasSubstr(named));

    // Room again: the outcome is written before the next line of the record.
    ASSERT_EQ(::unlink(filler.c_str()), 0);
    ASSERT_TRUE(m_client->createDirectory(*m_dir / "made", kTimeout).reply.success);

    // Killed before the rename: the client hears nothing, nothing is done.
    m_dir->writeFile("doomed", "content");
    auto cut = m_client->renameFile(*m_dir / "doomed", *m_dir / "doomed.moved", kTimeout);
    EXPECT_FALSE(cut.ok());
    EXPECT_TRUE(waitUntil([&] { return !m_daemon->running(); }, 10s));
    EXPECT_TRUE(m_dir->exists("doomed"));
    EXPECT_FALSE(m_dir->exists("doomed.moved"));
    startDaemon(environment);
    EXPECT_EQ(m_daemon->terminate(), 0);

    // What the record and standard error tell apart.
    const std::vector<std::string> runs = runsOf(readFile(record));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(lineOf(runs[0], 1, "Request to"), "Request to rename: " + arrow("file", "moved"));
    EXPECT_EQ(lineOf(runs[0], 1, "Outcome: "), "Outcome: success") << "the outcome, written once there was room";
    EXPECT_EQ(lineOf(runs[0], 1, "Successfully"), "Successfully renamed: " + arrow("file", "moved"));
    EXPECT_LT(runs[0].find("[request 1] Outcome: "), runs[0].find("[request 2] Request to"));
    EXPECT_EQ(lineOf(runs[0], 2, "Outcome: "), "Outcome: success");
    EXPECT_EQ(lineOf(runs[0], 3, "Request to"), "Request to rename: " + arrow("doomed", "doomed.moved"));
    EXPECT_EQ(lineOf(runs[0], 3, "Outcome: "), std::nullopt) << "cut off by the daemon's end";
    EXPECT_EQ(occurrences(daemonStandardError(), "Root's record lacks"), 1u);
}

}  // namespace
}  // namespace tess::test
