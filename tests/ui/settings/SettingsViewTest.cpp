/*
 * Drives the real settings sheet against fakes: an updater, a login item that records requests, a
 * service manager, an optional daemon socket server, and a defaults store in a temporary folder.
 * The fixture wires these into preference and helper status managers, opens the view, and uses
 * settle() to wait for the helper worker by queuing one more refresh and waiting for its callback.
 * Tests find widgets by object name, click or type into them, then check labels, stored settings
 * and fake call counts. They save light and dark screenshots along the way. restartHelper must
 * come before openView whenever a case needs a new service status, since openView reuses any
 * existing status manager.
 */
#include "FakeHelperServer.h"
#include "FakeServiceManager.h"
#include "TempDir.h"
#include "WidgetTestSupport.h"

#include "model/HelperStatusManager.h"
#include "model/PreferencesManager.h"
#include "model/SettingsManager.h"
#include "model/UpdateManager.h"
#include "platform/LoginItem.h"
#include "platform/Updater.h"
#include "plist/NotificationCenter.h"
#include "settings/DefaultsStore.h"
#include "ui/settings/HelpPopover.h"
#include "ui/settings/SettingsView.h"
#include "ui/widgets/Card.h"
#include "ui/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tess {
namespace {

// Keeps the two automatic-update settings in public fields the test reads back and counts check
// requests. The test can change canCheck silently by writing m_canCheck, or through the registered
// observer with announce.
class FakeUpdater : public Updater {
public:
    bool canCheckForUpdates() const override { return m_canCheck; }
    void checkForUpdates() override { ++checks; }
    bool automaticallyChecksForUpdates() const override { return m_checks; }
    void setAutomaticallyChecksForUpdates(bool enabled) override { m_checks = enabled; }
    bool automaticallyDownloadsUpdates() const override { return m_downloads; }
    void setAutomaticallyDownloadsUpdates(bool enabled) override { m_downloads = enabled; }
    void setCanCheckObserver(std::function<void(bool)> observer) override { m_observer = std::move(observer); }

    // The updater's answer changes now; the update manager hears of it later.
    void announce(bool canCheck)
    {
        m_canCheck = canCheck;
        if (m_observer) {
            m_observer(canCheck);
        }
    }

    // Public so a test can change the updater's answer without telling the observer, leaving the
    // button's enabled state stale.
    std::atomic<bool> m_canCheck = false;
    bool m_checks = true;
    bool m_downloads = false;
    int checks = 0;

private:
    std::function<void(bool)> m_observer;
};

// Records every request, including failing ones. With readOnly set, it returns an error and leaves
// m_registered as it was, which lets a test see the start-at-login switch go back.
class RecordingLoginItem : public LoginItem {
public:
    Status setRegistered(bool registered) override
    {
        requests.push_back(registered);
        if (readOnly) {
            return Error {kAppErrorDomain, 13, "Permission denied"};
        }
        m_registered = registered;
        return {};
    }
    bool isRegistered() const override { return m_registered; }

    std::vector<bool> requests;
    bool readOnly = false;
    bool m_registered = false;
};

QString screenshotPath(const QString& name)
{
    return test::screenshotPath(QStringLiteral("settings"), name);
}

// Sets the application palette and waits until `widget` has it.
void usePalette(const QPalette& palette, const QWidget& widget)
{
    // Polls the widget's Window colour until it matches, so a grab taken after this call shows the
    // requested theme.
    QApplication::setPalette(palette);
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.palette().color(QPalette::Window) == palette.color(QPalette::Window); }));
}

struct Theme {
    const char* name;
    QPalette (*palette)();
};
// Screenshot loops go light then dark and then put the light palette back, so later checks see
// light colours.
const Theme kThemes[] = {{"light", &theme::lightPalette}, {"dark", &theme::darkPalette}};

class SettingsViewTest : public ::testing::Test {
protected:
    // The defaults file lives in the per-test temporary folder, so stored settings never leak
    // between tests. The observer counts the stop-monitoring notices a database reset posts.
    SettingsViewTest()
        : m_store(std::make_shared<DefaultsStore>(m_dir / "defaults.plist"))
        , m_settings(m_store)
    {
        m_center.addObserver(PreferencesManager::kStopMonitoringForReset,
            [this](const NotificationCenter::Notification&) { ++m_stopPosts; });
    }

    // The application palette is global and outlives this fixture; restoring light keeps the next
    // test's starting theme fixed.
    ~SettingsViewTest() override { QApplication::setPalette(theme::lightPalette()); }

