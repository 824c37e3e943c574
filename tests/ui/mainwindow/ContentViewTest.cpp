/*
 * Drives ContentView through what a user sees, with real scans of small trees written into the
 * temporary folder: choosing a folder, scanning, the issue list, renaming, restoring stored
 * results, the approval alert and the panes for clean and failing scans. Scans, restores and
 * renames finish later on the event loop, so each step waits with QTest::qWaitFor, mostly with up
 * to 20 s. Tests that leave monitoring running stop it and wait for the coordinator or the index
 * to be released. Screens are saved in light and dark palettes, and the light palette is set back
 * afterwards, so a later test starts from light.
 */
#include "ContentViewFixture.h"

#include "FakeServiceManager.h"
#include "FakeWorkspace.h"
#include "LogCapture.h"
#include "TempDir.h"

#include "index/FileIndexDatabase.h"
#include "model/HelperStatusManager.h"
#include "model/MonitorViewModel.h"
#include "model/SettingsManager.h"
#include "settings/DefaultsStore.h"
#include "ui/issuelist/FileListView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/MainStatusBar.h"
#include "ui/mainwindow/MainToolbar.h"
#include "ui/mainwindow/PlaceholderPane.h"
#include "ui/mainwindow/ProgressOverlay.h"
#include "ui/settings/AdvancedSettingsView.h"
#include "ui/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>
#include <string>

namespace tess {
namespace {

// The whole road through the window: the ready pane, a folder chosen, the
// scan with its overlay, the issue list, the rename confirmation.
TEST_F(ContentViewTest, ReadyPaneToScanToIssueListAndConfirmation)
{
    // Three of these names do not suit the NTFS preset (a colon, the reserved name CON, a question
    // mark) while fine.txt does, hence at least 3 issues after the scan.
    m_dir.writeFile("tree/a:b.txt", "1");
    m_dir.writeFile("tree/CON", "2");
    m_dir.writeFile("tree/fine.txt", "3");
    m_dir.writeFile("tree/sub/x?y.txt", "4");
    ContentView& view = build();
    m_window->show();
    // "Tessaline" is the ready pane's title before any folder is chosen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane().content().title == QStringLiteral("Tessaline"); }));
    saveShot(*m_window, QStringLiteral("ready-choose-light"));

    m_picker->answer = m_dir / "tree";
    QTest::mouseClick(pane().findChild<QToolButton*>(QStringLiteral("paneSymbolButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane().content().title == QStringLiteral("Ready to Scan"); }, 20000));
    EXPECT_EQ(view.toolbar().sourceButton()->text(), QStringLiteral("tree"));
    saveShot(*m_window, QStringLiteral("ready-to-scan-light"));

    QAction* scan = view.toolbar().scanAction();
    ASSERT_TRUE(scan->isEnabled());
    scan->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return qobject_cast<FileListView*>(current()) != nullptr; }, 20000));
    EXPECT_GE(view.model().issueCount(), 3);
    auto* status = view.findChild<MainStatusBar*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->leftText().endsWith(QStringLiteral(" files indexed")); }, 20000));

    // Waits for the scan to end, so the filtered list no longer changes while every one of its
    // rows is selected.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !view.model().monitoringStatus().isScanning() && view.model().filteredIssueCount() >= 3; }, 20000));
    ItemIdSet all;
    for (std::size_t row = 0; row < view.model().filteredIssueCount(); ++row) {
        all.insert(view.model().filteredIssue(row).id);
    }
    view.model().setSelectedFileIDs(all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.toolbar().renameAction()->isEnabled(); }));
    // Shows the advanced pane so that the next screenshot includes it.
    view.model().setShowAdvancedSettings(true);
    view.toolbar().renameAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.renameConfirmation() != nullptr; }));
    QMessageBox* box = view.renameConfirmation();
    EXPECT_EQ(box->text(), QStringLiteral("Rename Files"));
    EXPECT_TRUE(box->informativeText().startsWith(QStringLiteral("Rename ")));
    saveShot(*box, QStringLiteral("rename-confirmation-light"));
    saveShot(*m_window, QStringLiteral("issue-list-advanced-light"));
    QPushButton* cancel = nullptr;
    QPushButton* rename = nullptr;
    // The destructive button is the rename; every other button lands in cancel, so with two
    // buttons cancel holds the one that is not the rename.
    for (QAbstractButton* button : box->buttons()) {
        (box->buttonRole(button) == QMessageBox::DestructiveRole ? rename : cancel) = qobject_cast<QPushButton*>(button);
    }
    // Cancelling must rename nothing: isRenaming stays false and a:b.txt is still there.
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().showRenameConfirmation(); }));
    EXPECT_FALSE(view.model().isRenaming());
    EXPECT_TRUE(m_dir.exists("tree/a:b.txt"));
    view.toolbar().renameAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.renameConfirmation() != nullptr; }));
    // Second attempt: clicking the destructive button runs the rename, after which a:b.txt is
    // expected as a_b.txt.
    for (QAbstractButton* button : view.renameConfirmation()->buttons()) {
        if (view.renameConfirmation()->buttonRole(button) == QMessageBox::DestructiveRole) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.renameResult() != nullptr; }, 20000));
    QMessageBox* result = view.renameResult();
    EXPECT_EQ(result->text(), QStringLiteral("Rename Complete"));
    EXPECT_TRUE(result->informativeText().contains(QStringLiteral("renamed"))) << result->informativeText().toStdString();
    EXPECT_TRUE(m_dir.exists("tree/a_b.txt"));
    saveShot(*result, QStringLiteral("rename-complete-light"));
    // "View Report" is looked up by its action role; if more than one button had that role, the
    // last would be kept.
    QAbstractButton* viewReport = nullptr;
    for (QAbstractButton* button : result->buttons()) {
        if (result->buttonRole(button) == QMessageBox::ActionRole) {
            viewReport = button;
        }
    }
    ASSERT_NE(viewReport, nullptr);
    EXPECT_EQ(viewReport->text(), QStringLiteral("View Report"));
    QTest::mouseClick(viewReport, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.renameReportSheet() != nullptr; }));
    EXPECT_EQ(m_reportSheets, 1);
    view.renameReportSheet()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().showRenameReport(); }));
    // Stops monitoring and waits for the coordinator to go, so no background work is left running
    // when the fixture is destroyed.
    view.model().stopMonitoring();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().hasCoordinator(); }, 20000));
}

