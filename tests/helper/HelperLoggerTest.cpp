/*
 * Checks the logging parts the daemon relies on. HelperLogger keeps entries in a bounded memory
 * buffer until a user's home is handed over, then writes them through a worker into that home's
 * log file; drain waits until the worker has written what is queued, and configure adds root's
 * files, with activity lines in root.activity.log beside the record file. LogText escapes and
 * clips text for log lines, ClientSession and LogLimiter limit how often refusals and connections
 * are logged, and PathRules standardizes paths. Tests that must write as other users skip unless
 * run as root.
 */
#include "HelperLogger.h"
#include "ClientSession.h"
#include "DaemonFixture.h"
#include "Gate.h"
#include "LogLimiter.h"
#include "LogText.h"
#include "PathRules.h"
#include "TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>
#include <utility>

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    // Counts occurrences that do not overlap, moving past each match; "aaaa" holds "aa" twice.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The entries of a log file without their times: "[LEVEL] message" lines.
std::string entriesOf(const std::string& log)
{
    std::string entries;
    for (std::size_t line = 0; line < log.size();) {
        const std::size_t end = log.find('\n', line);
        // An entry starts after the first "] ", the end of the time, and the +1 keeps the newline;
        // every line must contain "] ".
        const std::size_t start = log.find("] ", line) + 2;
        entries += log.substr(start, end - start + 1);
        line = end + 1;
    }
    return entries;
}

TEST(HelperLoggerTest, KeepsEntriesUntilTheHandOverWithinItsLimit)
{
    TempDir home;
    {
        // Room for three entries of 73 bytes.
        HelperLogger logger(250);
        for (int i = 1; i <= 6; ++i)
            logger.log("entry " + std::to_string(i) + " " + std::string(30, 'x'), "DEBUG");
        // No home yet, so there is no log file and entries wait in memory.
        EXPECT_FALSE(logger.logPath().has_value());
        EXPECT_TRUE(logger.setUserHome(home.path(), ::getuid(), ::getgid()));
        logger.log("after", "INFO");
        // A second home changes nothing.
        TempDir other;
        // A second hand-over reports success but keeps the first home's log and creates nothing in
        // the other one.
        EXPECT_TRUE(logger.setUserHome(other.path(), ::getuid(), ::getgid()));
        EXPECT_TRUE(logger.drain(1s));
        EXPECT_EQ(logger.logPath(), home / ".local/state/quenby/Tessaline-helper.log");
        EXPECT_FALSE(other.exists(".local"));
    }
    std::string log = home.readFile(".local/state/quenby/Tessaline-helper.log");
    EXPECT_THAT(log, HasSubstr("] [DEBUG] entry 1 "));
    EXPECT_THAT(log, HasSubstr("] [DEBUG] entry 3 "));
    EXPECT_THAT(log, Not(HasSubstr("entry 4")));
    EXPECT_THAT(log, HasSubstr("] [ERROR] 3 log entries were dropped while waiting for the user's home folder\n"));
    // The buffered entries come first, then the drop count, then entries logged after the
    // hand-over.
    EXPECT_LT(log.find("entry 3"), log.find("dropped"));
    EXPECT_LT(log.find("dropped"), log.find("] [INFO] after\n"));
}

