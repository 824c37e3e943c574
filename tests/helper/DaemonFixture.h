#pragma once

#include "DaemonProcess.h"
#include "HelperClient.h"
#include "PolkitMock.h"
#include "PrivateBus.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tess::test {

// Polls `condition` until it holds (true) or `limit` has passed (false).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// A raw connection to the daemon, for clients that misbehave; -1 on failure.
int connectRaw(const std::string& path);
// `request` framed as it goes on the wire.
std::string requestFrame(const HelperRequest& request);
// Sends `request` on `fd` and reads the reply; empty when none came.
std::optional<HelperReply> ask(int fd, const HelperRequest& request);

// A file system mounted at `path` for the life of the object, by
// `mount <arguments> <path>` ("-t tmpfs -o size=64k tmpfs", "--bind /dev",
// "-o loop <image>"), and lazily unmounted at its end.
class TestMount {
public:
    TestMount(const std::string& arguments, std::string path);
    ~TestMount();
    TestMount(const TestMount&) = delete;
    TestMount& operator=(const TestMount&) = delete;

    // False when it could not be mounted.
    bool mounted() const { return m_mounted; }

private:
    std::string m_path;
    bool m_mounted = false;
};

// A FUSE file system mounted at `path` that never answers: nothing reads
// its requests, so every access below `path` waits (as at a FUSE mount whose
// program hangs) until the object ends, which aborts the connection: the
// waiting accesses then fail. The test itself must not touch `path`.
class UnansweredFuseMount {
public:
    explicit UnansweredFuseMount(std::string path);
    ~UnansweredFuseMount();
    UnansweredFuseMount(const UnansweredFuseMount&) = delete;
    UnansweredFuseMount& operator=(const UnansweredFuseMount&) = delete;

    bool mounted() const { return m_mounted; }

private:
    std::string m_path;
    int m_device = -1;
    bool m_mounted = false;
};

// One private bus for the whole program; per test a folder with the socket,
// a password file (root's home is <folder>/home) and the daemon itself.
class DaemonFixture : public ::testing::Test {
protected:
    static constexpr std::chrono::milliseconds kTimeout {5000};

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Starts the daemon and waits until it answers; `extra` adds or
    // overrides its variables.
    void startDaemon(const DaemonProcess::Environment& extra = {}, bool waitUntilAnswering = true);
    // Simulated polkit on the private bus; with `allow`, it authorises the
    // daemon's action, else it refuses everything.
    void startPolkit(bool allow = true);
    // Hands root's test home to the daemon, so its log is written there.
    void handOverHome();
    // `call` made as the tester: uid 4242 in group 65534 ("nogroup"), no
    // other groups.
    static HelperCallResult asTester(const std::function<HelperCallResult()>& call);
    // The tester sends `request` `times` times on one connection, each after
    // the reply to the one before; how many replies said success.
    int testerAsksOnOneConnection(const HelperRequest& request, int times) const;

    std::string logPath() const;
    std::string readLog() const;
    // Root's own log, where entries of clients without a log of their own
    // go: what was done as root, and apart from it all the rest.
    std::string rootLogPath() const;
    std::string rootActivityLogPath() const;
    // Root's record without the numbers of the requests ("[request N] "),
    // for the tests of what a request's lines say.
    std::string readRecord() const;
    // What the daemons of this test wrote to their standard error, which the
    // service manager would keep.
    std::string daemonStandardError() const;
    static std::string readFile(const std::string& path);
    // The log once it holds `text` (entries are written in the background),
    // or as it is after `limit`.
    std::string waitForLog(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // A shell script written to the folder and made executable.
    std::string writeScript(const std::string& name, const std::string& body) const;

    static PrivateBus* bus() { return s_bus; }

    std::unique_ptr<TempDir> m_dir;
    std::string m_home;
    std::string m_socket;
    std::string m_passwd;
    std::unique_ptr<SignalWatcher> m_watcher;
    std::unique_ptr<PolkitMock> m_polkit;
    std::unique_ptr<DaemonProcess> m_daemon;
    std::unique_ptr<HelperClient> m_client;

private:
    static PrivateBus* s_bus;
};

}  // namespace tess::test
