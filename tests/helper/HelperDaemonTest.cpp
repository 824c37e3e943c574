/*
 * Starts the helper daemon as a separate process under DaemonFixture and checks it only from
 * outside: through its socket via the client, through the bus signals the watcher records, and
 * through the log files it writes. Each test starts a daemon with its own environment (socket
 * path, bus address, password file, tool, checkpoint and fault settings), sends requests, then
 * terminates it and inspects replies, exit status, files and log text. Some tests bind and listen
 * on the socket themselves and hand the descriptor over, as systemd does. The two helpers at the
 * top remove per-entry times from a log so the banner can be compared exactly, and capture the
 * build stamp on the way.
 */
#include "DaemonFixture.h"

#include "FrameIO.h"
#include "WireFormat.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// 'd' stands for a digit, every other character for itself.
bool matchesPattern(std::string_view text, std::string_view pattern)
{
    // Lengths must match first, so the loop below can index pattern[i] for every position of text;
    // a 25-byte text never matches a 26-byte pattern.
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A 'd' in the pattern accepts only an ASCII digit, so a pattern cannot ask for a literal
        // 'd'; any other pattern character must be equal byte for byte.
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i])
            return false;
    }
    return true;
}

// Removes the "[yyyy-MM-dd HH:mm:ss.SSS] " in front of every entry (an entry
// starts a line with "["), and returns the value of the "Build: " entry.
std::string withoutTimes(const std::string& log, std::string& build)
{
    std::string out;
    std::size_t i = 0;
    while (i < log.size()) {
        // A time is removed only at the start of a line and only when the next 26 bytes fit the
        // bracketed pattern with its trailing space; substr clamps at the end of the string, so a
        // shorter tail fails the length check and is kept as text.
        if ((i == 0 || log[i - 1] == '\n') && matchesPattern(std::string_view(log).substr(i, 26), "[dddd-dd-dd dd:dd:dd.ddd] "))
            i += 26;
        auto end = log.find('\n', i);
        // The newline stays in the line so the output keeps the original line breaks; a last line
        // without one ends at the end of the log.
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(i, end - i);
        // Offset 14 is the length of "[INFO] Build: ", and the further 1 drops the newline; if
        // several Build entries appear, the last one is returned.
        if (line.rfind("[INFO] Build: ", 0) == 0)
            build = line.substr(14, line.size() - 15);
        out += line;
        i = end;
    }
    return out;
}

using HelperDaemonTest = DaemonFixture;

TEST_F(HelperDaemonTest, AnnouncesItselfAfterListeningAndLeavesCleanlyOnSigterm)
{
    // Whoever hears the announcement can connect at once.
    startDaemon({}, false);
    // The signal is awaited before the first request, so a connection that fails right after it
    // would mean the daemon announced itself before its socket accepted connections.
    ASSERT_TRUE(m_watcher->waitFor("didBecomeActive", 5s));
    handOverHome();

    auto version = m_client->getVersion(kTimeout);
    ASSERT_TRUE(version.ok());
    EXPECT_EQ(version.reply.message, "1.0");
    EXPECT_EQ(version.reply.detail, "Version 1.0");
    auto ping = m_client->testConnection(kTimeout);
    ASSERT_TRUE(ping.ok());
    EXPECT_TRUE(ping.reply.success);
    EXPECT_EQ(ping.reply.message, "Helper tool is responding correctly");

    // An exit status of 0 means the signal ended the daemon in an orderly way; the log entry
    // checked below shows it was SIGTERM that it handled.
    EXPECT_EQ(m_daemon->terminate(), 0);
    EXPECT_TRUE(m_watcher->waitFor("didBecomeInactive", 2s));
    // Exactly these two signals in this order, so neither announcement may be repeated.
    EXPECT_EQ(m_watcher->received(), (std::vector<std::string> {"didBecomeActive", "didBecomeInactive"}));
    // The stop entry is written before the process ends, and the socket is gone.
    EXPECT_THAT(readLog(), HasSubstr("] [INFO] Received SIGTERM, notifying app and exiting\n"));
    // The daemon removes the socket it created itself; the systemd case below expects the
    // opposite.
    EXPECT_FALSE(m_dir->exists("helper.sock"));
}