TEST(HelperLoggerTest, EachUsersLinesWaitApartAndOnlyTheirOwnDropsAreCountedInTheirLog)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "logs are given to other users as root";
    // The first hand-over is by the user whose lines fit, then by the one
    // whose lines overflowed its buffer; root's log is written throughout.
    for (const uid_t first : {5002u, 5001u}) {
        // The first pass hands over 5002's home, the user whose lines fit; the second hands over
        // 5001's, whose lines overflowed.
        SCOPED_TRACE(first);
        TempDir home;
        TempDir var;
        // The home of the user who hands it over, as its log is written as
        // that user.
        ASSERT_EQ(::chown(home.path().c_str(), first, first), 0);
        {
            // Room for three lines of each user, and the daemon's own apart.
            HelperLogger logger(300);
            // The logger is built with a 300-byte buffer for each user and one of its own;
            // configure names root's record file, and activity lines go to root.activity.log in
            // the same folder.
            logger.configure(var / "root.log", LogFile::kDefaultSizeLimit);
            logger.log("daemon line", "INFO");
            for (int i = 0; i < 10; ++i)
                logger.log("flood " + std::to_string(i) + " " + std::string(40, 'x'), "DEBUG", 5001);
            logger.log("quiet line", "INFO", 5002);
            // An action line goes to root's record file as well as to the user's buffer.
            logger.log("done as root", "INFO", 5002, HelperLogger::Record::action);
            // Before any hand-over, root's files have every line.
            ASSERT_TRUE(logger.drain(2s));
            EXPECT_EQ(countOf(var.readFile("root.activity.log"), "] [DEBUG] [uid 5001] flood "), 10u);
            EXPECT_THAT(var.readFile("root.log"), HasSubstr("] [INFO] [uid 5002] done as root\n"));
            EXPECT_TRUE(logger.setUserHome(home.path(), first, first));
            ASSERT_TRUE(logger.drain(2s));
        }
        const std::string log = home.readFile(".local/state/quenby/Tessaline-helper.log");
        EXPECT_THAT(log, HasSubstr("] [INFO] daemon line\n"));
        if (first == 5002) {
            // 5002's log gets the daemon's own line and its two lines, and nothing of 5001's flood
            // or its drop count.
            EXPECT_EQ(entriesOf(log), "[INFO] daemon line\n[INFO] quiet line\n[INFO] done as root\n");
        } else {
            EXPECT_EQ(countOf(log, "] [DEBUG] flood "), 3u);
            EXPECT_THAT(log, HasSubstr("] [ERROR] 7 log entries were dropped while waiting for the user's home folder\n"));
            EXPECT_THAT(log, Not(HasSubstr("quiet line")));
        }
        // Root's activity file has all ten lines whichever pass it is: only the waiting buffers
        // drop lines.
        EXPECT_EQ(countOf(var.readFile("root.activity.log"), "] [DEBUG] [uid 5001] flood "), 10u);
    }
}

TEST(HelperLoggerTest, EscapesControlCharacters)
{
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain text stays", "plain /path/name.txt", "plain /path/name.txt"},
        {"line feed", "a\nb", "a\\nb"},
        {"carriage return and tab", "a\rb\tc", "a\\x0Db\\x09c"},
        {"escape and delete", "\x1B[31m\x7F", "\\x1B[31m\\x7F"},
        {"C1 next line (U+0085), unlike the lone byte 0x85", "a\xC2\x85"
                                                             "b\x85",
            "a\\u{0085}b\\x85"},
        {"no-break space and accents stay", "\xC2\xA0\xC3\xA9", "\xC2\xA0\xC3\xA9"},
        {"a lone C2 byte at the end", "x\xC2", "x\\xC2"},
        {"bytes that are not UTF-8", "\xFF\xFE", "\\xFF\\xFE"},
        {"raw C1 bytes", "a\x85\x9B"
                         "b",
            "a\\x85\\x9Bb"},
        {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"an encoded surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"a sequence cut short", "\xE2\x80"
                                 "x",
            "\\xE2\\x80x"},
        {"right-to-left override (U+202E)", "evil\xE2\x80\xAEtxt.exe", "evil\\u{202E}txt.exe"},
        {"isolates and marks", "\xE2\x81\xA6\xE2\x80\x8F\xD8\x9C", "\\u{2066}\\u{200F}\\u{061C}"},
        {"line and paragraph separators", "a\xE2\x80\xA8"
                                          "b\xE2\x80\xA9",
            "a\\u{2028}b\\u{2029}"},
        {"zero width space and BOM", "\xE2\x80\x8B\xEF\xBB\xBF", "\\u{200B}\\u{FEFF}"},
        {"a tag character", "\xF3\xA0\x80\x81", "\\u{E0001}"},
        {"a backslash, so that no name reads like an escape", "a\\x0Ab\\", "a\\\\x0Ab\\\\"},
        {"soft hyphen (U+00AD)", "soft\xC2\xAD"
                                 "hyphen",
            "soft\\u{00AD}hyphen"},
        {"musical formatting control (U+1D173)", "a\xF0\x9D\x85\xB3"
                                                 "b",
            "a\\u{1D173}b"},
        {"Arabic number sign and combining grapheme joiner", "\xD8\x80\xCD\x8F", "\\u{0600}\\u{034F}"},
        {"variation selector and zero width joiner", "\xE2\x9D\xA4\xEF\xB8\x8F\xE2\x80\x8D", "\xE2\x9D\xA4\\u{FE0F}\\u{200D}"},
        {"Hangul filler and an unassigned ignorable", "\xE3\x85\xA4\xF3\xA0\xBF\xBF", "\\u{3164}\\u{E0FFF}"},
        {"CJK, emoji and combining marks stay", "\xE6\x97\xA5\xF0\x9F\x98\x80"
                                                "e\xCC\x81",
            "\xE6\x97\xA5\xF0\x9F\x98\x80"
            "e\xCC\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HelperLogger::escapeControls(c.text), c.expected);
    }
}