    PreferencesManager::Dependencies preferences()
    {
        PreferencesManager::Dependencies deps;
        deps.settings = &m_settings;
        deps.loginItem = &m_login;
        deps.notifications = &m_center;
        // Records each applied appearance by its raw value, which the general-controls test
        // expects to read "dark".
        deps.applyTheme = [this](AppSettings::AppearanceMode mode) { m_themes.emplace_back(mode.rawValue()); };
        deps.databasePath = [this] { return databasePath(); };
        // Monitoring always reports stopped and the reset delay is zero, so a confirmed reset can
        // go on at once.
        deps.monitoringStopped = [] { return true; };
        deps.resetMinimumDelayMs = 0;
        return deps;
    }

    std::string databasePath() const { return m_dir / "tessaline.db"; }

    // A status manager over the fake service manager; with `answering`, a
    // daemon answers on the socket.
    HelperStatusManager& helper(bool answering = false)
    {
        // The server is started before the manager exists, so the first refresh already finds a
        // daemon answering on the socket.
        if (answering) {
            m_server.emplace(m_dir / "helper.sock");
        }
        HelperStatusManager::Dependencies deps;
        deps.serviceManager = m_services;
        deps.socketPath = m_dir / "helper.sock";
        // Sleeping is a no-op so waits inside the manager cost nothing. Opening login items only
        // bumps m_opened. Access is read from m_access at each call, so a test can change it
        // between refreshes.
        deps.homeFolder = [] { return std::string("/home/tester"); };
        deps.openLoginItems = [this] { ++m_opened; };
        deps.sleep = [](std::chrono::milliseconds) {};
        deps.checkAccess = [this] { return m_access; };
        m_helper = std::make_unique<HelperStatusManager>(std::move(deps));
        return *m_helper;
    }

    // Closes the sheet and starts over with a service manager in `status`
    // whose registrations fail.
    void restartHelper(ServiceStatus status, bool answering)
    {
        // The view goes first because it was built over the old manager, and the old server is
        // dropped before a new one takes the same socket path.
        m_view.reset();
        m_helper.reset();
        m_server.reset();
        m_services = std::make_shared<test::FakeServiceManager>();
        m_services->setStatus(status);
        // Failing registrations leave the status unchanged, so a click on the daemon button shows
        // up only in registerCalls.
        m_services->failRegistration("Request dismissed");
        m_opened = 0;
        helper(answering);
    }

    SettingsView& openView(bool answering = false)
    {
        // An existing manager is reused, so `answering` matters only when no manager was made yet.
        HelperStatusManager& status = m_helper ? *m_helper : helper(answering);
        m_view = std::make_unique<SettingsView>(preferences(), status, m_updates);
        m_view->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        settle();
        return *m_view;
    }

    // Waits until the status manager's worker has done everything queued so
    // far, and the results have been applied.
    void settle()
    {
        bool done = false;
        // The callback runs after everything queued before it. The ASSERT here ends only settle(),
        // not the calling test, when 8 seconds pass without it.
        m_helper->refreshStatus([&done] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 8000));
    }

    template <class T>
    T* child(const char* name)
    {
        // A missing name is reported with the name itself, and nullptr is returned.
        T* found = m_view->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The sheet scrolled to `card`, once the layouts have taken in the last
    // changes (a grab does not wait for them).
    QImage shot(const char* card)
    {
        // Several passes let layouts that post further layout requests while being processed be
        // taken in before the grab.
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        auto* area = child<QScrollArea>("settingsScrollArea");
        // Scrolls with a 16-pixel vertical margin so the card's edges are not flush with the
        // viewport.
        area->ensureWidgetVisible(child<Card>(card), 0, 16);
        return m_view->grab().toImage();
    }

    test::TempDir m_dir;
    std::shared_ptr<DefaultsStore> m_store;
    SettingsManager m_settings;
    RecordingLoginItem m_login;
    NotificationCenter m_center;
    std::vector<std::string> m_themes;
    int m_stopPosts = 0;
    std::shared_ptr<test::FakeServiceManager> m_services = std::make_shared<test::FakeServiceManager>();
    std::optional<test::FakeHelperServer> m_server;
    int m_opened = 0;
    std::shared_ptr<FakeUpdater> m_updater = std::make_shared<FakeUpdater>();
    UpdateManager m_updates {m_updater};
    HelperAccess m_access;  // whether this user may use the daemon, as the manager finds
    std::unique_ptr<HelperStatusManager> m_helper;
    // Declared last so it is destroyed first, before the status manager it was built over.
    std::unique_ptr<SettingsView> m_view;
};