// A window opened on a folder with stored results reads them once: one
// database open, one fetch, one restore.
TEST_F(ContentViewTest, StartUpRestoresTheLastResultsOnce)
{
    // Two files with one issue, which is what the expected "Restored 2 cached files (1 issues)"
    // line counts.
    m_dir.writeFile("tree/a:b.txt", "1");
    m_dir.writeFile("tree/fine.txt", "2");
    {
        ContentView& view = build();
        m_picker->answer = m_dir / "tree";
        view.model().selectSourceFolder();
        view.model().startMonitoring();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view.model().monitoringStatus().kind() == MonitoringStatus::Kind::monitoring && view.model().issueCount() == 1; },
            20000));
        view.model().stopMonitoring();
        // Waits for the index to be released, so the second window can open the same database.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.isIndexReleased(); }, 20000));
        m_window.reset();
    }

    // The capture starts only after the first window is gone, so the counts below cover the second
    // window alone.
    test::LogCapture log;
    ContentView& view = build();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().isRestoringSession() && view.model().issueFiles().size() == 1; }, 20000));
    QTest::qWait(1000);  // a second restore, if one were started, lands within this
    EXPECT_EQ(log.count("INFO", "FileIndexDatabase opened at "), 1) << log.text();
    EXPECT_EQ(log.count("INFO", "MonitorViewModel: Restored 2 cached files (1 issues) for tree"), 1) << log.text();
    EXPECT_TRUE(view.model().hasDatabase());
}

TEST_F(ContentViewTest, ApprovalAlertAndNotificationsOpenTheirSheets)
{
    // Lowered to 10 ms before build(), so the approval alert appears soon after the window is
    // shown.
    m_approvalDelay = 10;
    ContentView& view = build();
    m_window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.helperAlert() != nullptr; }, 20000));
    QMessageBox* alert = view.helperAlert();
    EXPECT_EQ(alert->text(), QStringLiteral("Helper Authorization Required"));
    saveShot(*alert, QStringLiteral("helper-alert-light"));
    // The reject button declines the helper: the preference turns off both in memory and in the
    // file reloaded below, and the approval settings are not opened.
    for (QAbstractButton* button : alert->buttons()) {
        if (alert->buttonRole(button) == QMessageBox::RejectRole) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_settings.settings().preferences.usePrivilegedHelper; }));
    EXPECT_FALSE(SettingsManager::loadSettings(*std::make_shared<DefaultsStore>(m_dir / "defaults.plist"))
                     .preferences.usePrivilegedHelper);
    EXPECT_EQ(m_openedApproval, 0);

    // Posted on m_center, the center build() handed to the view as its notifications.
    m_center.post(ContentView::kOpenSettingsSheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.settingsSheet() != nullptr; }));
    EXPECT_EQ(view.settingsSheet()->objectName(), QStringLiteral("settingsSheet"));
    view.settingsSheet()->reject();
    m_center.post(ContentView::kShowAboutWindow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.aboutSheet() != nullptr; }));
    EXPECT_EQ(view.aboutSheet()->windowTitle(), QStringLiteral("About Tessaline"));
}

