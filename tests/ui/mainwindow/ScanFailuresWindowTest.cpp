// Scans that fall short and an index that cannot be used, each driven
// through the real view model and window: what the window says, and whether
// Scan can be pressed.

#include "ContentViewFixture.h"

#include "Gate.h"
#include "scan/DirectoryWalker.h"

#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <cerrno>
#include <filesystem>

namespace tess {
namespace {

// The window state each case expects; expectShown compares every field, and the loop's wait also
// polls statusLeft and notice, so a wrong value there fails as a timed-out wait.
struct Shown {
    std::optional<QString> paneTitle;  // none: the issue list
    QString statusLeft;
    QString notice;
    QString noticeToolTipPart;  // empty: no tooltip expected
    // Compared with the toolbar Scan action's enabled state; settingsButton is whether the status
    // bar's settings button is visible within the status bar.
    bool scanEnabled = false;
    bool settingsButton = false;
};

// Public: the cases' steps reach it through a reference.
class ScanFailuresWindowTest : public ContentViewTest {
public:
    using ContentViewTest::current;
    using ContentViewTest::pane;

    // findChild with no name gives the first MainStatusBar below the view; the result is
    // dereferenced, so the view must hold one.
    MainStatusBar& statusBar() const { return *m_view->findChild<MainStatusBar*>(); }
    // Looks up one of the pane's labels by object name; the callers dereference it, so the label
    // must exist.
    QLabel* paneLabel(const char* name) const { return pane().findChild<QLabel*>(QString::fromLatin1(name)); }

    // Scans open folders through the real file system, but refuse the ones
    // whose relative path starts with `prefix` (the source folder itself for
    // an empty prefix).
    void refuse(std::string prefix)
    {
        m_opener = [prefix = std::move(prefix)](int rootFd, const std::string& relative, const std::string& absolute) {
            // rfind(prefix, 0) == 0 is a starts-with test: with prefix "locked", both "locked" and
            // "locked/inner" are refused. With an empty prefix only an open with no root
            // descriptor (rootFd < 0) is refused. A refusal returns the negative errno, which
            // shows as "(Permission denied)".
            const bool refused = prefix.empty() ? rootFd < 0 : rootFd >= 0 && relative.rfind(prefix, 0) == 0;
            return refused ? -EACCES : DirectoryWalker::openDirectoryDefault(rootFd, relative, absolute);
        };
    }

    // Scans find the folder `relative` gone when they come to open it, as
    // another program's temporary folder may be.
    void vanish(std::string relative)
    {
        m_opener = [relative = std::move(relative)](int rootFd, const std::string& path, const std::string& absolute) {
            if (rootFd >= 0 && path == relative) {
                // Deletes the folder on disk just before the real open, so the walker meets it
                // gone; the source folder (rootFd < 0) is never removed, and only an exact path
                // match is.
                std::filesystem::remove_all(absolute);
            }
            return DirectoryWalker::openDirectoryDefault(rootFd, path, absolute);
        };
    }

    // Scans hold at the folder "sub" until the gate opens.
    void holdAtSub()
    {
        // Holds its own shared copies of the gate and the flag, so they outlive the fixture's
        // members if needed. exchange(true) returns false only the first time "sub" is opened, so
        // just that open blocks; the flag now true tells stopWithTheToolbar the scan is parked.
        m_opener = [gate = m_gate, waiting = m_waiting](int rootFd, const std::string& relative, const std::string& absolute) {
            if (relative == "sub" && !waiting->exchange(true)) {
                gate->wait();
            }
            return DirectoryWalker::openDirectoryDefault(rootFd, relative, absolute);
        };
    }

