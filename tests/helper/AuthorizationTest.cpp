/*
 * Checks, against a running daemon, that its file-system requests take effect only when a
 * simulated polkit authorises its action, and that each refusal carries its own message and
 * reaches the log. A second test checks what the daemon tells polkit about the asker: pid, start
 * time, uid, the interaction flag and a cancellation id. It also checks that a peer who is neither
 * root nor an administrator is cut off before polkit is asked. A third test keeps polkit from
 * answering and checks that the pending question is withdrawn however it ends. Each fixture test
 * starts polkit before the daemon, then speaks through `m_client` or raw frames.
 */
#include "DaemonFixture.h"

#include "PolkitAuthority.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FrameIO.h"
#include "WireFormat.h"

#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tess::test {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using AuthorizationTest = DaemonFixture;

// The same six requests are made under four polkit situations, one table row each; the daemon is
// restarted per row so it meets that row's bus and polkit state from its start.
TEST_F(AuthorizationTest, ChangesTheFileSystemOnlyWhenPolkitSaysYes)
{
    // `absent` registers no mock on the bus, so a question finds no polkitd; with `bus` false the
    // daemon is pointed at a socket that does not exist.
    enum class Polkit { allowing,
        refusing,
        absent };
    struct Case {
        const char* name;
        Polkit polkit;
        bool bus;
        std::string message;  // the start of every refusal; empty when allowed
    };
    const Case cases[] = {
        {"allowed", Polkit::allowing, true, ""},
        {"refused", Polkit::refusing, true, "Not authorized: the system's policy does not allow this operation"},
        {"no polkitd on the bus", Polkit::absent, true, "Not authorized: cannot ask polkit: "},
        {"no system bus", Polkit::absent, false, "Not authorized: cannot reach the system bus: "},
    };
    // The tool leaves `tool-ran` as proof that the daemon launched it, then exits 1; only whether
    // it ran is checked.
    const std::string tool = writeScript("marking-tool", "touch '" + (*m_dir / "tool-ran") + "'\nexit 1\n");
    // An existing, empty image, so the mount request names a real path.
    m_dir->writeFile("image.img", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous row's mock, so the absent rows have no polkitd on the bus.
        m_polkit.reset();
        if (c.polkit != Polkit::absent)
            startPolkit(c.polkit == Polkit::allowing);
        DaemonProcess::Environment environment {{"TESSALINE_DISKIMAGE_TOOL", tool}};
        if (!c.bus)
            environment["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (*m_dir / "no-bus");
        startDaemon(environment);
        // Fresh state for each row: the file is recreated, the marker is removed, and template
        // 0705 against target 0755 makes a copied mode visible.
        m_dir->writeFile("file", "content");
        ::unlink((*m_dir / "tool-ran").c_str());
        m_dir->makeDir("empty");
        m_dir->makeDir("template");
        m_dir->makeDir("target");
        ::chmod((*m_dir / "template").c_str(), 0705);
        ::chmod((*m_dir / "target").c_str(), 0755);

        // Status, version and the home hand-over never need polkit.
        EXPECT_TRUE(m_client->testConnection(kTimeout).reply.success);
        EXPECT_EQ(m_client->getVersion(kTimeout).reply.message, "1.0");
        // Root's home is handed over so the refusals are logged where `readLog` reads.
        handOverHome();

        // All six requests are made before any is checked, so one refusal cannot stop the others
        // being tried.
        const HelperCallResult results[] = {
            m_client->renameFile(*m_dir / "file", *m_dir / "renamed", kTimeout),
            m_client->createDirectory(*m_dir / "made", kTimeout),
            m_client->mountDiskImage(*m_dir / "image.img", kTimeout),
            m_client->unmountDiskImage("/mnt/somewhere", kTimeout),
            m_client->applyAttributes(*m_dir / "template", *m_dir / "target", kTimeout),
            m_client->removeDirectory(*m_dir / "empty", kTimeout),
        };
        bool allowed = c.message.empty();
        for (const auto& result : results) {
            // `ok()` only means a reply arrived; whether the daemon succeeded is `reply.success`.
            ASSERT_TRUE(result.ok());
            if (allowed) {
                // When allowed, only the refusal prefix is ruled out, since mounting an empty
                // image or unmounting `/mnt/somewhere` may fail for other reasons.
                EXPECT_THAT(result.reply.message, Not(StartsWith("Not authorized")));
            } else {
                EXPECT_FALSE(result.reply.success);
                EXPECT_THAT(result.reply.message, StartsWith(c.message));
            }
        }
        EXPECT_EQ(m_dir->exists("renamed"), allowed);
        EXPECT_EQ(m_dir->exists("file"), !allowed);
        EXPECT_EQ(m_dir->exists("made"), allowed);
        EXPECT_EQ(m_dir->exists("tool-ran"), allowed) << "the disk-image program runs only when allowed";
        EXPECT_EQ(m_dir->exists("empty"), !allowed);
        struct stat target { };
        ASSERT_EQ(::stat((*m_dir / "target").c_str(), &target), 0);
        // The mask keeps permission and special bits; when allowed, the template's 0705 has been
        // applied to the target.
        EXPECT_EQ(target.st_mode & 07777, allowed ? 0705u : 0755u);
        // The daemon is stopped before its log is read and before the next row starts another.
        m_daemon->terminate();
        if (!allowed) {
            EXPECT_THAT(readLog(), HasSubstr("] [ERROR] " + c.message));
        }
        ::unlink((*m_dir / "renamed").c_str());
        ::rmdir((*m_dir / "made").c_str());
    }
}

// Runs both as root and as the tester, with the tester's own group named as the administrators.
TEST_F(AuthorizationTest, AsksForTheCallingProcessWithUserInteraction)
{
    startPolkit();
    // The administrators' group is the tester's own group here.
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "nogroup"}});
    m_dir->writeFile("file", "content");

    // The test process itself makes this call, so polkit is asked about uid 0 and this pid.
    auto renamed = m_client->renameFile(*m_dir / "file", *m_dir / "renamed", kTimeout);
    EXPECT_TRUE(renamed.reply.success) << renamed.reply.message;
    // The tester (uid 4242, gid 65534) is an administrator here, so it too gets as far as polkit.
    auto byTester = callAsUser(4242, 65534, {}, [&] { return m_client->createDirectory(*m_dir / "made", kTimeout); });
    EXPECT_TRUE(byTester.reply.success) << byTester.reply.message;
    EXPECT_TRUE(m_dir->exists("made"));

    // The subject is this process, told apart from a later one with its pid
    // by its start time; interaction is allowed so a password can be asked.
    std::string calls = m_polkit->calls();
    // The mock records its calls as text; the subject's pid must be this process's.
    EXPECT_THAT(calls, HasSubstr("dbus.String('pid'): dbus.UInt32(" + std::to_string(::getpid()) + ", variant_level=1)"));
    EXPECT_THAT(calls, HasSubstr("dbus.String('start-time'): dbus.UInt64(" + std::to_string(PolkitAuthority::processStartTime(::getpid())) + ", variant_level=1)"));
    // One question is for root's call and one for the tester's, each naming its own uid.
    EXPECT_THAT(calls, HasSubstr("dbus.String('uid'): dbus.Int32(0, variant_level=1)"));
    EXPECT_THAT(calls, HasSubstr("dbus.String('uid'): dbus.Int32(4242, variant_level=1)"));
    // Each question has a cancellation id, so that it can be withdrawn.
    EXPECT_THAT(calls, ::testing::ContainsRegex("\"app.quenby.tessaline.helper.rename\" \\{\\} 1 \"tessaline-[0-9]+\""));
    // A non-zero start time, so the match above is not against a zero field.
    EXPECT_NE(PolkitAuthority::processStartTime(::getpid()), 0u);

    // A peer that is neither root nor an administrator is still refused
    // before anything is asked.
    m_daemon->terminate();
    // The tester's group is no longer the administrators'.
    startDaemon({{"TESSALINE_HELPER_ADMIN_GROUP", "sudo"}});
    // As uid 65534 with one extra group; the daemon closes the connection without any reply.
    auto refused = callAsUser(65534, 65534, {27}, [&] { return m_client->renameFile(*m_dir / "renamed", *m_dir / "x", kTimeout); });
    EXPECT_EQ(refused.failure, HelperCallResult::Failure::noReply);
    EXPECT_TRUE(m_dir->exists("renamed"));
    // No question about uid 65534 ever reached polkit.
    EXPECT_THAT(m_polkit->calls(), Not(HasSubstr("dbus.Int32(65534")));
}