// A user outside the group the daemon serves is told so in the daemon
// block, with what helps, whatever the service's state.
TEST_F(SettingsViewTest, AUserTheDaemonDoesNotServeIsToldWhy)
{
    // The daemon block is only shown while the privileged helper setting is on.
    m_settings.updateSettings([](AppSettings& s) { s.preferences.usePrivilegedHelper = true; });
    m_access = HelperAccess {false, "sudo"};
    // The service is enabled but no daemon answers, so only the access check explains the failure.
    restartHelper(ServiceStatus::enabled, false);
    openView();
    EXPECT_EQ(child<QLabel>("helperStatusLabel")->text(),
        QStringLiteral("Helper not available: your account is not in the group 'sudo' it serves"));
    EXPECT_TRUE(child<QWidget>("helperActionBox")->isVisible());
    EXPECT_EQ(child<QLabel>("helperStep1Label")->text(), QStringLiteral("1. Ask an administrator to add your account to the group 'sudo'."));
    for (const Theme& t : kThemes) {
        usePalette(t.palette(), *m_view);
        shot("advancedCard").save(screenshotPath(QStringLiteral("daemon-not-in-group-%1").arg(t.name)));
    }
    usePalette(theme::lightPalette(), *m_view);

    // Added to the group: the next refresh finds it.
    m_access = HelperAccess {true, "sudo"};
    // The next refresh calls checkAccess again and sees the new answer. With no daemon answering,
    // the plain unavailable text remains.
    settle();
    EXPECT_EQ(child<QLabel>("helperStatusLabel")->text(), QStringLiteral("Helper not available"));
}