TEST_F(HelperDaemonTest, ServesTheSocketThatSystemdPasses)
{
    // The test binds and listens on m_socket itself, the way systemd creates a socket before
    // starting the service, and passes the descriptor to start.
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path was zeroed by the value-initialisation, and copy leaves the last byte alone, so the
    // path always stays terminated.
    m_socket.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    // The socket setting names a different path; a daemon that ignored the passed descriptor would
    // create unused.sock there, which is ruled out below.
    DaemonProcess daemon({{"TESSALINE_HELPER_SOCKET", *m_dir / "unused.sock"},
        {"DBUS_SYSTEM_BUS_ADDRESS", bus()->address()},
        {"TESSALINE_HELPER_PASSWD_FILE", m_passwd}});
    // The test's own copy of the listener is closed right after the start; the daemon keeps
    // serving on its inherited copy.
    ASSERT_TRUE(daemon.start(m_socket, listener));
    ::close(listener);
    EXPECT_TRUE(m_watcher->waitFor("didBecomeActive", 2s));
    EXPECT_TRUE(m_client->testConnection(kTimeout).reply.success);
    EXPECT_FALSE(m_dir->exists("unused.sock"));
    EXPECT_EQ(daemon.terminate(), 0);
    // The socket belongs to systemd: the daemon leaves it in place.
    EXPECT_TRUE(m_dir->exists("helper.sock"));
}

TEST_F(HelperDaemonTest, HandsNoDescriptorFromSystemdOnToTheProgramsItRuns)
{
    // Both descriptors are close-on-exec in the test process, so any copy the tool finds open can
    // only have come through the daemon.
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    m_socket.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    // A second descriptor, as systemd passes one per listening socket.
    int extra[2];
    ASSERT_EQ(::pipe2(extra, O_CLOEXEC), 0);
    struct stat pipeInfo { };
    // ls -l shows a pipe in /proc/<pid>/fd as "pipe:[inode]", so the inode of the passed end is
    // what the listing is searched for.
    ASSERT_EQ(::fstat(extra[1], &pipeInfo), 0);

    // The tool records its own open descriptors and exits 1, so the mount request fails; only the
    // listing it leaves behind matters.
    std::string tool = writeScript("listing-tool", "ls -l /proc/$$/fd/ > '" + (*m_dir / "listing") + "'\nexit 1\n");
    m_dir->writeFile("image.img", "");
    startPolkit();
    DaemonProcess daemon({{"TESSALINE_HELPER_SOCKET", *m_dir / "unused.sock"},
        {"DBUS_SYSTEM_BUS_ADDRESS", bus()->address()},
        {"TESSALINE_HELPER_PASSWD_FILE", m_passwd},
        {"TESSALINE_DISKIMAGE_TOOL", tool}});
    // extra[1] plays the second listening socket systemd may pass along with the first.
    ASSERT_TRUE(daemon.start(m_socket, listener, extra[1]));
    ::close(listener);
    ::close(extra[0]);
    ::close(extra[1]);

    EXPECT_FALSE(m_client->mountDiskImage(*m_dir / "image.img", kTimeout).reply.success);
    std::string listing = m_dir->readFile("listing");
    // The positive check makes sure the listing was written and shows pipes at all, so an empty or
    // failed listing cannot pass the negative check that follows.
    EXPECT_THAT(listing, HasSubstr("pipe:[")) << "the tool's own output pipes are listed";
    EXPECT_THAT(listing, Not(HasSubstr("pipe:[" + std::to_string(pipeInfo.st_ino) + "]"))) << listing;
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST_F(HelperDaemonTest, ExitsWithFailureAndAnnouncesNothingWhenItCannotListen)
{
    struct Case {
        const char* name;
        std::string socketPath;
    };
    // A regular file lies at the second socket path; the daemon must neither listen there nor
    // delete or overwrite it, which is checked after the loop.
    m_dir->writeFile("not-a-socket", "keep me");
    const Case cases[] = {
        {"missing folder", *m_dir / "missing/helper.sock"},
        {"a file in the way", *m_dir / "not-a-socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonProcess daemon({{"TESSALINE_HELPER_SOCKET", c.socketPath},
            {"DBUS_SYSTEM_BUS_ADDRESS", bus()->address()},
            {"TESSALINE_HELPER_PASSWD_FILE", m_passwd}});
        // A false start means the socket never became reachable; the process must then end by
        // itself within 30 s and with a nonzero status.
        EXPECT_FALSE(daemon.start(c.socketPath));
        auto status = daemon.waitForExit(30s);
        ASSERT_TRUE(status.has_value());
        EXPECT_NE(*status, 0);
    }
    EXPECT_EQ(m_dir->readFile("not-a-socket"), "keep me");
    // A short wait suffices: both failed starts are over, so any announcement would already have
    // arrived.
    EXPECT_FALSE(m_watcher->waitFor("didBecomeActive", 200ms));
}