// Every code point is escaped exactly when it is a control, a format
// character, a line or paragraph separator or default-ignorable, as ICU
// classifies it, or one of the two noncharacters at the end of the BMP.
TEST(HelperLoggerTest, EscapesExactlyTheInvisibleCodePoints)
{
    std::size_t escaped = 0;
    // Every code point from 0x80 up to the last one is tried, skipping surrogates, which have no
    // UTF-8 form.
    for (UChar32 code = 0x80; code <= 0x10FFFF; ++code) {
        if (U_IS_SURROGATE(code))
            continue;
        char bytes[4];
        int32_t length = 0;
        // Four bytes hold the UTF-8 form of any code point, and length ends at 1 to 4.
        U8_APPEND_UNSAFE(bytes, length, code);
        const std::string text(bytes, static_cast<std::size_t>(length));
        const int8_t type = u_charType(code);
        const bool invisible = type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || type == U_LINE_SEPARATOR
            || type == U_PARAGRAPH_SEPARATOR || u_hasBinaryProperty(code, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)
            || code == 0xFFFE || code == 0xFFFF;
        // A code point counts as escaped whenever escape changes the text at all.
        const bool isEscaped = LogText::escape(text) != text;
        ASSERT_EQ(isEscaped, invisible) << "U+" << std::hex << code;
        escaped += isEscaped ? 1 : 0;
    }
    // The lower bound guards against a classification that escapes nearly nothing but still
    // agrees.
    EXPECT_GT(escaped, 4096u);
}

TEST(HelperLoggerTest, NeverWritesThroughALinkInTheUsersFolder)
{
    TempDir home;
    TempDir outside;
    outside.writeFile("precious", "precious\n");
    home.makeDir(".local/state/quenby");
    struct Case {
        const char* name;
        bool hardLink;
    };
    for (const Case c : {Case {"symbolic link", false}, Case {"hard link", true}}) {
        SCOPED_TRACE(c.name);
        const std::string log = home / ".local/state/quenby/Tessaline-helper.log";
        ::unlink(log.c_str());
        // A hard link has the same inode as the target, so it cannot be recognized from the file's
        // type; the outside file must still be unchanged.
        ASSERT_EQ(c.hardLink ? ::link((outside / "precious").c_str(), log.c_str())
                             : ::symlink((outside / "precious").c_str(), log.c_str()),
            0);
        HelperLogger logger;
        EXPECT_TRUE(logger.setUserHome(home.path(), ::getuid(), ::getgid()));
        logger.log("must not land in the target", "INFO");
        EXPECT_TRUE(logger.drain(1s));
        EXPECT_EQ(outside.readFile("precious"), "precious\n");
    }
}