TEST_F(SettingsViewTest, DaemonBlockFollowsTheHelperStatus)
{
    struct Case {
        const char* name;
        ServiceStatus status;
        bool answering;
        bool green;
        const char* statusText;
        const char* button;
        bool actionBox;
        const char* firstStep;
        bool buttonOpensSystemd;
    };
    // Each case starts from a fresh manager and service. Only the answering daemon gives a green
    // dot and hides the action box.
    const Case cases[] = {
        {"ready", ServiceStatus::enabled, true, true, "Helper is running", "systemd", false, "1. Click 'systemd' above.", true},
        {"enabled-silent", ServiceStatus::enabled, false, false, "Helper not available", "systemd", true,
            "1. Click 'systemd' above.", true},
        {"not-registered", ServiceStatus::notRegistered, false, false, "Helper not available", "Enable Helper", true,
            "1. Click 'Enable Helper' above.", false},
        {"requires-approval", ServiceStatus::requiresApproval, false, false, "Helper not available", "Enable Helper", true,
            "1. Click 'Enable Helper' above.", false},
    };
    m_settings.updateSettings([](AppSettings& s) { s.preferences.usePrivilegedHelper = true; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartHelper(c.status, c.answering);
        openView();

        EXPECT_TRUE(child<QWidget>("helperStatusRow")->isVisible());
        EXPECT_EQ(child<QLabel>("helperStatusLabel")->text(), QLatin1String(c.statusText));
        EXPECT_EQ(child<QPushButton>("daemonButton")->text(), QLatin1String(c.button));
        EXPECT_EQ(child<QWidget>("helperActionBox")->isVisible(), c.actionBox);
        EXPECT_EQ(child<QLabel>("helperStep1Label")->text(), QLatin1String(c.firstStep));
        // Samples one pixel inside the dot: green above red counts as the ready colour.
        const QColor dot = child<QWidget>("helperStatusDot")->grab().toImage().pixelColor(4, 4);
        EXPECT_EQ(dot.green() > dot.red(), c.green) << dot.name().toStdString();

        for (const Theme& t : kThemes) {
            usePalette(t.palette(), *m_view);
            shot("advancedCard").save(screenshotPath(QStringLiteral("daemon-%1-%2").arg(c.name, t.name)));
        }
        usePalette(theme::lightPalette(), *m_view);

        // The button opens systemd's approval for an enabled service, else registers.
        const int registrations = m_services->registerCalls();
        QTest::mouseClick(child<QPushButton>("daemonButton"), Qt::LeftButton);
        // The first settle covers the click's own work, the second anything that work queued
        // behind it.
        settle();
        settle();
        // Registration fails in these cases, so a click that registers adds exactly one call and
        // the status stays as it was.
        EXPECT_EQ(m_services->registerCalls() - registrations, c.buttonOpensSystemd ? 0 : 1);
        if (c.buttonOpensSystemd) {
            EXPECT_EQ(m_opened, 1);
        }
    }
}

TEST_F(SettingsViewTest, TurningTheHelperOnRequestsApprovalOnlyWhenStillNotReady)
{
    struct Case {
        const char* name;
        bool storedOn;
        ServiceStatus status;
        bool answering;
        bool click;
        int requests;
    };
    // The cases cover four paths. Turning on while the daemon is ready needs no request. Opening
    // with the setting already on never requests. Turning the setting off never requests.
    const Case cases[] = {
        {"on while ready", false, ServiceStatus::enabled, true, true, 0},
        {"on while not ready", false, ServiceStatus::notRegistered, false, true, 1},
        {"opened already on", true, ServiceStatus::notRegistered, false, false, 0},
        {"turned off", true, ServiceStatus::notRegistered, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.updateSettings([&c](AppSettings& s) { s.preferences.usePrivilegedHelper = c.storedOn; });
        restartHelper(c.status, c.answering);
        openView();
        auto* toggle = child<QCheckBox>("usePrivilegedHelperCheckBox");
        EXPECT_EQ(toggle->isChecked(), c.storedOn);
        // Baseline for the quiet registrations, compared only when a visible request is expected.
        const int quietBefore = m_services->quietRegisterCalls();

        if (c.click) {
            toggle->click();
        }
        // The first settles the switch's refresh (and queues any request
        // behind it); the second settles the request.
        settle();
        settle();
        EXPECT_EQ(m_services->registerCalls(), c.requests);
        // A click flips the stored value. For example, stored on plus a click leaves it off, and
        // the status row is hidden with it.
        EXPECT_EQ(m_settings.settings().preferences.usePrivilegedHelper, c.click != c.storedOn);
        EXPECT_EQ(child<QWidget>("helperStatusRow")->isVisible(), c.click != c.storedOn);
        if (c.requests > 0) {
            // The request came after a refresh that tried the quiet way first.
            EXPECT_GT(m_services->quietRegisterCalls(), quietBefore);
        }
    }
}

TEST_F(SettingsViewTest, ShowingRefreshesTheFiguresAndTheHelperAndSoDoesEachActivation)
{
    {
        // The inner scope closes the stream so all 1,500,000 bytes are on disk before the sheet
        // measures the file.
        std::ofstream file(databasePath(), std::ios::binary);
        file << std::string(1'500'000, 'x');  // not a database: no rows, size counted
    }
    m_services->setStatus(ServiceStatus::enabled);
    helper(/*answering=*/true);
    // Baseline taken after the helper exists but before the sheet opens.
    const int before = m_services->statusCalls();
    SettingsView& view = openView();
    // The sheet's refresh and settle()'s (and one more when the window's
    // activation made the application active).
    EXPECT_GE(m_services->statusCalls() - before, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return child<QLabel>("databaseSizeLabel")->text() == QLatin1String("1.5 MB"); }));
    EXPECT_EQ(child<QLabel>("databaseCountLabel")->text(), QStringLiteral("0 files"));

    struct Case {
        const char* name;
        bool shown;
        Qt::ApplicationState state;
        int refreshes;
    };
    const Case cases[] = {
        {"active while shown", true, Qt::ApplicationActive, 1},
        {"inactive while shown", true, Qt::ApplicationInactive, 0},
        {"active while hidden", false, Qt::ApplicationActive, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hiding the sheet lets the test check that activation alone does not refresh it.
        view.setVisible(c.shown);
        const int calls = m_services->statusCalls();
        emit qApp->applicationStateChanged(c.state);
        settle();
        // settle() makes one status call of its own, hence the minus one. Only activation while
        // the sheet is shown adds another refresh.
        EXPECT_EQ(m_services->statusCalls() - calls - 1, c.refreshes);
    }
}

TEST_F(SettingsViewTest, UpdateButtonFollowsTheUpdaterAndAsksAgainWhenPressed)
{
    helper();
    openView();
    auto* button = child<QPushButton>("checkForUpdatesButton");
    EXPECT_FALSE(button->isEnabled());

    // announce reaches the window only later, so the button is polled rather than checked at once.
    m_updater->announce(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(m_updater->checks, 1);

    // The updater stops being able to check; the press comes before the flag
    // has reached the window.
    m_updater->m_canCheck = false;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(m_updater->checks, 1);
    m_updater->announce(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button->isEnabled(); }));

    // The two switches show and write the updater's own settings.
    auto* autoCheck = child<QCheckBox>("autoCheckCheckBox");
    auto* autoDownload = child<QCheckBox>("autoDownloadCheckBox");
    // These match the fake's initial fields: automatic checks on, automatic downloads off.
    EXPECT_TRUE(autoCheck->isChecked());
    EXPECT_FALSE(autoDownload->isChecked());
    autoCheck->click();
    autoDownload->click();
    EXPECT_FALSE(m_updater->m_checks);
    EXPECT_TRUE(m_updater->m_downloads);
}