TEST_F(HelperDaemonTest, RunsWithoutABus)
{
    // The bus address names a path where no bus listens, so posting the signal fails; the daemon
    // must still serve clients and log the failed post instead of the usual posted entry.
    startDaemon({{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (*m_dir / "no-bus")}});
    handOverHome();
    EXPECT_TRUE(m_client->testConnection(kTimeout).reply.success);
    EXPECT_EQ(m_daemon->terminate(), 0);
    std::string log = readLog();
    EXPECT_THAT(log, HasSubstr("] [ERROR] Could not post didBecomeActive on the system bus: "));
    EXPECT_THAT(log, Not(HasSubstr("Posted didBecomeActive")));
}

TEST_F(HelperDaemonTest, TheInstalledDaemonReadsNoTestSettingsFromItsEnvironment)
{
    // The test build would take root's home from this password file, run
    // these programs as root and throw on request; the installed daemon must
    // do none of it.
    std::string tool = writeScript("marking-tool", "touch '" + (*m_dir / "tool-ran") + "'\nexit 1\n");
    std::string checkpoint = writeScript("marking-checkpoint", "touch '" + (*m_dir / "checkpoint-ran") + "'\n");
    m_dir->writeFile("image.img", "");
    m_dir->writeFile("file", "");
    startPolkit();
    // Every test setting in this environment has an effect checked below: the home from the
    // password file, the tool, the checkpoint and the faults, each of which the installed binary
    // must ignore.
    DaemonProcess daemon({{"TESSALINE_HELPER_SOCKET", m_socket},
                             {"DBUS_SYSTEM_BUS_ADDRESS", bus()->address()},
                             {"TESSALINE_HELPER_PASSWD_FILE", m_passwd},
                             {"TESSALINE_DISKIMAGE_TOOL", tool},
                             {"TESSALINE_HELPER_CHECKPOINT", checkpoint},
                             {"TESSALINE_HELPER_FAULTS", "1"},
                             {"TESSALINE_HELPER_START_TIME_UNREADABLE", "1"}},
        TESSALINE_INSTALLED_HELPER_BINARY);
    ASSERT_TRUE(daemon.start(m_socket));

    // With the password file ignored, the daemon does not take m_home to be the caller's home and
    // refuses it.
    auto home = m_client->initializeForUser(m_home, kTimeout);
    ASSERT_TRUE(home.ok());
    EXPECT_FALSE(home.reply.success);
    EXPECT_EQ(home.reply.message, "The home folder does not belong to the calling user: " + m_home);
    // The request is answered, but the marking tool never ran, so the tool path from the
    // environment was not used.
    auto mount = m_client->mountDiskImage(*m_dir / "image.img", kTimeout);
    ASSERT_TRUE(mount.ok());
    EXPECT_FALSE(m_dir->exists("tool-ran"));
    EXPECT_TRUE(m_client->renameFile(*m_dir / "file", *m_dir / "renamed", kTimeout).reply.success);
    EXPECT_FALSE(m_dir->exists("checkpoint-ran"));
    // With faults off, this name is an ordinary directory and the request succeeds instead of
    // throwing.
    EXPECT_TRUE(m_client->createDirectory(*m_dir / "throw-bad-alloc", kTimeout).reply.success);
    EXPECT_EQ(daemon.terminate(), 0);
}

