#include "DaemonFixture.h"

#include "FrameIO.h"
#include "HelperLogger.h"
#include "LogText.h"
#include "PolkitAuthority.h"
#include "WireFormat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// The resident memory of process `pid` in kB (0 when unreadable).
long residentKilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

long fileSize(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Whether the daemon has closed `fd` (without waiting).
bool closedByDaemon(int fd)
{
    pollfd entry {fd, POLLIN, 0};
    char byte;
    return ::poll(&entry, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// A forked process of user `uid` (in the administrators' group "nogroup")
// and the parent's ends of its two pipes: one to let it go, one it reports on.
struct UserProcess {
    pid_t pid = -1;
    int control = -1;
    int report = -1;
};

// Forks a process of user `uid` that runs `body` with the child's ends of
// the control and report pipes, then exits; pid -1 when it could not start.
// Its group is `gid`; with another than the administrators', it belongs to
// theirs as a supplementary group.
UserProcess forkAsUser(uid_t uid, const std::function<void(int control, int report)>& body, gid_t gid = 65534)
{
    int control[2];
    int report[2];
    if (::pipe(control) != 0 || ::pipe(report) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(control[1]);
        ::close(report[0]);
        const gid_t administrators = 65534;
        if (::setgroups(gid == administrators ? 0 : 1, &administrators) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        body(control[0], report[1]);
        ::_exit(0);
    }
    ::close(control[0]);
    ::close(report[1]);
    return {pid, control[1], report[0]};
}

// A process of user `uid` (in the administrators' group "nogroup") that
// holds `count` connections to the daemon, each served one ping, until it is
// let go.
class HeldConnections {
public:
    HeldConnections(const std::string& socket, uid_t uid, int count)
    {
        const UserProcess process = forkAsUser(uid, [&](int control, int report) {
            std::vector<int> fds;
            int served = 0;
            for (int i = 0; i < count; ++i) {
                fds.push_back(connectRaw(socket));
                auto reply = fds.back() >= 0 ? ask(fds.back(), {HelperSelector::testConnection, {}}) : std::nullopt;
                served += reply && reply->success ? 1 : 0;
            }
            writeNumber(report, served);
            char byte;
            ssize_t got = ::read(control, &byte, 1);
            (void)got;
            int closed = 0;
            for (int fd : fds)
                closed += fd >= 0 && closedByDaemon(fd) ? 1 : 0;
            writeNumber(report, closed);
        });
        m_pid = process.pid;
        m_control = process.control;
        m_report = process.report;
        if (m_pid > 0)
            m_served = readNumber();
    }
    ~HeldConnections() { letGo(); }

    int served() const { return m_served; }
    // Lets go of the connections; how many of them the daemon had closed.
    int letGo()
    {
        if (m_pid <= 0)
            return -1;
        // A byte, not the end of the pipe: children forked later hold copies.
        writeNumber(m_control, 0);
        ::close(m_control);
        int closed = readNumber();
        ::close(m_report);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return closed;
    }

private:
    static void writeNumber(int fd, int number)
    {
        ssize_t ignored = ::write(fd, &number, sizeof number);
        (void)ignored;
    }
    int readNumber() const
    {
        int number = -1;
        return ::read(m_report, &number, sizeof number) == static_cast<ssize_t>(sizeof number) ? number : -1;
    }

    pid_t m_pid = -1;
    int m_control = -1;
    int m_report = -1;
    int m_served = -1;
};

// A process of user `uid` (in the administrators' group "nogroup") that
// holds `count` connections to the daemon and keeps each one busy as the
// daemon sees it: three refused requests with 60,000-byte relative paths,
// then pings, sent without ever reading a reply until the daemon stops
// reading. A connection the daemon closes is opened and filled again at
// once, until the process is let go.
class CrowdingUser {
public:
    CrowdingUser(const std::string& socket, uid_t uid, int count)
    {
        const UserProcess process
            = forkAsUser(uid, [&](int control, int report) { crowd(socket, count, control, report); });
        m_pid = process.pid;
        m_control = process.control;
        m_report = process.report;
        if (m_report >= 0)
            ::fcntl(m_report, F_SETFL, O_NONBLOCK);
    }
    ~CrowdingUser() { letGo(); }

    // Whether every connection was served and holds its place, as last reported.
    bool holdsAll()
    {
        char state = 0;
        while (::read(m_report, &state, 1) == 1)
            m_holdsAll = state == 'F';
        return m_holdsAll;
    }
    void letGo()
    {
        if (m_pid <= 0)
            return;
        char byte = 0;
        ssize_t ignored = ::write(m_control, &byte, 1);
        (void)ignored;
        ::close(m_control);
        ::close(m_report);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    // Opens a connection and fills it; -1 when the daemon cannot be reached.
    static int fill(const std::string& socket)
    {
        int fd = connectRaw(socket);
        if (fd < 0)
            return -1;
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        std::string frames;
        for (int i = 0; i < 3; ++i)
            frames += requestFrame({HelperSelector::createDirectory, {std::string(60000, 'r') + std::to_string(i)}});
        const std::string ping = requestFrame({HelperSelector::testConnection, {}});
        for (int i = 0; i < 4000; ++i)
            frames += ping;
        for (std::size_t sent = 0; sent < frames.size();) {
            ssize_t done = ::send(fd, frames.data() + sent, frames.size() - sent, MSG_NOSIGNAL);
            if (done <= 0)
                break;  // the daemon reads no more (or has closed it)
            sent += static_cast<std::size_t>(done);
        }
        return fd;
    }
    // Whether the daemon has closed `fd` (replies left unread do not hide it).
    static bool closed(int fd)
    {
        pollfd entry {fd, POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }
    // Served: a reply waits unread, and the connection is still open.
    static bool served(int fd)
    {
        pollfd entry {fd, POLLIN | POLLRDHUP, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) != 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0;
    }
    static void crowd(const std::string& socket, int count, int control, int report)
    {
        std::vector<int> fds(static_cast<std::size_t>(count), -1);
        char last = 0;
        for (;;) {
            bool all = true;
            for (int& fd : fds) {
                if (fd >= 0 && closed(fd)) {
                    ::close(fd);
                    fd = -1;
                }
                if (fd < 0)
                    fd = fill(socket);
                all = all && fd >= 0 && served(fd);
            }
            const char state = all ? 'F' : 'P';
            if (state != last) {
                ssize_t ignored = ::write(report, &state, 1);
                (void)ignored;
                last = state;
            }
            pollfd entry {control, POLLIN, 0};
            if (::poll(&entry, 1, 10) == 1)
                break;
        }
        for (int fd : fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    pid_t m_pid = -1;
    int m_control = -1;
    int m_report = -1;
    bool m_holdsAll = false;
};

// The queue of the shipped socket unit ("Backlog="), or systemd's default
// (SOMAXCONN) where it sets none.
int unitBacklog()
{
    std::ifstream unit(TESSALINE_SOCKET_UNIT);
    std::string line;
    int backlog = 4096;
    while (std::getline(unit, line)) {
        if (line.rfind("Backlog=", 0) == 0)
            backlog = std::stoi(line.substr(8));
    }
    return backlog;
}

// Whole lines of `length` bytes (line feed included) appended to `path`
// until it holds at least `size` bytes.
void padWithLines(const std::string& path, std::size_t size, std::size_t length)
{
    std::ofstream out(path, std::ios::app);
    for (long have = fileSize(path) < 0 ? 0 : fileSize(path); static_cast<std::size_t>(have) < size; have += static_cast<long>(length))
        out << std::string(length - 1, 'p') << '\n';
}

// The application's connection test, which gives up after 2 s.
constexpr auto kConnectionTest = std::chrono::milliseconds(2000);

// How many of a run of connection tests were answered, and the slowest.
struct Served {
    int count = 0;
    std::chrono::milliseconds slowest {0};
};

Served runTests(int rounds, const std::function<HelperCallResult()>& ping)
{
    Served served;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const HelperCallResult result = ping();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        served.count += result.ok() && result.reply.success ? 1 : 0;
        served.slowest = std::max(served.slowest, took);
    }
    return served;
}

using HostileClientTest = DaemonFixture;

TEST_F(HostileClientTest, UsersCrowdingEveryPlaceWithUnreadRepliesKeepNeitherAFifthUserNorRootOut)
{
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    // A reply repeats a long argument only as the log shows it.
    const std::string relative(60000, 'r');
    auto echoed = m_client->createDirectory(relative, kTimeout);
    EXPECT_EQ(echoed.reply, (HelperReply {false, "Path is not absolute: " + LogText::clip(relative), ""}));
    EXPECT_LT(echoed.reply.message.size(), 400u);

    // Four administrators hold every shared place, each connection with
    // requests outstanding and its replies unread.
    std::vector<std::unique_ptr<CrowdingUser>> crowd;
    for (uid_t uid = 5001; uid <= 5004; ++uid)
        crowd.push_back(std::make_unique<CrowdingUser>(m_socket, uid, 16));
    auto allHeld = [&] {
        return std::all_of(crowd.begin(), crowd.end(), [](auto& user) { return user->holdsAll(); });
    };
    ASSERT_TRUE(waitUntil(allHeld, 30s)) << "the four users did not get every place";

    // A fifth administrator and root are served every time, while the four
    // take every place back as soon as one is free.
    auto ping = [&] { return m_client->testConnection(kTimeout); };
    constexpr int kRounds = 10;
    int fifthServed = 0;
    int rootServed = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(waitUntil(allHeld, 30s)) << "the places were not all taken again";
        const auto start = std::chrono::steady_clock::now();
        auto fifth = asTester(ping);
        fifthServed += fifth.ok() && fifth.reply.success ? 1 : 0;
        auto ofRoot = ping();
        rootServed += ofRoot.ok() && ofRoot.reply.success ? 1 : 0;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    }
    EXPECT_EQ(fifthServed, kRounds);
    EXPECT_EQ(rootServed, kRounds);
    crowd.clear();
    EXPECT_EQ(m_daemon->terminate(), 0);
}

TEST_F(HostileClientTest, AFloodOfRefusedRequestsKeepsMemoryAndLogBounded)
{
    startPolkit();
    startDaemon({{"TESSALINE_HELPER_LOG_SIZE_LIMIT", "65536"}});
    handOverHome();
    const long before = residentKilobytes(m_daemon->pid());

    // Each connection asks again and again for paths of 30 KB under /proc,
    // beginning with a right-to-left override.
    constexpr int kConnections = 8;
    constexpr int kRequests = 400;
    const std::string hostile = "/proc/\u202E" + std::string(30000, 'a');
    std::atomic<int> refused {0};
    std::atomic<long> peak {0};
    std::atomic<bool> flooding {true};
    std::thread sampler([&] {
        while (flooding) {
            peak = std::max(peak.load(), residentKilobytes(m_daemon->pid()));
            std::this_thread::sleep_for(10ms);
        }
    });
    std::vector<std::thread> clients;
    for (int c = 0; c < kConnections; ++c) {
        clients.emplace_back([&, c] {
            int fd = connectRaw(m_socket);
            for (int i = 0; i < kRequests && fd >= 0; ++i) {
                auto reply = i % 2 == 0 ? ask(fd, {HelperSelector::createDirectory, {hostile}})
                                        : ask(fd, {HelperSelector::renameFile, {hostile, hostile + std::to_string(c)}});
                if (reply && !reply->success && reply->message == "Refused a path under /proc, /sys or /dev: " + LogText::clip(hostile))
                    ++refused;
            }
            ::close(fd);
        });
    }
    for (auto& client : clients)
        client.join();
    flooding = false;
    sampler.join();
    EXPECT_EQ(refused, kConnections * kRequests) << "every request is refused, with its path cut as the log shows it";

    ASSERT_TRUE(m_client->testConnection(kTimeout).reply.success);
    EXPECT_EQ(m_daemon->terminate(), 0);
    const std::string log = readLog();
    // AddressSanitizer holds freed memory back in quarantine.
    if (!kAddressSanitizer) {
        EXPECT_LT(peak - before, 32 * 1024) << "resident memory grew from " << before << " kB to " << peak << " kB";
    }
    EXPECT_LE(fileSize(logPath()), 65536 + 8192);
    EXPECT_LE(fileSize(logPath() + ".1"), 65536 + 8192);

    // The user's refusals are logged once per interval whatever the number
    // of connections, each with its request, and the count of the others
    // with the next one logged or at the end.
    const std::size_t logged = occurrences(log, "] [ERROR] Refused a path under /proc, /sys or /dev: /proc/\\u{202E}aaa");
    EXPECT_GE(logged, 1u);
    EXPECT_LE(logged, 3u) << "the flood takes a few seconds";
    EXPECT_EQ(occurrences(log, "] [INFO] Request to create directory: /proc/\\u{202E}aaa")
            + occurrences(log, "] [INFO] Request to rename: /proc/\\u{202E}aaa"),
        logged);
    std::size_t counted = 0;
    for (auto at = log.find(" more refusals from uid 0 were not logged"); at != std::string::npos;
         at = log.find(" more refusals from uid 0 were not logged", at + 1)) {
        const auto start = log.find_last_of(" (", at - 1) + 1;
        counted += std::stoul(log.substr(start, at - start));
    }
    EXPECT_EQ(logged + counted, static_cast<std::size_t>(kConnections * kRequests));
    // An argument is shown up to a few hundred bytes, with its length.
    EXPECT_THAT(log, HasSubstr("aaa\u2026 (30009 bytes)\n"));
    EXPECT_THAT(log, Not(HasSubstr(std::string(1000, 'a'))));
}

TEST_F(HostileClientTest, RefusesAConnectionWhoseStartTimeCannotBeRead)
{
    startPolkit();
    startDaemon({{"TESSALINE_HELPER_START_TIME_UNREADABLE", "1"}}, false);
    ASSERT_TRUE(waitUntil([&] { return m_dir->exists("helper.sock"); }, 20s));

    struct Case {
        const char* name;
        std::function<HelperCallResult()> call;
    };
    const Case cases[] = {
        {"create", [&] { return m_client->createDirectory(*m_dir / "made", kTimeout); }},
        {"rename", [&] { return m_client->renameFile(*m_dir / "passwd", *m_dir / "moved", kTimeout); }},
        {"ping", [&] { return m_client->testConnection(kTimeout); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.call();
        EXPECT_FALSE(result.ok() && result.reply.success);
    }
    EXPECT_FALSE(m_dir->exists("made"));
    EXPECT_TRUE(m_dir->exists("passwd"));
    EXPECT_EQ(m_polkit->calls().find("CheckAuthorization"), std::string::npos) << "polkit must not be asked without a start time";
    EXPECT_TRUE(m_daemon->running());
}

TEST(PolkitAuthorityTest, NeverAsksForAProcessWithoutItsStartTime)
{
    PolkitAuthority authority;
    auto decision = authority.check({::getpid(), 0, 0, 0});
    EXPECT_FALSE(decision.authorized);
    EXPECT_EQ(decision.reason, "the start time of the calling process is unknown");
}

TEST_F(HostileClientTest, OneUsersIdleConnectionsDoNotLockOutAnother)
{
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    // Root opens 64 connections and sends nothing. The first-request limit
    // of the first one runs from before it was opened.
    const auto opened = std::chrono::steady_clock::now();
    std::vector<int> idle;
    for (int i = 0; i < 64; ++i) {
        int fd = connectRaw(m_socket);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // The tester, another administrator, is served at once.
    const auto start = std::chrono::steady_clock::now();
    auto served = callAsUser(4242, 65534, {}, [&] { return m_client->testConnection(kTimeout); });
    EXPECT_TRUE(served.ok() && served.reply.success) << served.detail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // Past the cap for one user, connections are closed at once; the others
    // when their first request does not come within a few seconds.
    std::size_t closed = 0;
    waitUntil([&] {
        closed = 0;
        for (int fd : idle)
            closed += closedByDaemon(fd) ? 1 : 0;
        return closed >= 48;
    },
        2s);
    // The ones past the cap, unless a slow run (a sanitizer build on a
    // loaded machine) reached the first-request limit of the others. On a
    // busy machine the daemon may not yet have let go of the connection its
    // start-up check opened as root, which then holds one of root's places.
    EXPECT_GE(closed, 48u);
    if (std::chrono::steady_clock::now() - opened < 4s) {
        EXPECT_LE(closed, 49u);
    }
    EXPECT_TRUE(waitUntil([&] {
        for (int fd : idle) {
            if (!closedByDaemon(fd))
                return false;
        }
        return true;
    },
        10s));
    for (int fd : idle)
        ::close(fd);
    EXPECT_TRUE(m_client->testConnection(kTimeout).reply.success);
}

TEST_F(HostileClientTest, FourUsersAtTheirLimitKeepNeitherAFifthUserNorRootOut)
{
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    handOverHome();
    auto ping = [&] { return m_client->testConnection(kTimeout); };
    // Four administrators hold 16 connections each: every shared place.
    std::vector<std::unique_ptr<HeldConnections>> holders;
    for (uid_t uid = 5001; uid <= 5004; ++uid) {
        holders.push_back(std::make_unique<HeldConnections>(m_socket, uid, 16));
        ASSERT_EQ(holders.back()->served(), 16) << "uid " << uid;
    }
    // One of them gets no more.
    EXPECT_FALSE(callAsUser(5001, 65534, {}, ping).ok());

    // A fifth administrator is served in the place of an idle connection of
    // theirs, and root without taking any.
    const auto start = std::chrono::steady_clock::now();
    auto fifth = asTester(ping);
    EXPECT_TRUE(fifth.ok() && fifth.reply.success) << fifth.detail;
    auto ofRoot = ping();
    EXPECT_TRUE(ofRoot.ok() && ofRoot.reply.success) << ofRoot.detail;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    int closed = 0;
    for (auto& holder : holders)
        closed += holder->letGo();
    EXPECT_EQ(closed, 1) << "one idle connection made room for the fifth user";
    EXPECT_EQ(m_daemon->terminate(), 0);
    EXPECT_THAT(readFile(rootActivityLogPath()), ::testing::ContainsRegex("\\[DEBUG\\] \\[uid 4242\\] Closed an idle connection of uid 500[1-4] to serve uid 4242\n"));
}

TEST_F(HostileClientTest, RefusedRequestsCannotRotateRootsRecordOfWhatWasDone)
{
    startPolkit();
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}, {"TESSALINE_HELPER_LOG_SIZE_LIMIT", "4096"}});
    handOverHome();
    m_dir->writeFile("file", "content");

    // The tester, who handed over no home, has polkit's yes for a rename...
    auto renamed = asTester([&] { return m_client->renameFile(*m_dir / "file", *m_dir / "renamed", kTimeout); });
    ASSERT_TRUE(renamed.reply.success) << renamed.reply.message;

    // ...then floods refused requests and pings, each on a new connection,
    // many times what root's log holds.
    constexpr int kRounds = 250;
    const std::string refused = "/proc/" + std::string(250, 'x');
    auto flood = asTester([&] {
        HelperCallResult last;
        for (int i = 0; i < kRounds; ++i) {
            last = m_client->createDirectory(refused, kTimeout);
            m_client->testConnection(kTimeout);
        }
        return last;
    });
    EXPECT_FALSE(flood.reply.success);
    EXPECT_EQ(m_daemon->terminate(), 0);

    const std::string record = readRecord();
    EXPECT_THAT(record, HasSubstr("] [INFO] [uid 4242] Request to rename: " + (*m_dir / "file") + " \u2192 " + (*m_dir / "renamed") + "\n"));
    EXPECT_THAT(record, HasSubstr("] [INFO] [uid 4242] Successfully renamed: " + (*m_dir / "file") + " \u2192 " + (*m_dir / "renamed") + "\n"));
    EXPECT_THAT(record, Not(HasSubstr("testHelperConnection")));
    EXPECT_THAT(record, Not(HasSubstr("Refused")));

    // The rest went to a file of its own, with the pings and the refusals
    // each cut to a few lines and a count.
    const std::string activityPath = rootActivityLogPath();
    const std::string activity = readFile(activityPath + ".1") + readFile(activityPath);
    EXPECT_LE(fileSize(activityPath), 4096);
    const std::size_t pings = occurrences(activity, "] [DEBUG] [uid 4242] testHelperConnection called\n");
    EXPECT_GE(pings, 1u);
    EXPECT_LT(pings, static_cast<std::size_t>(kRounds));
    const std::size_t refusals = occurrences(activity, "] [ERROR] [uid 4242] Refused a path under /proc, /sys or /dev: ");
    EXPECT_GE(refusals, 1u);
    EXPECT_LE(refusals, 3u);
    EXPECT_THAT(activity, HasSubstr(" more refusals from uid 4242 were not logged"));
}

TEST_F(HostileClientTest, EachClientsConnectionLinesGoToItsOwnUsersLog)
{
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    m_dir->makeDir("home/tester");
    ::chown((m_home + "/tester").c_str(), 4242, 65534);
    const std::string connection = "] [DEBUG] New XPC connection from client\n";
    handOverHome();
    const std::size_t ofRoot = occurrences(waitForLog("Global log: "), connection);
    EXPECT_GE(ofRoot, 1u);

    // The tester before and after its own hand-over, and a user who is
    // not an administrator (it reaches the socket through its group only).
    EXPECT_TRUE(asTester([&] { return m_client->testConnection(kTimeout); }).reply.success);
    EXPECT_EQ(callAsUser(5555, 5555, {65534}, [&] { return m_client->testConnection(kTimeout); }).failure, HelperCallResult::Failure::noReply);
    EXPECT_TRUE(asTester([&] { return m_client->initializeForUser(m_home + "/tester", kTimeout); }).reply.success);
    EXPECT_TRUE(asTester([&] { return m_client->testConnection(kTimeout); }).reply.success);
    EXPECT_EQ(m_daemon->terminate(), 0);

    const std::string firstUsers = readLog();
    EXPECT_EQ(occurrences(firstUsers, connection), ofRoot) << firstUsers;
    EXPECT_THAT(firstUsers, Not(HasSubstr("uid 5555")));
    // Root's activity holds every client's lines written while its user had
    // no log of its own, each with its uid.
    const std::string ofRootsOwn = readFile(rootActivityLogPath());
    EXPECT_EQ(occurrences(ofRootsOwn, "] [DEBUG] [uid 4242] New XPC connection from client\n"), 2u) << "the tester's two before its hand-over";
    EXPECT_EQ(occurrences(ofRootsOwn, "] [DEBUG] [uid 5555] New XPC connection from client\n"), 1u);
    EXPECT_GE(occurrences(ofRootsOwn, "] [DEBUG] [uid 0] New XPC connection from client\n"), 1u) << "root's before its hand-over";
    EXPECT_THAT(ofRootsOwn, HasSubstr("] [ERROR] [uid 5555] Refused a connection from uid 5555: not root or an administrator\n"));
    EXPECT_EQ(occurrences(readFile(HelperLogger::logPathForHome(m_home + "/tester")), connection), 1u);
}

TEST_F(HostileClientTest, EachClientsRequestsGoToItsOwnUsersLog)
{
    startPolkit();
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    m_dir->makeDir("home/tester");
    ::chown((m_home + "/tester").c_str(), 4242, 65534);
    const std::string testerLog = HelperLogger::logPathForHome(m_home + "/tester");

    handOverHome();
    EXPECT_TRUE(asTester([&] { return m_client->createDirectory(*m_dir / "by-tester-early", kTimeout); }).reply.success);
    EXPECT_TRUE(asTester([&] { return m_client->initializeForUser(m_home + "/tester", kTimeout); }).reply.success);
    EXPECT_TRUE(asTester([&] { return m_client->createDirectory(*m_dir / "by-tester", kTimeout); }).reply.success);
    EXPECT_TRUE(m_client->createDirectory(*m_dir / "by-root", kTimeout).reply.success);
    EXPECT_EQ(m_daemon->terminate(), 0);

    const std::string rootLog = readLog();
    const std::string ofTester = readFile(testerLog);
    const std::string ofRoot = readRecord();
    EXPECT_THAT(rootLog, HasSubstr("Successfully created directory: " + (*m_dir / "by-root") + "\n"));
    EXPECT_THAT(rootLog, HasSubstr("Helper tool started and listening for connections"));
    EXPECT_THAT(rootLog, Not(HasSubstr("by-tester")));
    EXPECT_THAT(ofTester, HasSubstr("Successfully created directory: " + (*m_dir / "by-tester") + "\n"));
    EXPECT_THAT(ofTester, HasSubstr("] [INFO] User home: " + m_home + "/tester\n"));
    EXPECT_THAT(ofTester, Not(HasSubstr("by-root")));
    EXPECT_THAT(ofTester, Not(HasSubstr("by-tester-early")));
    // Root's record holds what was done as root for every client, with its
    // uid, also after the tester has a log of its own.
    EXPECT_THAT(ofRoot, HasSubstr("] [INFO] [uid 4242] Successfully created directory: " + (*m_dir / "by-tester-early") + "\n"));
    EXPECT_THAT(ofRoot, HasSubstr("] [INFO] [uid 4242] Successfully created directory: " + (*m_dir / "by-tester") + "\n"));
    EXPECT_THAT(ofRoot, HasSubstr("] [INFO] [uid 0] Successfully created directory: " + (*m_dir / "by-root") + "\n"));
    struct stat info { };
    ASSERT_EQ(::stat(rootLogPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HostileClientTest, RefusesDevWhateverPathReachesIt)
{
    m_dir->makeDir("devices");
    m_dir->writeFile("file", "keep");
    const std::string bind = *m_dir / "devices";
    TestMount devices("--bind /dev", bind);
    if (!devices.mounted())
        GTEST_SKIP() << "bind mounts are not possible here";
    startPolkit();
    startDaemon();

    const std::string refusal = "Refused a path under /proc, /sys or /dev: ";
    auto created = m_client->createDirectory(bind + "/tessaline-bind-test", kTimeout);
    EXPECT_EQ(created.reply, (HelperReply {false, refusal + bind, ""}));
    EXPECT_FALSE(std::filesystem::exists("/dev/tessaline-bind-test"));
    auto moved = m_client->renameFile(*m_dir / "file", bind + "/shm/tessaline-bind-test", kTimeout);
    EXPECT_FALSE(moved.reply.success);
    EXPECT_THAT(moved.reply.message, HasSubstr(refusal));
    EXPECT_TRUE(m_dir->exists("file"));
    EXPECT_EQ(m_client->removeDirectory(bind + "/tessaline-bind-test", kTimeout).reply, (HelperReply {false, refusal + bind, ""}));
    // Not even read as a template.
    m_dir->makeDir("target");
    EXPECT_EQ(m_client->applyAttributes(bind + "/shm", *m_dir / "target", kTimeout).reply, (HelperReply {false, refusal + bind + "/shm", ""}));
    // A folder on an ordinary file system is still served.
    EXPECT_TRUE(m_client->createDirectory(*m_dir / "ordinary", kTimeout).reply.success);
}

TEST_F(HostileClientTest, AConnectAndCloseFloodKeepsNoOneFromTheApplicationsConnectionTest)
{
    // The socket as the service manager makes it from the shipped unit and
    // passes it: its queue, and its group the administrators' ("nogroup").
    const int backlog = unitBacklog();
    EXPECT_LE(backlog, 64) << "the unit's queue is no longer than the daemon's own";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    m_socket.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::chown(m_socket.c_str(), 0, 65534), 0);
    ASSERT_EQ(::chmod(m_socket.c_str(), 0660), 0);
    ASSERT_EQ(::listen(listener, backlog), 0);
    DaemonProcess daemon({{"TESSALINE_HELPER_SOCKET", *m_dir / "unused.sock"},
        {"DBUS_SYSTEM_BUS_ADDRESS", bus()->address()},
        {"TESSALINE_HELPER_PASSWD_FILE", m_passwd},
        {"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"},
        {"TESSALINE_HELPER_ROOT_LOG", rootLogPath()}});
    // The flooding administrator's connections carry another group than the
    // administrators': the daemon looks its groups up, and its entry stands
    // at the end of a large user database (as a directory service might
    // serve it), so that each look-up takes tens of milliseconds.
    {
        std::ofstream out(m_passwd, std::ios::app);
        for (int i = 0; i < 500000; ++i)
            out << "user" << i << ":x:" << 100000 + i << ":100000::/nonexistent:/usr/sbin/nologin\n";
        out << "flooder:x:5001:65534::/nonexistent:/usr/sbin/nologin\n";
    }
    ASSERT_TRUE(daemon.start(m_socket, listener));
    ::close(listener);

    // It connects and closes in a loop on eight threads, sending nothing.
    const std::string socket = m_socket;
    const auto floodConnections = [socket](int control, int report) {
        std::atomic<bool> going {true};
        std::atomic<long> made {0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                while (going) {
                    int fd = connectRaw(socket);
                    made += fd >= 0 ? 1 : 0;
                    if (fd >= 0)
                        ::close(fd);
                }
            });
        }
        waitUntil([&] { return made >= 200; }, 30s);
        char started = 'S';
        ssize_t ignored = ::write(report, &started, 1);
        char byte;
        ignored = ::read(control, &byte, 1);
        going = false;
        for (auto& thread : threads)
            thread.join();
        const long total = made;
        ignored = ::write(report, &total, sizeof total);
        (void)ignored;
    };
    const UserProcess flood = forkAsUser(5001, floodConnections, 5001);
    ASSERT_GT(flood.pid, 0);
    char started = 0;
    ASSERT_EQ(::read(flood.report, &started, 1), 1);

    // Meanwhile another administrator and root run the application's
    // connection test, which gives up after 2 s.
    const Served ofTester = runTests(15, [&] { return asTester([&] { return m_client->testConnection(kConnectionTest); }); });
    const Served ofRoot = runTests(10, [&] { return m_client->testConnection(kConnectionTest); });

    char stop = 0;
    ASSERT_EQ(::write(flood.control, &stop, 1), 1);
    long connections = 0;
    ASSERT_EQ(::read(flood.report, &connections, sizeof connections), static_cast<ssize_t>(sizeof connections));
    ::waitpid(flood.pid, nullptr, 0);
    ::close(flood.control);
    ::close(flood.report);
    std::printf("Beside %ld connections of the flood: the other administrator served %d of 15 (slowest %lld ms), root %d of 10 (slowest %lld ms)\n",
        connections, ofTester.count, static_cast<long long>(ofTester.slowest.count()), ofRoot.count,
        static_cast<long long>(ofRoot.slowest.count()));
    EXPECT_EQ(ofTester.count, 15);
    EXPECT_EQ(ofRoot.count, 10);
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST_F(HostileClientTest, AHandOverFloodKeepsTheUsersLogWithinItsLimitEvenWithItsRotationBlocked)
{
    // The tester's log, at most 4096 bytes, cannot be rotated: a folder
    // stands where the older log goes.
    const std::string folder = m_home + "/tester/.local/state/quenby";
    m_dir->makeDir("home/tester/.local/state/quenby/Tessaline-helper.log.1/planted");
    for (const std::string& path : {m_home + "/tester", m_home + "/tester/.local", m_home + "/tester/.local/state", folder,
             folder + "/Tessaline-helper.log.1", folder + "/Tessaline-helper.log.1/planted"})
        ASSERT_EQ(::chown(path.c_str(), 4242, 65534), 0);
    const std::string testerLog = folder + "/Tessaline-helper.log";
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}, {"TESSALINE_HELPER_LOG_SIZE_LIMIT", "4096"}});

    // The tester hands its home over again and again on one connection.
    constexpr int kHandOvers = 300;
    EXPECT_EQ(testerAsksOnOneConnection({HelperSelector::initializeForUser, {m_home + "/tester"}}, kHandOvers), kHandOvers);
    EXPECT_EQ(m_daemon->terminate(), 0);
    // A few hand-overs are logged, and the rest counted.
    const std::string log = readFile(testerLog);
    const std::size_t logged = occurrences(log, "] [INFO] === Helper Initialized ===\n");
    EXPECT_GE(logged, 1u);
    EXPECT_LE(logged, 4u) << "three, then one every twenty seconds";
    EXPECT_EQ(occurrences(log, "] [INFO] User home: " + m_home + "/tester\n"), logged);
    const std::string counted = " more hand-overs from uid 4242 were not logged\n";
    ASSERT_THAT(log, HasSubstr(counted));
    const std::size_t countAt = log.rfind(counted);
    const std::size_t numberAt = log.rfind(' ', countAt - 1) + 1;
    EXPECT_EQ(logged + std::stoul(log.substr(numberAt, countAt - numberAt)), static_cast<std::size_t>(kHandOvers));

    // The log fills up to its limit and stops there, and root's activity
    // says so once.
    padWithLines(testerLog, 4096 - 100, 100);
    const std::string full = readFile(testerLog);
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}, {"TESSALINE_HELPER_LOG_SIZE_LIMIT", "4096"}});
    ASSERT_TRUE(asTester([&] { return m_client->initializeForUser(m_home + "/tester", kTimeout); }).reply.success);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(asTester([&] { return m_client->testConnection(kTimeout); }).reply.success);
    EXPECT_EQ(m_daemon->terminate(), 0);
    const std::string stopped = readFile(testerLog);
    EXPECT_LE(stopped.size(), 4096u);
    EXPECT_EQ(stopped.compare(0, full.size(), full), 0);
    EXPECT_EQ(stopped.back(), '\n');
    EXPECT_TRUE(m_dir->exists("home/tester/.local/state/quenby/Tessaline-helper.log.1/planted"));
    const std::string reported = "] [ERROR] [uid 4242] The log " + testerLog
        + " is at its size limit and takes no more lines: cannot rotate it to Tessaline-helper.log.1: Is a directory\n";
    EXPECT_EQ(occurrences(readFile(rootActivityLogPath()), reported), 1u) << readFile(rootActivityLogPath());

    // Once the folder is gone, the log is rotated and written again.
    ASSERT_EQ(std::system(("rm -r '" + folder + "/Tessaline-helper.log.1'").c_str()), 0);
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}, {"TESSALINE_HELPER_LOG_SIZE_LIMIT", "4096"}});
    ASSERT_TRUE(asTester([&] { return m_client->initializeForUser(m_home + "/tester", kTimeout); }).reply.success);
    EXPECT_EQ(m_daemon->terminate(), 0);
    EXPECT_EQ(readFile(testerLog + ".1"), stopped);
    EXPECT_THAT(readFile(testerLog), HasSubstr("] [INFO] === Helper Initialized ===\n"));
}

