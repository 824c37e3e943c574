/*
 * Implements the helpers the daemon tests share: polling, raw socket connections and framed
 * requests, mounts that last as long as an object, and the `DaemonFixture` methods. `SetUp` makes
 * a per-test folder with a password file and a client for its socket. `startPolkit` and
 * `startDaemon` then start the mock and the daemon, with variables pointing into that folder, and
 * the read helpers fetch back what the daemon logged. One `PrivateBus` is made per suite and
 * reached through `bus()`; `SetUp` must run before the start methods, which use its paths.
 */
#include "DaemonFixture.h"

#include "FrameIO.h"
#include "HelperLogger.h"
#include "PolkitAuthority.h"
#include "WireFormat.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tess::test {

// The condition is tested before the deadline, so even a zero limit tests it once; it is polled
// every 5 ms.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int connectRaw(const std::string& path)
{
    // If `socket` fails, `connect` on -1 fails too and -1 is returned.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // At most `sizeof sun_path - 1` bytes are copied, so the zeroed address keeps its terminator;
    // longer paths are cut short.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string requestFrame(const HelperRequest& request)
{
    auto payload = WireFormat::encodeRequest(request);
    // The header gives the payload's size and comes before it.
    return FrameIO::header(payload->size()) + *payload;
}

std::optional<HelperReply> ask(int fd, const HelperRequest& request)
{
    const std::string frame = requestFrame(request);
    // A short or failed send gives no reply.
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
        return std::nullopt;
    // The reply must come within 5 s and fit the wire format's largest payload.
    auto reply = FrameIO::readFrame(fd, std::chrono::steady_clock::now() + std::chrono::seconds(5), WireFormat::kMaxPayload);
    if (reply.status != FrameIO::Status::ok)
        return std::nullopt;
    return WireFormat::decodeReply(reply.payload);
}

TestMount::TestMount(const std::string& arguments, std::string path)
    : m_path(std::move(path))
{
    // The path is quoted in single quotes for the shell; only exit status 0 counts as mounted.
    m_mounted = std::system(("mount " + arguments + " '" + m_path + "' 2>/dev/null").c_str()) == 0;
}

TestMount::~TestMount()
{
    if (m_mounted)
        std::system(("umount -l '" + m_path + "'").c_str());
}

UnansweredFuseMount::UnansweredFuseMount(std::string path)
    : m_path(std::move(path))
{
    // Nothing ever reads this descriptor, so requests at the mount go unanswered.
    m_device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    const std::string options = "fd=" + std::to_string(m_device) + ",rootmode=40000,user_id=0,group_id=0,allow_other";
    // The mount is tried only when `/dev/fuse` opened.
    m_mounted = m_device >= 0 && ::mount("tessaline-unanswered", m_path.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

UnansweredFuseMount::~UnansweredFuseMount()
{
    // Closing the device first aborts the connection, so waiting accesses fail; then the mount is
    // detached.
    if (m_device >= 0)
        ::close(m_device);
    if (m_mounted)
        ::umount2(m_path.c_str(), MNT_DETACH);
}

PrivateBus* DaemonFixture::s_bus = nullptr;

void DaemonFixture::SetUpTestSuite()
{
    // Made once, however many suites set up before teardown.
    if (s_bus == nullptr)
        s_bus = new PrivateBus();
}

void DaemonFixture::TearDownTestSuite()
{
    delete s_bus;
    s_bus = nullptr;
}

void DaemonFixture::SetUp()
{
    ASSERT_FALSE(bus()->address().empty()) << "dbus-daemon did not start";
    m_dir = std::make_unique<TempDir>();
    // Unprivileged test peers must reach the socket.
    ::chmod(m_dir->path().c_str(), 0755);
    m_home = *m_dir / "home";
    m_dir->makeDir("home");
    m_socket = *m_dir / "helper.sock";
    m_passwd = *m_dir / "passwd";
    // Root's home is `m_home`, the tester's lies below it; the daemon reads this file instead of
    // the system's.
    m_dir->writeFile("passwd", "root:x:0:0:root:" + m_home + ":/bin/sh\n"
                                                             "tester:x:4242:65534:tester:"
            + m_home + "/tester:/bin/sh\n"
                       "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n");
    m_watcher = std::make_unique<SignalWatcher>(bus()->address());
    ASSERT_TRUE(m_watcher->connected());
    m_client = std::make_unique<HelperClient>(m_socket);
}

void DaemonFixture::startDaemon(const DaemonProcess::Environment& extra, bool waitUntilAnswering)
{
    // Defaults: no administrators' group and a disk-image tool that does not exist; `extra` then
    // overrides any of them.
    DaemonProcess::Environment environment {
        {"TESSALINE_HELPER_SOCKET", m_socket},
        {"DBUS_SYSTEM_BUS_ADDRESS", bus()->address()},
        {"TESSALINE_HELPER_PASSWD_FILE", m_passwd},
        {"TESSALINE_HELPER_ADMIN_GROUP", ""},
        {"TESSALINE_DISKIMAGE_TOOL", *m_dir / "no-such-tool"},
        {"TESSALINE_HELPER_ROOT_LOG", rootLogPath()},
    };
    for (const auto& [name, value] : extra)
        environment[name] = value;
    m_daemon = std::make_unique<DaemonProcess>(environment);
    m_daemon->setStandardError(*m_dir / "daemon.stderr");
    // `start` waits until the socket answers; `launch` does not.
    if (waitUntilAnswering) {
        ASSERT_TRUE(m_daemon->start(m_socket)) << "the daemon did not start";
    } else {
        ASSERT_TRUE(m_daemon->launch());
    }
}

void DaemonFixture::startPolkit(bool allow)
{
    // The old mock ends before the new one is made, so at most one exists.
    m_polkit.reset();
    m_polkit = std::make_unique<PolkitMock>(bus()->address());
    ASSERT_TRUE(m_polkit->running()) << "the simulated polkitd did not start";
    // Allows only the daemon's action, or nothing at all.
    ASSERT_TRUE(m_polkit->setAllowed(allow ? std::vector<std::string> {PolkitAuthority::kAction} : std::vector<std::string> {}));
}

void DaemonFixture::handOverHome()
{
    auto result = m_client->initializeForUser(m_home, kTimeout);
    ASSERT_TRUE(result.ok());
    ASSERT_TRUE(result.reply.success) << result.reply.message;
}

std::string DaemonFixture::logPath() const
{
    return HelperLogger::logPathForHome(m_home);
}

std::string DaemonFixture::rootLogPath() const
{
    return *m_dir / "root.log";
}

HelperCallResult DaemonFixture::asTester(const std::function<HelperCallResult()>& call)
{
    return callAsUser(4242, 65534, {}, call);
}

int DaemonFixture::testerAsksOnOneConnection(const HelperRequest& request, int times) const
{
    // The whole connection runs as the tester; the count comes back as text in `reply.message`,
    // since the call returns a `HelperCallResult`.
    auto asked = asTester([&] {
        HelperCallResult result;
        int fd = connectRaw(m_socket);
        int succeeded = 0;
        // A failed connect makes no attempt.
        for (int i = 0; i < times && fd >= 0; ++i) {
            auto reply = ask(fd, request);
            succeeded += reply && reply->success ? 1 : 0;
        }
        ::close(fd);
        result.reply.message = std::to_string(succeeded);
        return result;
    });
    // An empty message, as when the call returned no result of its own, gives -1.
    return asked.reply.message.empty() ? -1 : std::stoi(asked.reply.message);
}

std::string DaemonFixture::rootActivityLogPath() const
{
    return HelperLogger::activityLogPath(rootLogPath());
}

std::string DaemonFixture::readRecord() const
{
    std::string record = readFile(rootLogPath());
    const std::string field = "] [request ";
    // Removes each request number with its bracket: in "x] [request 7] msg" `at` is 1 and `end`
    // 13, and erasing 12 characters from 2 leaves "x] msg".
    for (auto at = record.find(field); at != std::string::npos; at = record.find(field, at)) {
        const auto end = record.find("] ", at + field.size());
        if (end == std::string::npos)
            break;
        record.erase(at + 1, end - at);
    }
    return record;
}

std::string DaemonFixture::daemonStandardError() const
{
    return readFile(*m_dir / "daemon.stderr");
}

std::string DaemonFixture::readLog() const
{
    return readFile(logPath());
}

std::string DaemonFixture::readFile(const std::string& path)
{
    // A missing or unreadable file gives an empty string.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string DaemonFixture::waitForLog(const std::string& text, std::chrono::milliseconds limit) const
{
    std::string log;
    // The whole log is reread on each poll; on timeout the last read is returned.
    waitUntil([&] {
        log = readLog();
        return log.find(text) != std::string::npos;
    },
        limit);
    return log;
}

std::string DaemonFixture::writeScript(const std::string& name, const std::string& body) const
{
    // The shebang line is prepended to `body`.
    m_dir->writeFile(name, "#!/bin/sh\n" + body);
    std::string path = *m_dir / name;
    ::chmod(path.c_str(), 0755);
    return path;
}

}  // namespace tess::test