TEST_F(SettingsViewTest, ResetAlertCancelKeepsTheDatabaseAndResetDeletesIt)
{
    helper();
    SettingsView& view = openView();
    // The file is written after the sheet opens, so only the reset path can remove it.
    std::ofstream(databasePath()) << "index";
    QSignalSpy resets(&view.preferencesManager(), &PreferencesManager::databaseResetFinished);

    struct Case {
        const char* button;
        bool deleted;
    };
    // Cancel runs first so the file still exists when the reset case runs.
    for (const Case& c : {Case {"cancelButton", false}, Case {"resetButton", true}}) {
        SCOPED_TRACE(c.button);
        QTest::mouseClick(child<QPushButton>("resetDatabaseButton"), Qt::LeftButton);
        auto* alert = child<QMessageBox>("resetDatabaseAlert");
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->text(), QStringLiteral("Reset Database"));
        EXPECT_EQ(alert->informativeText(),
            QStringLiteral("This will stop monitoring and delete the entire file index database. You will need to "
                           "rescan all files. This cannot be undone."));
        // Screenshots are taken only on the first pass, while the alert is shown for Cancel.
        if (!c.deleted) {
            for (const Theme& t : kThemes) {
                usePalette(t.palette(), view);
                alert->grab().save(screenshotPath(QStringLiteral("reset-alert-%1").arg(t.name)));
            }
            usePalette(theme::lightPalette(), view);
        }
        QTest::mouseClick(alert->findChild<QPushButton*>(QLatin1String(c.button)), Qt::LeftButton);
        // The alert is gone once the sheet has no message box child left.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.findChild<QMessageBox*>() == nullptr; }));
        if (c.deleted) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() == 1; }));
        } else {
            QTest::qWait(500);  // time for a reset that must not come after "Cancel"
        }
        // The stop-monitoring count runs across both passes: 0 after Cancel, then 1 after Reset.
        EXPECT_EQ(m_stopPosts, c.deleted ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(databasePath()), !c.deleted);
    }
    EXPECT_TRUE(view.isVisible());
}

TEST_F(SettingsViewTest, ReturnInsertsALineInThePatternEditorAndIsDoneEverywhereElse)
{
    m_settings.updateSettings([](AppSettings& s) { s.preferences.excludePatterns = {"*.tmp", "build"}; });
    helper();
    openView();
    auto* editor = child<QPlainTextEdit>("excludePatternsEdit");
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("*.tmp\nbuild"));
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    editor->insertPlainText(QStringLiteral("\t"));  // pasted: the Tab key leaves the editor
    QTest::keyClicks(editor, QStringLiteral(".DS_Store  "));
    QTest::keyClick(editor, Qt::Key_Tab);  // inserts nothing
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(m_view->isVisible());
    // The editor keeps the raw text, including the tab, trailing spaces and empty lines. The
    // stored list below is trimmed, drops empty lines, and is written through to the defaults
    // file, as the reload from the store shows.
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("*.tmp\nbuild\n\t.DS_Store  \n\n"));
    const std::vector<std::string> expected = {"*.tmp", "build", ".DS_Store"};
    EXPECT_EQ(m_settings.settings().preferences.excludePatterns, expected);
    EXPECT_EQ(SettingsManager::loadSettings(*m_store).preferences.excludePatterns, expected);

    // The sheet is reopened on each pass because Return accepts and hides it.
    for (const char* name : {"debugLoggingCheckBox", "appearanceDarkButton", "resetDatabaseButton", "daemonButton"}) {
        SCOPED_TRACE(name);
        openView();
        auto* widget = child<QWidget>(name);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_Return);
        EXPECT_FALSE(m_view->isVisible());
        // Return on these controls accepts the sheet. Even the reset button opens no alert this
        // way.
        EXPECT_EQ(m_view->result(), QDialog::Accepted);
        EXPECT_EQ(m_view->findChild<QMessageBox*>(), nullptr);
    }
}