TEST_F(HostileClientTest, ARequestWhosePlaceGoesToAnotherUserIsAnsweredBeforeItsConnectionCloses)
{
    // Every shared place is held by a rename waiting for polkit: four
    // administrators with sixteen each.
    startPolkit();
    ASSERT_TRUE(m_polkit->simulateHang(true));
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    const std::string dropped = "Not carried out: its connection was closed to serve another user";
    std::vector<UserProcess> users;
    for (uid_t uid = 5001; uid <= 5004; ++uid) {
        std::vector<std::string> names;
        for (int i = 0; i < 16; ++i) {
            names.push_back(std::to_string(uid) + "-" + std::to_string(i));
            m_dir->writeFile(names.back(), "content");
        }
        const std::string socket = m_socket;
        const std::string dir = m_dir->path();
        users.push_back(forkAsUser(uid, [=](int control, int report) {
            std::vector<int> fds;
            for (const std::string& name : names) {
                fds.push_back(connectRaw(socket));
                const std::string frame = requestFrame({HelperSelector::renameFile, {dir + "/" + name, dir + "/" + name + ".moved"}});
                if (fds.back() >= 0 && ::send(fds.back(), frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
                    ::close(std::exchange(fds.back(), -1));
            }
            char byte;
            ssize_t ignored = ::read(control, &byte, 1);
            // Which connections have an answer waiting, and are then closed.
            int answered = 0;
            int closedAfter = 0;
            for (int fd : fds) {
                pollfd entry {fd, POLLIN, 0};
                if (fd < 0 || ::poll(&entry, 1, 0) != 1)
                    continue;
                auto frame = FrameIO::readFrame(fd, std::chrono::steady_clock::now() + std::chrono::seconds(1), WireFormat::kMaxPayload);
                auto reply = frame.status == FrameIO::Status::ok ? WireFormat::decodeReply(frame.payload) : std::nullopt;
                if (reply && *reply == HelperReply {false, dropped, ""}) {
                    ++answered;
                    closedAfter += closedByDaemon(fd) ? 1 : 0;
                }
            }
            ignored = ::write(report, &answered, sizeof answered);
            ignored = ::write(report, &closedAfter, sizeof closedAfter);
            ignored = ::read(control, &byte, 1);
            (void)ignored;
            for (int fd : fds)
                ::close(fd);
        }));
        ASSERT_GT(users.back().pid, 0);
    }
    ASSERT_TRUE(m_polkit->waitForChecks(64, 30s)) << m_polkit->checkCount();
    ASSERT_EQ(m_polkit->checkCount(), 64);

    // A fifth administrator is served in the place of one of them, whose
    // request is dropped and answered.
    auto fifth = asTester([&] { return m_client->testConnection(kTimeout); });
    EXPECT_TRUE(fifth.ok() && fifth.reply.success) << fifth.detail;
    EXPECT_TRUE(waitUntil([&] { return readFile(rootActivityLogPath()).find("Dropped the request: its connection was closed to serve another user while polkit was deciding") != std::string::npos; }, 10s));
    int answered = 0;
    int closedAfter = 0;
    for (const UserProcess& user : users) {
        char go = 0;
        ASSERT_EQ(::write(user.control, &go, 1), 1);
        int number = 0;
        ASSERT_EQ(::read(user.report, &number, sizeof number), static_cast<ssize_t>(sizeof number));
        answered += number;
        ASSERT_EQ(::read(user.report, &number, sizeof number), static_cast<ssize_t>(sizeof number));
        closedAfter += number;
    }
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(closedAfter, 1);

    // Polkit's yes for the others: the dropped request changes nothing.
    ASSERT_TRUE(m_polkit->releaseHangingCalls());
    auto moved = [&] {
        int count = 0;
        for (uid_t uid = 5001; uid <= 5004; ++uid) {
            for (int i = 0; i < 16; ++i)
                count += m_dir->exists(std::to_string(uid) + "-" + std::to_string(i) + ".moved") ? 1 : 0;
        }
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return moved() == 63; }, 30s)) << moved();
    for (const UserProcess& user : users) {
        char go = 0;
        ASSERT_EQ(::write(user.control, &go, 1), 1);
        ::waitpid(user.pid, nullptr, 0);
        ::close(user.control);
        ::close(user.report);
    }
    EXPECT_EQ(m_daemon->terminate(), 0);
    EXPECT_EQ(moved(), 63);
}