TEST_F(HelperDaemonTest, ServesConcurrentClientsEachOnItsOwnConnection)
{
    // Every attach marks its arrival, then holds until the test releases it:
    // both arrive only when the daemon runs them side by side.
    const std::string release = *m_dir / "release";
    // Each run touches arrived.<pid> ($$ is the shell's pid, so two runs make two files), then
    // polls for the release file every 10 ms and gives up with exit 1 after 2000 polls, about 20
    // s; once released it prints a plist with the mount point /mnt/held.
    std::string tool = writeScript("held-tool", "touch '" + (*m_dir / "arrived.") + "'$$\n"
                                                                                    "i=0\n"
                                                                                    "while [ ! -e '"
            + release + "' ]; do\n"
                        "  i=$((i + 1)); [ $i -gt 2000 ] && exit 1\n"
                        "  sleep 0.01\n"
                        "done\n"
                        "echo '<plist><dict><key>system-entities</key><array><dict>"
                        "<key>mount-point</key><string>/mnt/held</string></dict></array></dict></plist>'\n");
    m_dir->writeFile("image.img", "");
    startPolkit();
    startDaemon({{"TESSALINE_DISKIMAGE_TOOL", tool}});
    // Counts the arrival marks in the folder; it reaches 2 only while both tool runs exist at the
    // same time.
    const auto arrivals = [&] {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir->path())) {
            count += entry.path().filename().string().rfind("arrived.", 0) == 0 ? 1 : 0;
        }
        return count;
    };

    // A client that has sent only half a request must not hold up others.
    int stalled = connectRaw(m_socket);
    ASSERT_GE(stalled, 0);
    std::string frame = requestFrame({HelperSelector::testConnection, {}});
    // Only the first 3 bytes of the frame go out, so the daemon holds an incomplete frame on this
    // connection until the rest is sent at the end of the test.
    ASSERT_EQ(::send(stalled, frame.data(), 3, MSG_NOSIGNAL), 3);

    // 30 s leaves room for the 20 s wait and for the tool's own limit of about 20 s.
    constexpr auto kHeldTimeout = std::chrono::seconds(30);
    auto first = std::async(std::launch::async, [&] { return m_client->mountDiskImage(*m_dir / "image.img", kHeldTimeout); });
    auto second = std::async(std::launch::async, [&] { return m_client->mountDiskImage(*m_dir / "image.img", kHeldTimeout); });
    // True only if both tools run at once, which needs the daemon to serve the two connections in
    // parallel.
    const bool sideBySide = waitUntil([&] { return arrivals() == 2; }, 20s);
    // Answered while both attaches are held.
    auto ping = m_client->testConnection(kTimeout);
    // The release comes after the ping, so the ping is answered while both attaches are still
    // held; it also comes before any check, so both tools always end and the futures can be
    // collected.
    m_dir->writeFile("release", "");
    EXPECT_TRUE(sideBySide) << "the second attach waited for the first";
    EXPECT_TRUE(ping.ok() && ping.reply.success);
    auto a = first.get();
    auto b = second.get();
    ASSERT_TRUE(a.ok() && b.ok());
    // The reply's message carries the mount point parsed from the tool's plist, with an empty
    // detail.
    EXPECT_EQ(a.reply, (HelperReply {true, "/mnt/held", ""}));
    EXPECT_EQ(b.reply, (HelperReply {true, "/mnt/held", ""}));

    // The stalled client finishes its request and is answered too.
    ASSERT_EQ(::send(stalled, frame.data() + 3, frame.size() - 3, MSG_NOSIGNAL), static_cast<ssize_t>(frame.size() - 3));
    // The reply is read with a deadline of kTimeout from now and at most the protocol's largest
    // payload.
    auto reply = FrameIO::readFrame(stalled, std::chrono::steady_clock::now() + kTimeout, WireFormat::kMaxPayload);
    ASSERT_EQ(reply.status, FrameIO::Status::ok);
    EXPECT_TRUE(WireFormat::decodeReply(reply.payload)->success);
    ::close(stalled);
}