    // Scan pressed, then pressed again while it runs (it reads "Scanning…" and stops).
    void stopWithTheToolbar(ContentView& view)
    {
        pressScan(view);
        // The scan thread must be parked at the gate and the state stoppable, so that the second
        // trigger stops the scan rather than starting one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_waiting->load() && MainWindowState::isStoppableScan(view.snapshot()); }, 20000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.toolbar().scanAction()->text() == QStringLiteral("Scanning…"); }));
        view.toolbar().scanAction()->trigger();
        // Releases the open held in the opener; the wait for lastScanStopped below depends on the
        // scan being able to go on from there.
        m_gate->open();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().lastScanStopped(); }, 20000));
    }

    // Presses Scan once the toolbar shows it enabled.
    static void pressScan(ContentView& view)
    {
        // Triggering a disabled QAction does nothing, so the press waits (the default five
        // seconds) for Scan to be enabled instead of being lost.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.toolbar().scanAction()->isEnabled(); }));
        view.toolbar().scanAction()->trigger();
    }

    void scanToTheEnd(ContentView& view)
    {
        pressScan(view);
        // The scan counts as ended once the model holds a summary, up to twenty seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().lastScanSummary().has_value(); }, 20000));
    }

    void expectShown(const ContentView& view, const Shown& shown)
    {
        // No title expected: the issue list must be the current widget; otherwise the pane must be
        // current with that title.
        if (!shown.paneTitle) {
            EXPECT_NE(qobject_cast<FileListView*>(current()), nullptr);
        } else {
            EXPECT_EQ(current(), &pane());
            EXPECT_EQ(pane().content().title.toStdString(), shown.paneTitle->toStdString());
        }
        EXPECT_EQ(statusBar().leftText().toStdString(), shown.statusLeft.toStdString());
        EXPECT_EQ(statusBar().noticeText().toStdString(), shown.notice.toStdString());
        // An empty part means the tooltip must be empty; otherwise only a substring is required,
        // such as "/locked (Permission denied)".
        if (shown.noticeToolTipPart.isEmpty()) {
            EXPECT_TRUE(statusBar().noticeToolTip().isEmpty()) << statusBar().noticeToolTip().toStdString();
        } else {
            EXPECT_TRUE(statusBar().noticeToolTip().contains(shown.noticeToolTipPart)) << statusBar().noticeToolTip().toStdString();
        }
        EXPECT_EQ(view.toolbar().scanAction()->isEnabled(), shown.scanEnabled);
        auto* settings = statusBar().findChild<QPushButton*>(QStringLiteral("statusSettingsButton"));
        // The button is dereferenced unchecked, so every status bar must carry
        // "statusSettingsButton".
        EXPECT_EQ(settings->isVisibleTo(&statusBar()), shown.settingsButton);
    }

    void screenshots(const QString& name)
    {
        // One shot per palette, named with a "-light" or "-dark" suffix.
        for (const bool dark : {false, true}) {
            ASSERT_TRUE(test::usePalette(dark ? theme::darkPalette() : theme::lightPalette(), *m_window));
            saveShot(*m_window, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
        }
        // Back to the light palette so the next case is drawn in it.
        QApplication::setPalette(theme::lightPalette());
    }

protected:
    std::shared_ptr<test::Gate> m_gate = std::make_shared<test::Gate>();
    // The opener blocks in the gate while the test thread polls this flag, so it is an atomic
    // shared between them.
    std::shared_ptr<std::atomic<bool>> m_waiting = std::make_shared<std::atomic<bool>>(false);
};

using Fixture = ScanFailuresWindowTest;