TEST_F(HostileClientTest, AnAccountWhoseLookupHangsHoldsUpNeitherRootNorAnotherAdministrator)
{
    // Two administrators by the group database: "slow", whose lookup hangs
    // (a directory service that does not answer for it) until a file
    // appears, and "honest". Each connection of either needs a lookup.
    {
        std::ofstream out(m_passwd, std::ios::app);
        out << "slow:x:4243:4243::/nonexistent:/usr/sbin/nologin\n"
            << "honest:x:4244:4244::/nonexistent:/usr/sbin/nologin\n";
    }
    m_dir->writeFile("group", "nogroup:x:65534:slow,honest\n");
    const std::string answers = *m_dir / "directory-answers";
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}, {"TESSALINE_HELPER_GROUP_FILE", *m_dir / "group"},
        {"TESSALINE_HELPER_SLOW_LOOKUP", "4243:" + answers}, {"TESSALINE_HELPER_LOOKUP_LIMIT", "1.5"}});

    // The slow account keeps sixteen connections waiting for their checks,
    // each with a ping, and opens another as soon as one is closed.
    const std::string socket = m_socket;
    const UserProcess slow = forkAsUser(
        4243,
        [socket](int control, int report) {
            const std::string ping = requestFrame({HelperSelector::testConnection, {}});
            std::vector<int> fds(16, -1);
            int served = 0;
            for (;;) {
                for (int& fd : fds) {
                    pollfd entry {fd, POLLIN, 0};
                    if (fd >= 0 && ::poll(&entry, 1, 0) == 1) {
                        char reply[64];
                        served += ::recv(fd, reply, sizeof reply, MSG_DONTWAIT) > 0 ? 1 : 0;
                        ::close(std::exchange(fd, -1));
                    }
                    if (fd < 0 && (fd = connectRaw(socket)) >= 0)
                        ::send(fd, ping.data(), ping.size(), MSG_NOSIGNAL);
                }
                pollfd entry {control, POLLIN, 0};
                if (::poll(&entry, 1, 10) == 1)
                    break;
            }
            ssize_t ignored = ::write(report, &served, sizeof served);
            (void)ignored;
        },
        4243);
    ASSERT_GT(slow.pid, 0);
    const std::string refused = "] [ERROR] [uid 4243] Refused a connection from uid 4243: its account's groups could not be looked up within 1.5 s";
    ASSERT_TRUE(waitUntil([&] { return readFile(rootActivityLogPath()).find(refused) != std::string::npos; }, 30s))
        << "the slow account's connections were not refused at the bound";

    // Meanwhile the honest administrator and root run the application's
    // connection test. Both administrators reach the socket through their
    // supplementary group, which their connections do not show.
    const Served ofHonest = runTests(10, [&] { return callAsUser(4244, 4244, {65534}, [&] { return m_client->testConnection(kConnectionTest); }); });
    const Served ofRoot = runTests(8, [&] { return m_client->testConnection(kConnectionTest); });
    char stop = 0;
    ASSERT_EQ(::write(slow.control, &stop, 1), 1);
    int slowServed = -1;
    ASSERT_EQ(::read(slow.report, &slowServed, sizeof slowServed), static_cast<ssize_t>(sizeof slowServed));
    ::waitpid(slow.pid, nullptr, 0);
    ::close(slow.control);
    ::close(slow.report);
    std::printf("Beside an account whose lookup hangs: the honest administrator served %d of 10 (slowest %lld ms), root %d of 8 (slowest %lld ms)\n",
        ofHonest.count, static_cast<long long>(ofHonest.slowest.count()), ofRoot.count, static_cast<long long>(ofRoot.slowest.count()));
    EXPECT_EQ(ofHonest.count, 10);
    EXPECT_EQ(ofRoot.count, 8);
    EXPECT_EQ(slowServed, 0) << "a connection whose lookup did not answer is refused";

    // Once its directory answers, the slow account is served again.
    m_dir->writeFile("directory-answers", "");
    EXPECT_TRUE(waitUntil([&] {
        const auto result = callAsUser(4243, 4243, {65534}, [&] { return m_client->testConnection(kConnectionTest); });
        return result.ok() && result.reply.success;
    },
        30s));
    EXPECT_EQ(m_daemon->terminate(), 0);
}