TEST_F(HelperDaemonTest, SurvivesClientsThatHangUpOrSendGarbage)
{
    // The tool marks its start, sleeps 0.3 s and then reports /mnt/abandoned, which leaves time to
    // hang up between start and reply.
    std::string tool = writeScript("slow-tool", "touch '" + (*m_dir / "started") + "'\nsleep 0.3\n"
                                                                                   "echo '<plist><dict><key>system-entities</key><array><dict>"
                                                                                   "<key>mount-point</key><string>/mnt/abandoned</string></dict></array></dict></plist>'\n");
    m_dir->writeFile("image.img", "");
    startPolkit();
    startDaemon({{"TESSALINE_DISKIMAGE_TOOL", tool}});
    handOverHome();

    // Connects and leaves at once.
    ::close(connectRaw(m_socket));
    // Leaves in the middle of a frame.
    int fd = connectRaw(m_socket);
    std::string frame = requestFrame({HelperSelector::testConnection, {}});
    ::send(fd, frame.data(), 5, MSG_NOSIGNAL);
    ::close(fd);
    // Announces a frame far larger than allowed.
    fd = connectRaw(m_socket);
    // A header announcing 512 MiB with no body; recv returning 0 shows the daemon closed the
    // connection on the header alone rather than waiting for a body.
    std::string huge = FrameIO::header(512u * 1024 * 1024);
    ::send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "an oversized frame must end the connection";
    ::close(fd);
    // A well-formed frame that is no request.
    fd = connectRaw(m_socket);
    // The length in the header is right, but the payload does not decode as a request, so the
    // daemon refuses it and closes; the refusal entry is checked at the end.
    std::string garbage = FrameIO::header(4) + "\x01zzz";
    ::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
    // Asks for a slow operation and hangs up once it has begun, before the
    // reply is written.
    fd = connectRaw(m_socket);
    frame = requestFrame({HelperSelector::mountDiskImage, {*m_dir / "image.img"}});
    ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    // Hanging up only after the start mark exists makes sure the operation is under way when the
    // client leaves.
    EXPECT_TRUE(waitUntil([&] { return m_dir->exists("started"); }, 10s));
    ::close(fd);
    // The daemon finishes that operation, then finds nobody to answer.
    const std::string finished = "] [INFO] Successfully mounted " + (*m_dir / "image.img") + " at /mnt/abandoned with ownership enabled\n";
    EXPECT_THAT(waitForLog(finished, 10s), HasSubstr(finished)) << "the abandoned request did not finish";

    EXPECT_TRUE(m_daemon->running());
    auto ping = m_client->testConnection(kTimeout);
    ASSERT_TRUE(ping.ok());
    EXPECT_TRUE(ping.reply.success);
    // The refusal names uid 0, the user that runs these tests.
    EXPECT_THAT(readLog(), HasSubstr("] [ERROR] Refused a malformed request from uid 0\n"));
}

TEST_F(HelperDaemonTest, AnExceptionInAConnectionFailsThatRequestOnly)
{
    startPolkit();
    // With the fault setting on, the two directory names below make the request raise the named
    // exception inside its connection.
    startDaemon({{"TESSALINE_HELPER_FAULTS", "1"}});
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"out of memory", *m_dir / "throw-bad-alloc", "Request failed: std::bad_alloc"},
        {"system error", *m_dir / "throw-system-error", "Request failed: thread: Resource temporarily unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto failed = m_client->createDirectory(c.path, kTimeout);
        ASSERT_TRUE(failed.ok()) << "the request is answered";
        EXPECT_EQ(failed.reply, (HelperReply {false, c.message, ""}));
        // The last path component is looked up in m_dir to show the failed request created
        // nothing.
        EXPECT_FALSE(m_dir->exists(c.path.substr(c.path.rfind('/') + 1)));
        // The daemon goes on serving the next client.
        ASSERT_TRUE(m_daemon->running());
        // On the second pass "made" already exists, so this also requires creating an existing
        // directory to succeed.
        auto next = m_client->createDirectory(*m_dir / "made", kTimeout);
        EXPECT_TRUE(next.reply.success) << next.reply.message;
    }
    // The home is handed over only after the failures, so the entries checked below were kept
    // until then.
    handOverHome();
    m_daemon->terminate();
    std::string log = readLog();
    EXPECT_THAT(log, HasSubstr("] [ERROR] Request failed: std::bad_alloc\n"));
    EXPECT_THAT(log, HasSubstr("] [ERROR] Request failed: thread: Resource temporarily unavailable\n"));
}