// Every case runs in a window of its own, over its own folder, and must end with Scan able to run
// again where the case expects it.
TEST_F(ScanFailuresWindowTest, EachShortfallIsShownAndScanCanStartAgain)
{
    struct Case {
        const char* name;
        const char* folder;  // the source folder, below the test's folder
        std::vector<const char*> files;
        // Runs before build(), which is why the opener it sets takes effect in that window.
        std::function<void(Fixture&)> prepare;  // before the window is built
        std::function<void(Fixture&, ContentView&, const std::string& folder)> act;
        Shown shown;
        std::function<void(Fixture&, ContentView&)> then;  // further checks and steps
    };
    // The act for cases that only scan to the end.
    const auto scan = [](Fixture& t, ContentView& view, const std::string&) { t.scanToTheEnd(view); };
    const Case cases[] = {
        {"unreadable-subfolder", "clean", {"fine.txt", "also-fine.txt", "locked/inner:x.txt"},
            [](Fixture& t) { t.refuse("locked"); }, scan,
            {QStringLiteral("All Clear"), QStringLiteral("3 files indexed"), QStringLiteral("1 folder could not be read"),
                QStringLiteral("/locked (Permission denied)"), true, false},
            [](Fixture& t, ContentView&) {
                // The footnote puts the count of unreadable folders before the time of the last
                // scan.
                EXPECT_TRUE(t.pane().content().footnote.startsWith(
                    QStringLiteral("1 folder could not be read, so not every folder was checked.\nLast scan: ")));
            }},
        {"vanished-subfolder", "tmp", {"fine.txt", "also-fine.txt", "gone/inner:x.txt"},
            [](Fixture& t) { t.vanish("gone"); }, scan,
            {QStringLiteral("All Clear"), QStringLiteral("2 files indexed"), QString(), QString(), true, false},
            [](Fixture& t, ContentView& view) {
                EXPECT_TRUE(t.pane().content().footnote.startsWith(QStringLiteral("Last scan: ")))
                    << t.pane().content().footnote.toStdString();
                // A folder that vanished counts neither as indexed nor as unreadable: only the two
                // files at the top are indexed.
                EXPECT_EQ(view.snapshot().unreadableCount, 0);
            }},
        {"unreadable-source", "closed", {"fine.txt", "a:b.txt"}, [](Fixture& t) { t.refuse(""); },
            [](Fixture&, ContentView& view, const std::string&) {
                // An unreadable source yields no summary, so this case waits for the stopped state
                // instead of using scanToTheEnd.
                Fixture::pressScan(view);
                ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().lastScanStopped(); }, 20000));
            },
            {QStringLiteral("Scan Stopped"), QStringLiteral("Scan stopped before it finished"),
                QStringLiteral("1 folder could not be read"), QStringLiteral("(Permission denied)"), true, false},
            [](Fixture& t, ContentView&) {
                EXPECT_EQ(t.pane().content().text.toStdString(),
                    "The source folder could not be read (Permission denied), so nothing was checked. Click Scan to try again.");
            }},
        {"scan-stopped", "tree", {"fine.txt", "a:b.txt", "sub/x?y.txt"}, [](Fixture& t) { t.holdAtSub(); },
            [](Fixture& t, ContentView& view, const std::string&) { t.stopWithTheToolbar(view); },
            {QStringLiteral("Scan Stopped"), QStringLiteral("Scan stopped before it finished"), QString(), QString(), true,
                false},
            [](Fixture& t, ContentView& view) {
                // The pane's text must be the one MainWindowState derives from the same snapshot.
                EXPECT_EQ(t.pane().content().text, MainWindowState::scanStoppedPaneText(view.snapshot()));
                EXPECT_TRUE(t.pane().content().text.startsWith(QStringLiteral("The scan was stopped before it finished")));
                EXPECT_EQ(view.toolbar().sourceButton()->text(), QStringLiteral("tree"));
                EXPECT_EQ(view.toolbar().scanAction()->text(), QStringLiteral("Scan"));
                // The pane's button starts it again, to the end.
                QTest::mouseClick(t.pane().findChild<QToolButton*>(QStringLiteral("paneSymbolButton")), Qt::LeftButton);
                // The scan started from the pane runs to the end, so the issue list replaces the
                // pane.
                ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<FileListView*>(t.current()) != nullptr; }, 20000));
                EXPECT_FALSE(view.model().lastScanStopped());
            }},
        {"rescan-missing", "My  Docs <b>R&amp;D", {"fine.txt", "a:b.txt"}, {},
            [](Fixture& t, ContentView& view, const std::string& folder) {
                t.scanToTheEnd(view);
                ASSERT_TRUE(QTest::qWaitFor([&] { return qobject_cast<FileListView*>(t.current()) != nullptr; }));
                // The source is deleted after a good first scan, so the second press finds it
                // missing, and Scan is expected disabled.
                std::filesystem::remove_all(folder);
                Fixture::pressScan(view);
                ASSERT_TRUE(QTest::qWaitFor([&] { return view.model().missingSourcePath().has_value(); }, 20000));
                ASSERT_TRUE(QTest::qWaitFor([&] { return t.current() == &t.pane(); }));
            },
            {QString(), QStringLiteral("Idle"), QString(), QString(), false, false},
            [](Fixture& t, ContentView&) {
                // The folder's name holds markup-like text; both labels must be plain text so it
                // shows literally, not as bold text or an entity.
                EXPECT_TRUE(t.paneLabel("paneEmphasisLabel")->text().endsWith(QStringLiteral("/My  Docs <b>R&amp;D")));
                EXPECT_EQ(t.paneLabel("paneEmphasisLabel")->textFormat(), Qt::PlainText);
                EXPECT_EQ(t.paneLabel("paneEmphasisTextLabel")->text(), QStringLiteral(" missing."));
                EXPECT_EQ(t.paneLabel("paneEmphasisTextLabel")->textFormat(), Qt::PlainText);
                QStringList links;
                for (QPushButton* link : t.pane().findChildren<QPushButton*>(QStringLiteral("paneLinkButton"))) {
                    links << link->text();
                }
                EXPECT_EQ(links, (QStringList {QStringLiteral("recheck"), QStringLiteral("reset selection")}));
            }},
        {"index-error", "indexed", {"fine.txt", "a:b.txt", "sub/x?y.txt"}, {},
            [](Fixture& t, ContentView& view, const std::string&) {
                t.scanToTheEnd(view);
                // The index error is reported straight to the model after a finished scan; the
                // issue list stays and the settings button appears.
                view.model().reportIndexError("attempt to write a readonly database");
            },
            {std::nullopt, QStringLiteral("4 files indexed"),
                QStringLiteral("The file index cannot be used: attempt to write a readonly database"),
                QStringLiteral("Reset the database in Settings"), true, true},
            [](Fixture& t, ContentView& view) {
                QTest::mouseClick(t.statusBar().findChild<QPushButton*>(QStringLiteral("statusSettingsButton")), Qt::LeftButton);
                ASSERT_TRUE(QTest::qWaitFor([&] { return view.settingsSheet() != nullptr; }));
                if (QDialog* sheet = view.settingsSheet()) {
                    // The sheet is closed before monitoring stops, so nothing of it is left open
                    // for the next case.
                    sheet->reject();
                }
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For example "unreadable-subfolder/clean", under the test's folder.
        const std::string relative = std::string(c.name) + "/" + c.folder;
        for (const char* file : c.files) {
            m_dir.writeFile(relative + "/" + file, "x");
        }
        // Cleared so that an opener set by an earlier case does not carry over into this one.
        m_opener = {};
        if (c.prepare) {
            c.prepare(*this);
        }
        ContentView& view = build();
        m_window->show();
        // Set before selectSourceFolder so the picker answers with this case's folder.
        m_picker->answer = m_dir / relative;
        view.model().selectSourceFolder();
        c.act(*this, view, m_dir / relative);
        // An ASSERT inside a lambda only leaves the lambda, so a fatal failure in act is caught
        // here and ends the test.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Settled only when both texts match and no scan is running; on a timeout the
                // message shows the texts actually shown.
                return statusBar().noticeText() == c.shown.notice && statusBar().leftText() == c.shown.statusLeft
                    && !view.model().monitoringStatus().isScanning();
            },
            20000))
            << statusBar().leftText().toStdString() << " / " << statusBar().noticeText().toStdString();
        expectShown(view, c.shown);
        screenshots(QStringLiteral("failure-") + QString::fromLatin1(c.name));
        if (c.then) {
            c.then(*this, view);
        }
        view.model().stopMonitoring();
        // Waits for the coordinator to be gone so the next case's view starts with none running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().hasCoordinator(); }, 20000));
    }
}

}  // namespace
}  // namespace tess