// Each row ends a pending question in one of three ways and checks that the daemon withdraws it.
TEST_F(AuthorizationTest, AQuestionThatIsNoLongerAskedIsWithdrawnFromPolkit)
{
    enum class End { ownLimit,
        hangUp,
        stop };
    struct Case {
        const char* name;
        End end;
        std::string reply;  // the reply, where the client still reads it
        std::string logged;  // root's activity says so
    };
    const Case cases[] = {
        {"the daemon's own limit", End::ownLimit, "Not authorized: cannot ask polkit: no answer within 1 s",
            "] [ERROR] [uid 0] Not authorized: cannot ask polkit: no answer within 1 s (rename for uid 0, pid "},
        {"the client hangs up", End::hangUp, "", "] [ERROR] [uid 0] Dropped the request: the client closed its connection while polkit was deciding"},
        {"the daemon stops", End::stop, "Not carried out: the daemon was stopping",
            "] [ERROR] [uid 0] Dropped the request: the daemon was stopping while polkit was deciding (rename for uid 0, pid "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A person who never answers the password prompt.
        startPolkit();
        ASSERT_TRUE(m_polkit->simulateHang(true));
        ASSERT_TRUE(m_polkit->hearWithdrawals());
        // One second, the limit the first row's reply quotes.
        startDaemon({{"TESSALINE_HELPER_AUTHORIZATION_LIMIT", "1"}});
        m_dir->writeFile("file", "content");

        // A raw connection, so the test can hang up mid-request.
        int fd = connectRaw(m_socket);
        ASSERT_GE(fd, 0);
        const std::string frame = requestFrame({HelperSelector::renameFile, {*m_dir / "file", *m_dir / "moved"}});
        // `MSG_NOSIGNAL` keeps a closed peer from raising SIGPIPE in the test.
        ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
        // The question must be pending before the row ends it.
        ASSERT_TRUE(m_polkit->waitForHangingCall(10s)) << "polkit was not asked";
        if (c.end == End::hangUp) {
            ::close(fd);
            fd = -1;
        } else if (c.end == End::stop) {
            ASSERT_TRUE(m_daemon->running());
            ::kill(m_daemon->pid(), SIGTERM);
        }
        // The hang-up row reads nothing; the other two read the daemon's reply.
        if (fd >= 0) {
            auto answer = FrameIO::readFrame(fd, std::chrono::steady_clock::now() + 20s, WireFormat::kMaxPayload);
            ASSERT_EQ(answer.status, FrameIO::Status::ok);
            // A failure whose message is the row's reply and whose third field is empty.
            EXPECT_EQ(WireFormat::decodeReply(answer.payload), (HelperReply {false, c.reply, ""}));
            ::close(fd);
        }
        // The question the daemon asked is the one it withdraws.
        EXPECT_TRUE(m_polkit->waitForCall("CancelCheckAuthorization", 10s));
        const std::string calls = m_polkit->calls();
        // Each row starts a new daemon, so its first question has id "tessaline-1".
        EXPECT_THAT(calls, HasSubstr("\"app.quenby.tessaline.helper.rename\" {} 1 \"tessaline-1\""));
        EXPECT_THAT(calls, HasSubstr("CancelCheckAuthorization \"tessaline-1\""));
        // The daemon exits with status 0 even after SIGTERM.
        EXPECT_EQ(m_daemon->terminate(), 0);
        EXPECT_THAT(readFile(rootActivityLogPath()), HasSubstr(c.logged));
        // The rename never happened, and root's log does not mention the target.
        EXPECT_TRUE(m_dir->exists("file"));
        EXPECT_FALSE(m_dir->exists("moved"));
        EXPECT_THAT(readFile(rootLogPath()), Not(HasSubstr("moved")));
    }
}

// Reads the policy file whose path the build provides.
TEST(PolkitPolicyTest, NamesTheDaemonsActionForActiveLocalSessionsOnly)
{
    std::ifstream in(TESSALINE_POLICY_FILE);
    std::stringstream text;
    text << in.rdbuf();
    const std::string policy = text.str();
    EXPECT_THAT(policy, HasSubstr(std::string("<action id=\"") + PolkitAuthority::kAction + "\">"));
    // Any and inactive sessions are refused; active local sessions need administrator
    // authentication, kept for a while.
    EXPECT_THAT(policy, HasSubstr("<allow_any>no</allow_any>"));
    EXPECT_THAT(policy, HasSubstr("<allow_inactive>no</allow_inactive>"));
    EXPECT_THAT(policy, HasSubstr("<allow_active>auth_admin_keep</allow_active>"));
}

}  // namespace
}  // namespace tess::test