TEST_F(HelperDaemonTest, WritesTheBannerFirstOnceTheHomeIsHandedOver)
{
    startPolkit();
    startDaemon();
    // Before the hand-over the daemon must not create anything in the home, not even its log
    // folders.
    EXPECT_FALSE(m_dir->exists("home/.local")) << "nothing may be written before the hand-over";
    handOverHome();
    std::string log = waitForLog("Global log: ");

    // Every entry starts with its time; with the times taken out, the banner
    // and the announcement come first, in order.
    std::string build;
    std::string entries = withoutTimes(log, build);
    // The build stamp must have the shape of a UTC time in ISO 8601 form.
    EXPECT_TRUE(matchesPattern(build, "dddd-dd-ddTdd:dd:ddZ")) << build;
    // The banner starts with an INFO entry whose text begins with two newlines and 113 '=' signs;
    // those continuation lines carry no time, so withoutTimes leaves them unchanged.
    const std::string banner = "[INFO] \n\n" + std::string(113, '=') + "\n"
                                                                       "[INFO] Helper tool started and listening for connections\n"
                                                                       "[INFO] Build: "
        + build + "\n"
                  "[INFO] Version: 1.0\n"
                  "[INFO] "
        + std::string(80, '=') + "\n"
                                 "[INFO] Waiting for main app to initialize with user home directory\n"
                                 "[INFO] Posted didBecomeActive D-Bus signal\n";
    EXPECT_EQ(entries.substr(0, banner.size()), banner) << log;
    EXPECT_THAT(log, HasSubstr("] [DEBUG] testHelperConnection called\n"));
    EXPECT_THAT(log, HasSubstr("] [INFO] === Helper Initialized ===\n"));
    EXPECT_THAT(log, HasSubstr("] [INFO] User home: " + m_home + "\n"));
    EXPECT_THAT(log, HasSubstr("] [INFO] Global log: ~/.local/state/quenby/Tessaline-helper.log\n"));
    // The wait notice is logged at start-up, before the hand-over that logs the initialization.
    EXPECT_LT(log.find("Waiting for main app"), log.find("=== Helper Initialized ==="));

    // A second hand-over (also of the same home) keeps the file; a removed
    // log is recreated with the next entry only.
    handOverHome();
    // The log is removed after the second hand-over; the next entries must recreate it without the
    // banner.
    ASSERT_EQ(::unlink(logPath().c_str()), 0);
    EXPECT_TRUE(m_client->testConnection(kTimeout).reply.success);
    ASSERT_TRUE(m_client->createDirectory(*m_dir / "made", kTimeout).reply.success);
    m_daemon->terminate();
    log = readLog();
    EXPECT_THAT(log, Not(HasSubstr("Helper tool started")));
    EXPECT_THAT(log, HasSubstr("Successfully created directory: " + (*m_dir / "made")));
}

TEST_F(HelperDaemonTest, AcceptsOnlyTheCallersOwnHome)
{
    startDaemon();
    m_dir->makeDir("elsewhere");
    // The folder exists but is not the caller's home, so it is refused and nothing is created in
    // it.
    auto refused = m_client->initializeForUser(*m_dir / "elsewhere", kTimeout);
    ASSERT_TRUE(refused.ok());
    EXPECT_FALSE(refused.reply.success);
    EXPECT_EQ(refused.reply.message, "The home folder does not belong to the calling user: " + (*m_dir / "elsewhere"));
    EXPECT_FALSE(m_dir->exists("elsewhere/.local"));

    // A trailing slash names the same folder.
    auto accepted = m_client->initializeForUser(m_home + "/", kTimeout);
    // The trailing slash is ignored when the path is compared with the caller's home.
    EXPECT_TRUE(accepted.reply.success) << accepted.reply.message;
    m_daemon->terminate();
    EXPECT_THAT(readLog(), HasSubstr("] [ERROR] The home folder does not belong to the calling user: "));
}

