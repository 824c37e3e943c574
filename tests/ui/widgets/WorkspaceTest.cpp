/*
 * Tests how DesktopWorkspace turns raw path bytes into file URLs, copies text to the clipboard and
 * reveals a path. Revealing goes through the injected D-Bus connection first and falls back to the
 * injected opener with the parent folder's URL. A connection that was never opened takes the
 * fallback at once; on a private dbus-daemon, reveal succeeds only once FakeFileManager owns the
 * FileManager1 name. PrivateSessionBus must outlive both named connections, which its destructor
 * closes before killing the daemon.
 */
#include "WidgetTestSupport.h"

#include "TempDir.h"
#include "ui/widgets/DesktopWorkspace.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <string>
#include <vector>

namespace tess {
namespace {

using namespace std::string_literals;

class WorkspaceTest : public testing::Test {
protected:
    // The application is made once for the suite, before any test touches the clipboard or a
    // workspace.
    static void SetUpTestSuite() { test::widgetApplication(); }
};

TEST_F(WorkspaceTest, FileUrlsKeepEveryByteOfThePath)
{
    struct Case {
        std::string path;
        QByteArray encoded;
        QByteArray parent;
    };
    // Bytes that are not UTF-8 (\xFF) stay as %FF, while é, given as UTF-8, becomes %C3%A9. The
    // slash inside "<b>x</b>" is a real separator, so the parent ends at "%3C". A trailing slash
    // is ignored, and the parent of a top-level file is the root.
    const Case cases[] = {
        {"/home/u/a b/<b>x</b>.txt", "file:///home/u/a%20b/%3Cb%3Ex%3C/b%3E.txt", "file:///home/u/a%20b/%3Cb%3Ex%3C"},
        {"/tmp/R&D\xFF.txt", "file:///tmp/R%26D%FF.txt", "file:///tmp"},
        {"/top.txt", "file:///top.txt", "file:///"},
        {"/tmp/dir/", "file:///tmp/dir/", "file:///tmp"},
        {"/tmp/caf\u00E9", "file:///tmp/caf%C3%A9", "file:///tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Workspace::fileUrl(c.path).toEncoded(), c.encoded);
        EXPECT_EQ(DesktopWorkspace::parentFolderUrl(c.path).toEncoded(), c.parent);
    }
}

TEST_F(WorkspaceTest, CopiesPlainTextToTheClipboard)
{
    // A connection named "none" was never opened, so it is not connected; this opener reports
    // success for any URL.
    DesktopWorkspace workspace(DesktopWorkspace::Dependencies {QDBusConnection(QStringLiteral("none")), [](const QUrl&) { return true; }});
    workspace.copyText(QStringLiteral("dir/<b>x</b> & a"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("dir/<b>x</b> & a"));
}

TEST_F(WorkspaceTest, WithoutABusRevealOpensTheParentFolder)
{
    std::vector<QUrl> opened;
    DesktopWorkspace workspace(
        DesktopWorkspace::Dependencies {QDBusConnection(QStringLiteral("none")), [&](const QUrl& url) { opened.push_back(url); return true; }});
    workspace.revealPath("/data/a\xFF/b.txt");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toEncoded(), QByteArray("file:///data/a%FF"));
}

// A session bus of the test's own.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        // Each instance gets its own socket in its own temporary folder, and the policy lets every
        // connection own names and send to any destination.
        const std::string socket = m_dir.path() + "/bus";
        const QString config = QString::fromStdString(m_dir.path() + "/session.conf");
        QFile file(config);
        // If the config cannot be written, the address stays empty and the test that uses it
        // skips.
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(("<busconfig><type>session</type><listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth>"
            + "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
            + "<allow receive_sender=\"*\"/></policy></busconfig>")
                       .c_str());
        file.close();
        // --nofork keeps the daemon a child that kill() can stop; --print-address puts the bus
        // address on the first line of output.
        m_process.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (m_process.waitForStarted(20000) && m_process.waitForReadyRead(20000)) {
            m_address = QString::fromUtf8(m_process.readLine()).trimmed();
        }
    }
    ~PrivateSessionBus()
    {
        // These names match the connections the test opens and must be closed before the daemon
        // goes away.
        QDBusConnection::disconnectFromBus(QStringLiteral("workspace-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("workspace-file-manager"));
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    const QString& address() const { return m_address; }

private:
    test::TempDir m_dir;
    QProcess m_process;
    QString m_address;
};

// Answers ShowItems like a file manager and records the call.
class FakeFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves any other interface or member unanswered here.
        if (message.interface() != QStringLiteral("org.freedesktop.FileManager1") || message.member() != QStringLiteral("ShowItems")) {
            return false;
        }
        calls.push_back(message.arguments());
        // An empty reply is what makes the call count as successful.
        connection.send(message.createReply());
        return true;
    }
    std::vector<QList<QVariant>> calls;
};

TEST_F(WorkspaceTest, RevealAsksTheFileManagerOverTheSessionBus)
{
    PrivateSessionBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << "dbus-daemon could not be started";
    }
    // Two connections on one bus: one owns the file manager's name, the other is the client the
    // workspace calls from.
    QDBusConnection fileManagerConnection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("workspace-file-manager"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("workspace-client"));
    ASSERT_TRUE(fileManagerConnection.isConnected());
    ASSERT_TRUE(client.isConnected());

    std::vector<QUrl> opened;
    DesktopWorkspace workspace(DesktopWorkspace::Dependencies {client, [&](const QUrl& url) { opened.push_back(url); return true; }});

    // No file manager on the bus: the call fails and the parent folder opens.
    workspace.revealPath("/data/x.txt");
    // The failed call is asynchronous, so the fallback is awaited for up to 20 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 20000));
    EXPECT_EQ(opened[0].toEncoded(), QByteArray("file:///data"));

    FakeFileManager fileManager;
    ASSERT_TRUE(fileManagerConnection.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager));
    ASSERT_TRUE(fileManagerConnection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    workspace.revealPath("/data/a b/\xFF.txt");
    ASSERT_TRUE(QTest::qWaitFor([&] { return fileManager.calls.size() == 1; }, 20000));
    const QList<QVariant>& arguments = fileManager.calls[0];
    ASSERT_EQ(arguments.size(), 2);
    // The path's space and \xFF byte arrive percent-encoded in a one-item list; the second
    // argument is an empty string.
    EXPECT_EQ(arguments[0].toStringList(), QStringList {QStringLiteral("file:///data/a%20b/%FF.txt")});
    EXPECT_EQ(arguments[1].toString(), QString());
    // A missing fallback cannot be awaited, so a fixed wait gives it the chance to appear.
    QTest::qWait(1000);  // time for the reply to come back and a fallback that must not follow it
    EXPECT_EQ(opened.size(), 1u) << "no fallback after a successful call";
    // Unregistered while fileManager is still alive, so the connection keeps no pointer to it.
    fileManagerConnection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

}  // namespace
}  // namespace tess