TEST_F(SettingsViewTest, GeneralControlsWriteThroughAndFollowTheModel)
{
    helper();
    openView();
    QTest::mouseClick(child<QToolButton>("appearanceDarkButton"), Qt::LeftButton);
    EXPECT_EQ(m_settings.settings().preferences.appearanceMode, AppSettings::AppearanceMode::dark);
    // Exactly one theme was applied, for the single click.
    EXPECT_EQ(m_themes, std::vector<std::string> {"dark"});
    EXPECT_TRUE(child<QToolButton>("appearanceDarkButton")->isChecked());
    EXPECT_FALSE(child<QToolButton>("appearanceAutoButton")->isChecked());

    auto* debug = child<QCheckBox>("debugLoggingCheckBox");
    EXPECT_EQ(debug->accessibleName(), QStringLiteral("Debug Logging"));
    const bool debugBefore = debug->isChecked();
    debug->click();
    EXPECT_EQ(m_settings.settings().preferences.debugLogging, !debugBefore);

    // A login item that cannot change puts the switch back.
    auto* login = child<QCheckBox>("startAtLoginCheckBox");
    login->click();
    EXPECT_TRUE(login->isChecked());
    EXPECT_EQ(m_login.requests, std::vector<bool> {true});
    // From here the login item refuses every change. The refused request for false is still
    // recorded, but the switch and the stored startAtLogin both stay on.
    m_login.readOnly = true;
    login->click();
    EXPECT_EQ(m_login.requests, (std::vector<bool> {true, false}));
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(m_settings.settings().preferences.startAtLogin);
}

TEST_F(SettingsViewTest, HelpPopoversShowTheirTexts)
{
    helper();
    SettingsView& view = openView();
    struct Case {
        const char* button;
        const char* popover;
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        {"excludePatternsHelpButton", "excludePatternsHelpPopover",
            {"Patterns match against filenames only, not full paths. Matching is case-insensitive.", "Examples",
                "/^~\\$.*\\.docx$/", "Word lock files (~$*.docx)", "backup_1, backup_A, etc."}},
        {"implicitExclusionsHelpButton", "implicitExclusionsHelpPopover",
            {"The following items are always excluded from scanning, regardless of exclude patterns:",
                "These items are not analyzed and will not appear in the issues list. This protects system metadata, "
                "application bundles, and document packages from being modified."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        auto* button = child<QToolButton>(c.button);
        // The help buttons can sit below the visible part of the scroll area, so each is scrolled
        // into view before it is clicked.
        child<QScrollArea>("settingsScrollArea")->ensureWidgetVisible(button);
        QTest::mouseClick(button, Qt::LeftButton);
        auto* popover = view.findChild<HelpPopover*>(QLatin1String(c.popover));
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        EXPECT_EQ(popover->width(), HelpPopover::kWidth);
        QStringList shown;
        // Every label's text is gathered and each expected text checked for membership, so the
        // popover may hold other labels too.
        for (const QLabel* label : popover->findChildren<QLabel*>()) {
            shown << label->text();
        }
        for (const char* text : c.texts) {
            EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
        }
        for (const Theme& t : kThemes) {
            usePalette(t.palette(), *popover);
            popover->grab().save(screenshotPath(QStringLiteral("%1-%2").arg(c.popover, t.name)));
        }
        usePalette(theme::lightPalette(), *popover);
        // Hidden so the next case starts with no popover open.
        popover->hide();
    }
}

TEST_F(SettingsViewTest, ScreenshotsOfEachCard)
{
    m_settings.updateSettings([](AppSettings& s) {
        // A regex-style pattern is included so the exclusions card shows one. The service is
        // enabled with an answering daemon, so the advanced card shows the running state.
        s.preferences.excludePatterns = {"*.tmp", "node_modules", "/^~\\$.*\\.docx$/"};
        s.preferences.usePrivilegedHelper = true;
    });
    m_services->setStatus(ServiceStatus::enabled);
    helper(/*answering=*/true);
    openView();
    for (const Theme& t : kThemes) {
        usePalette(t.palette(), *m_view);
        for (const char* card : {"generalCard", "updatesCard", "exclusionsCard", "advancedCard"}) {
            const QImage image = shot(card);
            // The grab's logical size must be 520 by 640 whatever the screen's device pixel ratio.
            EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(520, 640));
            image.save(screenshotPath(QStringLiteral("%1-%2").arg(card, t.name)));
        }
    }
}

}  // namespace
}  // namespace tess