TEST_F(HelperDaemonTest, RefusesPeersThatAreNeitherRootNorAdministrators)
{
    // The administrators' group is set to "sudo", which the test takes to be gid 27.
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "sudo"}});
    // nobody, holding the socket's group only as a process group: the kernel
    // lets it connect, the daemon's own check must refuse it.
    gid_t sudo = 27;
    struct stat socketInfo { };
    ASSERT_EQ(::lstat(m_socket.c_str(), &socketInfo), 0);
    // Mode 0660, owner root and the administrators' group: membership alone lets a process
    // connect, so refusal must come from the daemon's own peer check.
    EXPECT_EQ(socketInfo.st_mode & 07777, 0660u);
    EXPECT_EQ(socketInfo.st_uid, 0u);
    EXPECT_EQ(socketInfo.st_gid, sudo);
    // The call runs as uid and gid 65534 with gid 27 as a supplementary group; the daemon closes
    // the connection without replying.
    auto refused = callAsUser(65534, 65534, {sudo}, [&] { return m_client->testConnection(kTimeout); });
    EXPECT_EQ(refused.failure, HelperCallResult::Failure::noReply);

    handOverHome();
    m_daemon->terminate();
    // Root's log, not the log of the user who handed over a home.
    EXPECT_THAT(readFile(rootActivityLogPath()), HasSubstr("] [ERROR] [uid 65534] Refused a connection from uid 65534: not root or an administrator\n"));
    EXPECT_THAT(readLog(), Not(HasSubstr("Refused a connection")));
}

TEST_F(HelperDaemonTest, ServesAdministratorsAndGivesThemTheLogItCreates)
{
    // The administrators' group is "nogroup" here, the tester's own group.
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    // The tester's home and .local belong to 4242 with group 65534.
    m_dir->makeDir("home/tester/.local");
    ::chown((m_home + "/tester").c_str(), 4242, 65534);
    ::chown((m_home + "/tester/.local").c_str(), 4242, 65534);
    // A state folder that is a symbolic link is not followed.
    m_dir->makeDir("decoy");
    // .local/state is a symbolic link to decoy, so anything created through it would appear in
    // decoy.
    ASSERT_EQ(::symlink((*m_dir / "decoy").c_str(), (m_home + "/tester/.local/state").c_str()), 0);

    // The hand-over still succeeds; only the log folders are left uncreated.
    auto first = callAsUser(4242, 65534, {}, [&] { return m_client->initializeForUser(m_home + "/tester", kTimeout); });
    ASSERT_TRUE(first.ok());
    EXPECT_TRUE(first.reply.success) << first.reply.message;
    m_daemon->terminate();
    EXPECT_FALSE(m_dir->exists("decoy/quenby"));
    EXPECT_FALSE(m_dir->exists("home/tester/.local/state/quenby"));

    // Without the trap, the folders and the log belong to the tester.
    ASSERT_EQ(::unlink((m_home + "/tester/.local/state").c_str()), 0);
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    auto second = callAsUser(4242, 65534, {}, [&] { return m_client->initializeForUser(m_home + "/tester", kTimeout); });
    EXPECT_TRUE(second.reply.success) << second.reply.message;
    // m_home is not 4242's home, so this second hand-over is refused.
    auto wrongHome = callAsUser(4242, 65534, {}, [&] { return m_client->initializeForUser(m_home, kTimeout); });
    EXPECT_FALSE(wrongHome.reply.success);
    m_daemon->terminate();
    // lstat inspects each entry itself, so a link in the path would not report its target's owner.
    for (const char* path : {"home/tester/.local/state", "home/tester/.local/state/quenby",
             "home/tester/.local/state/quenby/Tessaline-helper.log"}) {
        struct stat info { };
        ASSERT_EQ(::lstat((*m_dir / path).c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, 4242u) << path;
        EXPECT_EQ(info.st_gid, 65534u) << path;
    }
}

}  // namespace
}  // namespace tess::test