TEST_F(HostileClientTest, ALogFolderThatNeverAnswersHoldsUpNoOtherUsersRequests)
{
    // The tester's home is a FUSE mount that never answers; another
    // administrator, "other", has an ordinary home.
    {
        std::ofstream out(m_passwd, std::ios::app);
        out << "other:x:4243:65534:other:" << m_home << "/other:/bin/sh\n";
    }
    m_dir->makeDir("home/tester");
    m_dir->makeDir("home/other");
    ASSERT_EQ(::chown((m_home + "/other").c_str(), 4243, 65534), 0);
    auto hung = std::make_unique<UnansweredFuseMount>(m_home + "/tester");
    if (!hung->mounted())
        GTEST_SKIP() << "FUSE cannot be mounted here";
    startPolkit();
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}, {"TESSALINE_HELPER_HAND_OVER_LIMIT", "3"}});

    // The tester hands over its home: its log folder does not answer.
    std::atomic<bool> testerAnswered {false};
    HelperCallResult ofTester;
    std::thread tester([&] {
        ofTester = callAsUser(4242, 65534, {}, [&] { return m_client->initializeForUser(m_home + "/tester", 10s); });
        testerAnswered = true;
    });

    // Meanwhile root and the other administrator hand over their homes and
    // rename, and so does the tester: each is served, before the tester's
    // hand-over is answered at its bound.
    for (const char* name : {"by-root", "by-other", "by-tester"})
        m_dir->writeFile(name, name);
    handOverHome();
    EXPECT_TRUE(m_client->renameFile(*m_dir / "by-root", *m_dir / "by-root.moved", kTimeout).reply.success);
    auto asOther = [&](const std::function<HelperCallResult()>& call) { return callAsUser(4243, 65534, {}, call); };
    EXPECT_TRUE(asOther([&] { return m_client->initializeForUser(m_home + "/other", kTimeout); }).reply.success);
    EXPECT_TRUE(asOther([&] { return m_client->renameFile(*m_dir / "by-other", *m_dir / "by-other.moved", kTimeout); }).reply.success);
    EXPECT_TRUE(asTester([&] { return m_client->renameFile(*m_dir / "by-tester", *m_dir / "by-tester.moved", kTimeout); }).reply.success);
    EXPECT_FALSE(testerAnswered) << "the others were served only after the tester's hand-over gave up";
    tester.join();
    const std::string folder = m_home + "/tester/.local/state/quenby";
    EXPECT_FALSE(ofTester.reply.success);
    EXPECT_EQ(ofTester.reply.message, "The home folder was not handed over within 3 s: the log folder " + folder + " did not answer in time");
    // Asked again, the daemon says so at once.
    const auto again = asTester([&] { return m_client->initializeForUser(m_home + "/tester", kTimeout); });
    EXPECT_FALSE(again.reply.success);
    EXPECT_EQ(again.reply.message, "The home folder was not handed over within 3 s: the log folder " + folder + " has not answered an earlier hand-over");

    // Each log has its own lines; the tester's are in root's activity, and
    // what was done as root for each of them in root's record.
    EXPECT_THAT(waitForLog("Successfully renamed: " + *m_dir / "by-root"), HasSubstr("] [INFO] Successfully renamed: " + *m_dir / "by-root"));
    const std::string otherLog = m_home + "/other/.local/state/quenby/Tessaline-helper.log";
    EXPECT_TRUE(waitUntil([&] { return readFile(otherLog).find("Successfully renamed: " + *m_dir / "by-other") != std::string::npos; }, 10s));
    const std::string refusal = "] [ERROR] [uid 4242] The home folder was not handed over within 3 s: the log folder " + folder + " did not answer in time\n";
    EXPECT_TRUE(waitUntil([&] { return readFile(rootActivityLogPath()).find(refusal) != std::string::npos; }, 10s));
    const std::string record = readRecord();
    for (const char* name : {"by-root", "by-other", "by-tester"})
        EXPECT_THAT(record, HasSubstr("Successfully renamed: " + *m_dir / name + " \u2192 " + *m_dir / (std::string(name) + ".moved") + "\n"));
    // The mount goes (its waiting accesses fail), and the daemon stops. A
    // sanitizer's check at exit could not stop a thread that still waits.
    hung.reset();
    EXPECT_EQ(m_daemon->terminate(), 0);
}

}  // namespace
}  // namespace tess::test
