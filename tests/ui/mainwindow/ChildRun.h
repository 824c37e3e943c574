#pragma once

// A test of this program run again in a process of its own, on another
// screen or window system: offscreen on a screen of a given size, or under
// Xvfb with the openbox window manager, which frames windows as a desktop
// does and (with an assistive-technology bus address set) has Qt tell
// assistive technology what happens. The test's body checks inChildRun()
// to know which side it is on.

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>

namespace tess::test {

inline constexpr const char* kChildRunVariable = "TESSALINE_TEST_CHILD_RUN";

// Whether this process is a test run again by runInChild().
inline bool inChildRun()
{
    return qEnvironmentVariableIsSet(kChildRunVariable);
}

// Where a child runs the test.
struct ChildScreen {
    enum class Kind {
        offscreen,  // the offscreen platform, no frames
        openbox,  // Xvfb and openbox, real frames, assistive technology told
    } kind
        = Kind::offscreen;
    int width = 1024;
    int height = 640;
};

inline bool canRunUnderOpenbox()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty();
}

// In a child under openbox: answers for the desktop's accessibility
// service on the child's session bus, so that Qt's bridge to assistive
// technology starts and Qt tells it what happens (a test's handler hears
// it first). The bus it names is the session bus itself.
class AccessibilityBusStandIn : public QDBusVirtualObject {
public:
    AccessibilityBusStandIn()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        m_address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        m_registered = bus.isConnected() && bus.registerVirtualObject(QStringLiteral("/org/a11y/bus"), this)
            && bus.registerService(QStringLiteral("org.a11y.Bus"));
    }
    ~AccessibilityBusStandIn() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.a11y.Bus"));
        bus.unregisterObject(QStringLiteral("/org/a11y/bus"));
    }
    bool registered() const { return m_registered; }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("GetAddress")) {
            return false;
        }
        connection.send(message.createReply(m_address));
        return true;
    }

private:
    QString m_address;
    bool m_registered = false;
};

// Runs the test `testName` ("Suite.Test") of this program on `screen` and
// expects it to pass; its output goes with a failure.
inline void expectPassesInChild(const QString& testName, const ChildScreen& screen)
{
    TempDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildRunVariable), QStringLiteral("1"));
    QStringList arguments;
    const QString self = QCoreApplication::applicationFilePath();
    const QString filter = QStringLiteral("--gtest_filter=") + testName;
    if (screen.kind == ChildScreen::Kind::offscreen) {
        const QString config = QString::fromStdString(dir / "screen.json");
        QFile file(config);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": %1, "height": %2, "logicalDpi": 96,
            "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(screen.width)
                       .arg(screen.height)
                       .toUtf8());
        file.close();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        arguments = {filter};
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Qt's bridge to assistive technology, on a session bus of the
        // child's own where the child itself plays the desktop's
        // accessibility service (AccessibilityBusStandIn).
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        // The window manager first, then the test once it runs (it says so
        // by its start-up command).
        const QString ready = QString::fromStdString(dir / "window-manager-ready");
        const QString script = QStringLiteral(
            "openbox --startup 'touch %1' >/dev/null 2>&1 & i=0; "
            "while [ ! -e '%1' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done; exec \"$0\" \"$1\"")
                                   .arg(ready);
        arguments = {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 %1x%2x24").arg(screen.width).arg(screen.height),
            QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script, self, filter};
    }
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(screen.kind == ChildScreen::Kind::offscreen ? self : QStringLiteral("xvfb-run"), arguments);
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(180000)) << child.readAll().toStdString();
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matched nothing passes too: the test really ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[       OK ] ") + testName)) << output.toStdString();
}

}  // namespace tess::test