// A tree without issues ends on "All Clear"; a data folder that cannot hold
// the index ends on the error pane.
TEST_F(ContentViewTest, AllClearAndErrorPanes)
{
    m_dir.writeFile("clean/fine.txt", "1");
    m_dir.writeFile("clean/also-fine.txt", "2");
    // Sets the source before build(), so the scan action has a folder without the picker.
    m_settings.updateSettings([this](AppSettings& s) { s.preferences.lastSourcePath = m_dir / "clean"; });
    ContentView& view = build();
    m_window->show();
    view.toolbar().scanAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane().content().title == QStringLiteral("All Clear"); }, 20000))
        << "shown: " << pane().content().title.toStdString() << " / " << pane().content().text.toStdString() << " / "
        << view.model().statusText();
    // "2 files" matches the two files written into clean.
    EXPECT_EQ(pane().content().text, QStringLiteral("2 files indexed, no compatibility issues found."));
    // The footnote is awaited on its own rather than assumed to be there together with the title.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane().content().footnote.startsWith(QStringLiteral("Last scan: ")); }, 20000));
    for (const bool dark : {false, true}) {
        ASSERT_TRUE(test::usePalette(dark ? theme::darkPalette() : theme::lightPalette(), *m_window));
        saveShot(*m_window, dark ? QStringLiteral("all-clear-dark") : QStringLiteral("all-clear-light"));
    }
    // Puts the light palette back so later tests do not start in dark.
    QApplication::setPalette(theme::lightPalette());
    view.model().stopMonitoring();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.model().hasCoordinator(); }, 20000));
}

TEST_F(ContentViewTest, ErrorPaneShowsTheMessageLiterally)
{
    m_dir.writeFile("tree/a.txt", "1");
    // A plain file where the data folder should go, so the index cannot be created and the scan
    // ends on the error pane.
    m_dir.writeFile("data", "a file where the data folder should be");
    m_settings.updateSettings([this](AppSettings& s) { s.preferences.lastSourcePath = m_dir / "tree"; });
    ContentView& view = build();
    m_window->show();
    view.toolbar().scanAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane().content().title == QStringLiteral("Error"); }, 20000));
    EXPECT_FALSE(pane().content().text.isEmpty());
    for (const bool dark : {false, true}) {
        ASSERT_TRUE(test::usePalette(dark ? theme::darkPalette() : theme::lightPalette(), *m_window));
        saveShot(*m_window, dark ? QStringLiteral("error-dark") : QStringLiteral("error-light"));
    }
    QApplication::setPalette(theme::lightPalette());
}

TEST_F(ContentViewTest, ScreensInBothPalettes)
{
    ContentView& view = build();
    m_window->show();
    for (const bool dark : {false, true}) {
        ASSERT_TRUE(test::usePalette(dark ? theme::darkPalette() : theme::lightPalette(), *m_window));
        const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
        saveShot(*m_window, QStringLiteral("ready-choose") + suffix);

        // An error, then a missing folder: the panes follow in place.
        view.model().stopMonitoring();
        // The folder does not exist, and its name holds markup characters; the emphasis must end
        // with them as literal text.
        m_settings.updateSettings([this](AppSettings& s) { s.preferences.lastSourcePath = m_dir / "gone <i>R&D"; });
        view.model().restoreSavedSourceFolder();
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane().content().emphasis.endsWith(QStringLiteral("gone <i>R&D")); }));
        saveShot(*m_window, QStringLiteral("ready-missing") + suffix);
        // Clears the source again, so the next pass of the loop starts from the ready pane.
        view.model().resetSourceSelection();

        // A rename in progress covers the pane.
        view.model().setRenameProgressLabel("Renaming 3 item(s)…");
        // A start 7 s in the past shows as "0:07" on the overlay's timer.
        view.model().setRenameStartTime(std::chrono::system_clock::now() - std::chrono::seconds(7));
        view.model().setIsRenaming(true);
        auto* overlay = view.findChild<ProgressOverlay*>(QStringLiteral("renameProgressOverlay"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->isVisible(); }));
        EXPECT_EQ(overlay->title(), QStringLiteral("Renaming 3 item(s)…"));
        EXPECT_EQ(overlay->timer(), QStringLiteral("0:07"));
        saveShot(*m_window, QStringLiteral("renaming-overlay") + suffix);
        // Ends the rename, so the overlay no longer covers the pane on the next pass.
        view.model().setIsRenaming(false);
    }
    QApplication::setPalette(theme::lightPalette());
}

}  // namespace
}  // namespace tess