TEST(HelperLoggerTest, NothingTheUserPutsAtItsLogHoldsTheLoggerOrTakesALine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the log is written as another user by root only";
    // What the user may put where its log goes: a pipe (with or without a
    // reader), its own file under a lease, a folder. The logger writes as
    // the user, gives up on the line at once and goes on with root's record.
    enum class Kind { pipe,
        pipeWithReader,
        leased,
        folder };
    struct Case {
        const char* name;
        Kind kind;
    };
    for (const Case c : {Case {"a pipe", Kind::pipe}, Case {"a pipe with a reader", Kind::pipeWithReader},
             Case {"a file under a lease", Kind::leased}, Case {"a folder", Kind::folder}}) {
        SCOPED_TRACE(c.name);
        TempDir home;
        TempDir var;
        home.makeDir(".local/state/quenby");
        const std::string log = home / ".local/state/quenby/Tessaline-helper.log";
        int held = -1;
        if (c.kind == Kind::pipe || c.kind == Kind::pipeWithReader) {
            // Opening a FIFO for writing without a reader blocks; a logger that opened it that way
            // would hang here.
            ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
        } else if (c.kind == Kind::folder) {
            home.makeDir(".local/state/quenby/Tessaline-helper.log");
        } else {
            home.writeFile(".local/state/quenby/Tessaline-helper.log", "mine\n");
        }
        for (const std::string& path : {home.path(), home / ".local", home / ".local/state", home / ".local/state/quenby", log})
            ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
        if (c.kind == Kind::pipeWithReader) {
            // A reader opened non-blocking, so the test itself never waits for a writer.
            held = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else if (c.kind == Kind::leased) {
            // The lease's holder hears of the break by SIGIO, which would end
            // this test.
            ASSERT_NE(::signal(SIGIO, SIG_IGN), SIG_ERR);
            held = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
            // A read lease makes another process's open for writing wait until the lease is
            // released or broken.
            ASSERT_EQ(::fcntl(held, F_SETLEASE, F_RDLCK), 0) << ::strerror(errno);
        }

        HelperLogger logger;
        logger.configure(var / "root.log", LogFile::kDefaultSizeLimit);
        EXPECT_TRUE(logger.setUserHome(home.path(), 4242, 4242));
        logger.log("a line for the user", "INFO", 4242);
        const std::uint64_t action = logger.log("done as root", "INFO", 4242, HelperLogger::Record::action);
        // The action record must be written while the user's log is blocked, so root's record does
        // not wait behind it.
        EXPECT_TRUE(logger.waitForRecord(action, 5s)) << "the logger was held";
        EXPECT_TRUE(logger.drain(5s)) << "the user's log writer was held";
        // Were the logger waiting for a reader or for the lease, it would be
        // let go here, before it ends.
        if (c.kind == Kind::pipe) {
            // A reader appears only now, after draining; had the logger been blocked in open, it
            // would go on and write, and the read below would catch that line.
            held = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        } else if (c.kind == Kind::leased) {
            ::close(std::exchange(held, -1));
        }
        EXPECT_TRUE(logger.drain(5s));
        if (held >= 0) {
            char read[64];
            // A read of 0 or -1 (no data on a non-blocking pipe) means no line reached it.
            EXPECT_LE(::read(held, read, sizeof read), 0) << "a line went into the pipe";
            ::close(held);
        }
        EXPECT_THAT(var.readFile("root.log"), HasSubstr("] [INFO] [uid 4242] done as root\n"));
        if (c.kind == Kind::leased) {
            // The leased file keeps only the user's own text.
            EXPECT_EQ(home.readFile(".local/state/quenby/Tessaline-helper.log"), "mine\n");
            ::signal(SIGIO, SIG_DFL);
        }
    }
}

TEST(HelperLoggerTest, WritesOnlyThroughFoldersOfTheUserOrRoot)
{
    // The user is 4242; a folder of the path that belongs to 4343 could be
    // rearranged by that other account, so nothing is written below it.
    struct Case {
        const char* name;
        uid_t localOwner;
        bool written;
    };
    // Only the owner of .local differs between the cases; the user can write below .local/state
    // either way.
    for (const Case c : {Case {"a third account's folder", 4343, false}, Case {"the user's folder", 4242, true}}) {
        SCOPED_TRACE(c.name);
        TempDir home;
        home.makeDir(".local/state");
        // The log is written as the user, who may write below .local/state
        // either way: only the owner of .local differs.
        if (::chown(home.path().c_str(), 4242, 4242) != 0 || ::chown((home / ".local").c_str(), c.localOwner, 4242) != 0
            || ::chown((home / ".local/state").c_str(), 4242, 4242) != 0)
            GTEST_SKIP() << "changing owners needs root";
        {
            HelperLogger logger;
            EXPECT_TRUE(logger.setUserHome(home.path(), 4242, 4242));
            logger.log("entry", "INFO");
            EXPECT_TRUE(logger.drain(1s));
        }
        // The log folder exists only when every folder on the path belongs to the user.
        EXPECT_EQ(home.exists(".local/state/quenby"), c.written);
        struct stat info { };
        if (c.written) {
            ASSERT_EQ(::lstat((home / ".local/state/quenby/Tessaline-helper.log").c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 4242u);
        }
    }
}

TEST(HelperLoggerTest, DropsWhatDoesNotFitTheQueueAndSaysHowMuch)
{
    TempDir home;
    constexpr int kEntries = 20000;
    {
        // Room for a few entries only: the worker cannot keep up.
        HelperLogger logger(HelperLogger::kDefaultBufferLimit, 2048);
        EXPECT_TRUE(logger.setUserHome(home.path(), ::getuid(), ::getgid()));
        // The queue holds 2048 bytes, far less than 20000 entries need, so the worker falls behind
        // and entries are dropped.
        for (int i = 0; i < kEntries; ++i)
            logger.log("entry " + std::to_string(i), "INFO");
        EXPECT_TRUE(logger.drain(10s));
    }
    std::string log = home.readFile(".local/state/quenby/Tessaline-helper.log");
    std::size_t written = countOf(log, "] [INFO] entry ");
    std::size_t dropped = 0;
    // Each drop is reported as an "[ERROR] N log lines dropped" entry; the number starts 10 bytes
    // after "] [ERROR] ".
    for (auto at = log.find("] [ERROR] "); at != std::string::npos; at = log.find("] [ERROR] ", at + 1)) {
        std::size_t number = at + 10;
        ASSERT_EQ(log.compare(log.find(' ', number), 18, " log lines dropped"), 0) << log.substr(at, 80);
        dropped += std::stoul(log.substr(number));
    }
    EXPECT_GT(dropped, 0u);
    // Every entry is either written or counted in a drop line, none lost without a count.
    EXPECT_EQ(written + dropped, static_cast<std::size_t>(kEntries));
    EXPECT_THAT(log, HasSubstr("] [INFO] entry 0\n")) << "the first entries are kept";
}

// A client that floods the queue before anybody handed over a home: its
// lines are dropped and counted under its uid in root's activity file, and
// every line of what was done as root reaches root's record.
TEST(HelperLoggerTest, AFullQueueDropsActivityNeverWhatWasDoneAsRoot)
{
    TempDir var;
    constexpr int kEntries = 20000;
    constexpr int kActionEvery = 500;
    {
        HelperLogger logger(HelperLogger::kDefaultBufferLimit, 2048);
        // The 64 MiB limit keeps rotation from removing any action line during the test.
        logger.configure(var / "root.log", 64 * 1024 * 1024);
        for (int i = 0; i < kEntries; ++i) {
            logger.log("ping " + std::to_string(i), "DEBUG", 4242);
            if (i % kActionEvery == 0) {
                // log returns a nonzero id for an action, so action lines are never refused
                // outright.
                EXPECT_NE(logger.log("Successfully renamed: " + std::to_string(i), "INFO", 4242, HelperLogger::Record::action), 0u);
            }
        }
        EXPECT_TRUE(logger.drain(10s));
    }
    // One action every 500 pings over 20000 gives 40 action lines, all of which must be in root's
    // record.
    EXPECT_EQ(countOf(var.readFile("root.log"), "] [INFO] [uid 4242] Successfully renamed: "), static_cast<std::size_t>(kEntries / kActionEvery));
    const std::string activity = var.readFile("root.activity.log");
    const std::string droppedLine = "] [ERROR] [uid 4242] ";
    std::size_t dropped = 0;
    for (auto at = activity.find(droppedLine); at != std::string::npos; at = activity.find(droppedLine, at + 1)) {
        const std::size_t number = at + droppedLine.size();
        ASSERT_EQ(activity.compare(activity.find(' ', number), 18, " log lines dropped"), 0) << activity.substr(at, 80);
        dropped += std::stoul(activity.substr(number));
    }
    EXPECT_GT(dropped, 0u);
    // Ping lines that reach the activity file plus those counted as dropped add up to all 20000.
    EXPECT_EQ(countOf(activity, "] [DEBUG] [uid 4242] ping ") + dropped, static_cast<std::size_t>(kEntries));
}

TEST(HelperLoggerTest, WritesAUsersLogAsTheUserWhoseShareOfTheDiskIsSpent)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the log is written as another user by root only";
    // The user's home is a file system that keeps a quarter of its blocks
    // for root, and the user has written until nothing else was left.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string image = dir / "home.img";
    const std::string home = dir / "home";
    dir.makeDir("home");
    // A 4 MiB ext4 image with 25 percent of its blocks kept for root.
    if (std::system(("truncate -s 4M '" + image + "' && mkfs.ext4 -q -F -m 25 '" + image + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkfs.ext4 is not available";
    TestMount mounted("-o loop '" + image + "'", home);
    if (!mounted.mounted())
        GTEST_SKIP() << "loop mounts are not possible here";
    dir.makeDir("home/.local/state/quenby");
    const std::string log = home + "/.local/state/quenby/Tessaline-helper.log";
    dir.writeFile("home/.local/state/quenby/Tessaline-helper.log", "");
    for (const std::string& path : {home, home + "/.local", home + "/.local/state", home + "/.local/state/quenby", log})
        ASSERT_EQ(::chown(path.c_str(), 4242, 4242), 0);
    // The child drops to 4242 and writes 1 KiB blocks until a write fails.
    const pid_t filler = ::fork();
    if (filler == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(4242) != 0 || ::setuid(4242) != 0)
            ::_exit(2);
        int fd = ::open((home + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string block(1024, 'f');
        while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
        }
        // Only ENOSPC counts as full, and fsync makes sure the blocks were really allocated; any
        // other error ends with status 1.
        const bool full = errno == ENOSPC && ::fsync(fd) == 0;
        ::_exit(full ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(filler, &status, 0), filler);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the user's share was not filled";

    // Root's record is on the same file system, as on a system of one
    // partition, and the same thread writes it right after the user's log,
    // as root again: with root's reserve.
    {
        HelperLogger logger;
        logger.configure(home + "/root.log", LogFile::kDefaultSizeLimit);
        EXPECT_TRUE(logger.setUserHome(home, 4242, 4242));
        logger.log("a line for the user", "INFO", 4242);
        const std::uint64_t action = logger.log("done as root", "INFO", 4242, HelperLogger::Record::action);
        // Root's record is written on the same file system right after the user's line, as root,
        // so it can use the reserve.
        EXPECT_TRUE(logger.waitForRecord(action, 5s)) << "root's record was not written";
        EXPECT_TRUE(logger.drain(5s));
    }
    // Nothing of root's reserve went to the user's log; root still has it.
    EXPECT_EQ(dir.readFile("home/.local/state/quenby/Tessaline-helper.log"), "");
    EXPECT_THAT(dir.readFile("home/root.log"), HasSubstr("] [INFO] [uid 4242] done as root\n"));
    const int byRoot = ::open((home + "/by-root").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(byRoot, 0);
    const std::string block(4096, 'r');
    // 4 KiB can still be written as root, so the logger left the reserve untouched.
    EXPECT_EQ(::write(byRoot, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    EXPECT_EQ(::fsync(byRoot), 0);
    ::close(byRoot);
}

// The log folder of user 5001 does not answer (a file system that hangs):
// every access to it waits at a gate until the test opens it.
TEST(HelperLoggerTest, AUserLogFolderThatDoesNotAnswerHoldsOnlyThatUsersLines)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "logs are given to other users as root";
    TempDir var;
    TempDir slowHome;
    TempDir quickHome;
    ASSERT_EQ(::chown(slowHome.path().c_str(), 5001, 5001), 0);
    ASSERT_EQ(::chown(quickHome.path().c_str(), 5002, 5002), 0);
    auto gate = std::make_shared<Gate>();
    {
        HelperLogger logger;
        logger.configure(var / "root.log", LogFile::kDefaultSizeLimit);
        // The hook is called with each path the logger accesses for a user's log; paths under the
        // slow home wait for the gate.
        logger.setUserLogHook([gate, slow = slowHome.path()](const std::string& path) {
            if (path.rfind(slow + "/", 0) == 0)
                gate->wait();
        });
        logger.log("a line of the daemon's own", "INFO");

        // The slow user's hand-over waits for its folder no longer than its
        // bound, and says why; asked again, it says so at once.
        const Outcome first = logger.setUserHome(slowHome.path(), 5001, 5001, 300ms);
        ASSERT_FALSE(first);
        EXPECT_EQ(first.reason(), "the log folder " + slowHome.path() + "/.local/state/quenby did not answer in time");
        // A repeated hand-over does not wait again while the earlier access is still held.
        const Outcome again = logger.setUserHome(slowHome.path(), 5001, 5001, 300ms);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.reason(), "the log folder " + slowHome.path() + "/.local/state/quenby has not answered an earlier hand-over");

        // Nothing else waits for it: another user's hand-over and lines,
        // and what was done as root for the slow user, whose other lines
        // also go to root's activity until its folder answers.
        EXPECT_TRUE(logger.setUserHome(quickHome.path(), 5002, 5002, 300ms));
        logger.log("a line of the quick user", "INFO", 5002);
        logger.log("a line of the slow user", "INFO", 5001);
        // The fifth argument is a request number, which appears in root's record as "[request 1]".
        const std::uint64_t action = logger.log("done as root", "INFO", 5001, HelperLogger::Record::action, 1);
        EXPECT_TRUE(logger.waitForRecord(action, 1s));
        EXPECT_TRUE(waitUntil([&] { return quickHome.exists(".local/state/quenby/Tessaline-helper.log"); }, 5s));
        EXPECT_TRUE(waitUntil([&] { return countOf(quickHome.readFile(".local/state/quenby/Tessaline-helper.log"), "] [INFO] a line of the quick user\n") == 1; }, 5s));
        EXPECT_THAT(var.readFile("root.log"), HasSubstr("] [INFO] [uid 5001] [request 1] done as root\n"));
        // Until its folder answers, the slow user's lines go to root's activity file.
        EXPECT_THAT(var.readFile("root.activity.log"), HasSubstr("] [INFO] [uid 5001] a line of the slow user\n"));
        EXPECT_FALSE(slowHome.exists(".local"));

        // Once it answers, the slow user's log, the main one, is made and
        // takes the lines that waited for it.
        gate->open();
        // Opening the gate lets the slow user's log be created and take the lines that waited.
        EXPECT_TRUE(logger.drain(5s));
    }
    const std::string slowLog = slowHome.readFile(".local/state/quenby/Tessaline-helper.log");
    EXPECT_THAT(slowLog, HasSubstr("] [INFO] a line of the daemon's own\n"));
    EXPECT_THAT(slowLog, HasSubstr("] [INFO] a line of the slow user\n"));
    EXPECT_THAT(slowLog, HasSubstr("] [INFO] done as root\n"));
    EXPECT_THAT(slowLog, Not(HasSubstr("quick user")));
}

TEST(HelperLoggerTest, RotatesItsFileOnceAtTheSizeLimit)
{
    TempDir home;
    {
        HelperLogger logger;
        // An empty record path with a 4096-byte limit: only the user's log is written.
        logger.configure("", 4096);
        EXPECT_TRUE(logger.setUserHome(home.path(), ::getuid(), ::getgid()));
        // Each line is about 100 bytes with its time, so roughly 40 fit in one file and the log
        // rotates several times.
        for (int i = 0; i < 300; ++i)
            logger.log("entry " + std::to_string(i) + " " + std::string(60, 'x'), "INFO");
        EXPECT_TRUE(logger.drain(5s));
    }
    const std::string current = home.readFile(".local/state/quenby/Tessaline-helper.log");
    const std::string older = home.readFile(".local/state/quenby/Tessaline-helper.log.1");
    EXPECT_LE(current.size(), 4096u);
    // The older file is filled to within 200 bytes of the limit before rotating, so rotation comes
    // at the limit and not earlier.
    EXPECT_GT(older.size(), 4096u - 200);
    EXPECT_LE(older.size(), 4096u);
    EXPECT_THAT(current, HasSubstr("] [INFO] entry 299 "));
    // Entry 0 was in a file that later rotations removed, and no .2 file exists.
    EXPECT_EQ(older.find("entry 0 "), std::string::npos) << "only one older file is kept";
    EXPECT_FALSE(home.exists(".local/state/quenby/Tessaline-helper.log.2"));
}

TEST(HelperLoggerTest, CutsLongArgumentsOnACharacterBoundary)
{
    struct Case {
        const char* name;
        std::string argument;
        std::string expected;
    };
    const Case cases[] = {
        {"short stays", "/tmp/x", "/tmp/x"},
        {"exactly the limit stays", std::string(256, 'a'), std::string(256, 'a')},
        {"longer", std::string(300, 'a'), std::string(256, 'a') + "\u2026 (300 bytes)"},
        {"not inside a character", std::string(255, 'a') + "\xC3\xA9" + "b", std::string(255, 'a') + "\u2026 (258 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogText::clip(c.argument), c.expected);
    }
}

TEST(ClientSessionTest, LogsRefusalsOncePerIntervalPerUserWhateverTheConnections)
{
    TempDir home;
    TempDir var;
    const std::string rootLog = var / "root.log";
    {
        HelperLogger logger;
        logger.configure(rootLog, LogFile::kDefaultSizeLimit);
        EXPECT_TRUE(logger.setUserHome(home.path(), ::getuid(), ::getgid()));
        LogLimiter::Clock::time_point now {};
        // One refusal line per 10 s and the default connection budget; the clock is the test's
        // now, moved by hand.
        LogLimiter limits({1, 10s}, LogLimiter::kConnections, [&now] { return now; });
        // Two connections of this user take turns; another user has a budget of its own.
        PeerContext peer {1, ::getuid(), ::getgid(), 1};
        ClientSession first(logger, peer, limits);
        ClientSession second(logger, peer, limits);
        ClientSession other(logger, {2, 4242, 4242, 1}, limits);
        // In five rounds only round 0's refusal fits each uid's budget; requests 1 to 4 and their
        // four refusals are not logged.
        for (int i = 0; i < 5; ++i) {
            ClientSession& session = i % 2 == 0 ? first : second;
            session.request("Request " + std::to_string(i));
            session.refuse("Refused " + std::to_string(i));
            other.request("Other " + std::to_string(i));
            other.refuse("Other refused " + std::to_string(i));
        }
        // Ten seconds later one refusal fits again: Refused 5 carries the four left out, and
        // Refused 6 is counted again.
        now += 10s;
        second.request("Request 5");
        second.refuse("Refused 5");
        first.request("Request 6");
        first.refuse("Refused 6");
        // A request that is not refused is logged with what it did.
        now += 10s;
        first.request("Request 7");
        first.log("Done 7", "INFO");
        first.request("Request 8");
        first.finishRequest();
        logger.drain(1s);
    }
    // Once the budget allows, the end of a connection tells what was not logged.
    EXPECT_EQ(entriesOf(home.readFile(".local/state/quenby/Tessaline-helper.log")),
        "[INFO] Request 0\n"
        "[ERROR] Refused 0\n"
        "[INFO] Request 5\n"
        "[ERROR] Refused 5 (4 more refusals from uid 0 were not logged)\n"
        "[INFO] Request 7\n"
        "[INFO] Done 7\n"
        "[INFO] Request 8\n"
        "[ERROR] 1 more refusal from uid 0 was not logged\n");
    // The other user's lines go to root's activity file under its uid, with its four missing
    // refusals reported at the end.
    EXPECT_EQ(entriesOf(var.readFile("root.activity.log")),
        "[INFO] [uid 4242] Other 0\n"
        "[ERROR] [uid 4242] Other refused 0\n"
        "[ERROR] [uid 4242] 4 more refusals from uid 4242 were not logged\n");
    // No action was logged, so root's record file is never created.
    EXPECT_FALSE(var.exists("root.log"));
}

TEST(LogLimiterTest, LetsABurstThroughThenOneLinePerShare)
{
    LogLimiter::Clock::time_point now {};
    // A burst of three connection lines, then one more line each second (3 lines per 3 s).
    LogLimiter limits(LogLimiter::kRefusals, {3, 3s}, [&now] { return now; });
    std::vector<bool> written;
    for (int i = 0; i < 5; ++i)
        written.push_back(limits.admit(7, LogLimiter::Kind::connection).write);
    EXPECT_EQ(written, (std::vector<bool> {true, true, true, false, false}));
    // Missed lines are not reported while the budget is spent.
    EXPECT_EQ(limits.takeDueCount(7, LogLimiter::Kind::connection), 0u) << "the budget is spent";
    now += 1s;  // a third of the interval gives one line
    auto admitted = limits.admit(7, LogLimiter::Kind::connection);
    EXPECT_TRUE(admitted.write);
    // The next admitted line carries the two left out before it.
    EXPECT_EQ(admitted.notWritten, 2u);
    EXPECT_FALSE(limits.admit(7, LogLimiter::Kind::connection).write);
    const auto counts = limits.takeAllCounts();
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(LogLimiter::countText(counts[0]), "1 more connection from uid 7 was not logged");
    // takeAllCounts empties the counts it returns.
    EXPECT_TRUE(limits.takeAllCounts().empty());
    // kOtherUsers groups the count under "other users" in place of a uid.
    EXPECT_EQ(LogLimiter::countText({LogLimiter::kOtherUsers, LogLimiter::Kind::refusal, 12}), "12 more refusals from other users were not logged");
}

TEST(PathRulesTest, StandardisesAbsolutePathsOnly)
{
    struct Case {
        const char* input;
        std::optional<std::string> expected;
    };
    // Repeated slashes and "." are removed, ".." goes back one folder but never above "/", a
    // trailing slash is dropped; a path that does not start with "/" gives nullopt.
    const Case cases[] = {
        {"/a//./b/", "/a/b"},
        {"/a/b/../../../c", "/c"},
        {"/..", "/"},
        {"/", "/"},
        {"/a/./../b/.", "/b"},
        {"a/b", std::nullopt},
        {"~/x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathRules::standardize(c.input), c.expected) << c.input;
    EXPECT_EQ(PathRules::parent("/a/b/c"), "/a/b");
    EXPECT_EQ(PathRules::parent("/a/"), "/");
    // A trailing slash is ignored, and the parent of a folder just below the root is "/".
    EXPECT_EQ(PathRules::parent("/a"), "/");
}

TEST(PathRulesTest, FindsDotComponentsButNotNamesThatBeginWithDots)
{
    struct Case {
        const char* path;
        bool parent;  // has a ".." component
        bool current;  // has a "." component
    };
    const Case cases[] = {
        {"/a/../b", true, false},
        {"/a/b/..", true, false},
        {"..", true, false},
        {"/a/./b", false, true},
        {"/a/b/.", false, true},
        {"/a/.hidden/..name/...", false, false},
        {"/a/b../.c/x.", false, false},
        {"/a//b/", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathRules::hasDotComponent(c.path, false), c.parent) << c.path;
        // With the second argument true, "." components also count; names that only begin or end
        // with dots are not components.
        EXPECT_EQ(PathRules::hasDotComponent(c.path, true), c.parent || c.current) << c.path;
    }
}

}  // namespace
}  // namespace tess::test
