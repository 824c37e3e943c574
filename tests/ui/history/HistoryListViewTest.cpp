/*
 * Drives the history list sheet the way a user would, against real history files in a temporary
 * data folder. It checks loading, counts, the empty state, deleting, viewing and exporting
 * reports, undo from the list, and keyboard navigation. The fixture builds a settings manager and
 * a monitor view model over fake folder picker, save panel and workspace. Each test saves entries,
 * opens the view, waits for its load to finish, and then reads widgets found by object name.
 * Clicks and tooltips aim at the points the view's own buttonRect gives. TearDown frees the view,
 * then the model, then waits for the global thread pool.
 */
#include "ui/history/HistoryListView.h"
#include "ui/widgets/AlertBox.h"

#include "FakeFolderPicker.h"
#include "FakeReportSavePanel.h"
#include "FakeWorkspace.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "WidgetTestSupport.h"
#include "history/HistoryJournal.h"
#include "model/MonitorViewModel.h"
#include "model/SettingsManager.h"
#include "report/ReportService.h"
#include "settings/DefaultsStore.h"
#include "ui/history/HistoryListViewState.h"
#include "ui/history/RenameReportView.h"
#include "ui/widgets/Theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QThreadPool>
#include <QToolTip>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tess {
namespace {

using namespace std::chrono_literals;
using Entry = HistoryListView::Entry;
using RowButton = HistoryListView::RowButton;

// Builds a batch of files ok file records; when files is above one, a failed record and a
// removed-folder record follow. For example, files 3 gives five records, which the report tests
// read back as 3 renamed, 1 failed and 1 removed folder. Each original name holds a colon where
// its new name has an underscore.
HistoryEntry historyEntry(const std::string& scanRoot, HistoryOperation operation, int files,
    TransformationHistory::TimePoint timestamp)
{
    HistoryEntry entry;
    entry.timestamp = timestamp;
    entry.scanRoot = scanRoot;
    entry.operation = operation;
    for (int i = 0; i < files; ++i) {
        const std::string name = "dir/file" + std::to_string(i);
        entry.records.push_back({name + ":old.txt", name + "_old.txt", HistoryRecordType::file, HistoryRecordStatus::ok, {}});
    }
    if (files > 1) {
        entry.records.push_back({"dir/bad?.txt", "dir/bad_.txt", HistoryRecordType::file, HistoryRecordStatus::fail,
            "Permission denied"});
        entry.records.push_back({"empty", "", HistoryRecordType::removedDirectory, HistoryRecordStatus::ok, {}});
    }
    return entry;
}

// A rename batch made in `root`: each file's original name, then its new one.
HistoryEntry renamedIn(const std::string& root, const std::vector<std::pair<std::string, std::string>>& names,
    TransformationHistory::TimePoint timestamp)
{
    HistoryEntry entry;
    entry.timestamp = timestamp;
    entry.scanRoot = root;
    // Records are added in the order given, each as a successful file move.
    for (const auto& [original, renamed] : names) {
        entry.records.push_back({original, renamed, HistoryRecordType::file, HistoryRecordStatus::ok, {}});
    }
    return entry;
}

std::string readFile(const std::string& path)
{
    // Binary mode returns the exact bytes, NULs included, for the tests that cut or compare files.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void saveScreenshot(QWidget& widget, const QString& name)
{
    // grab renders the widget into a pixmap; if the save fails, the calling test stops here.
    ASSERT_TRUE(widget.grab().save(test::screenshotPath(QStringLiteral("views"), name)));
}

class HistoryListViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application palette is saved and set to light so screenshots start from one look;
        // TearDown puts the saved one back.
        m_originalPalette = QApplication::palette();
        QApplication::setPalette(theme::lightPalette());
        // Settings are kept in a plist inside the temporary folder.
        m_settings = std::make_unique<SettingsManager>(std::make_shared<DefaultsStore>(m_dir / "defaults.plist"));
        MonitorViewModel::Dependencies dependencies;
        dependencies.settingsManager = m_settings.get();
        dependencies.dataFolder = m_dir / "data";
        // The picker is shared, so a test can set its answers later, before calling
        // selectSourceFolder.
        dependencies.folderPicker = m_picker;
        m_model = std::make_unique<MonitorViewModel>(std::move(dependencies));
    }

    void TearDown() override
    {
        // The view holds a reference to the model, so it is freed first.
        m_view.reset();
        m_model.reset();
        // Work queued on the global pool during a test is waited for before the next test's
        // fixture is built.
        QThreadPool::globalInstance()->waitForDone();
        QApplication::setPalette(m_originalPalette);
    }

    std::string save(const HistoryEntry& entry)
    {
        // Writes the entry into the model's history folder and returns the file's path. On failure
        // the expectation records it and an empty path is returned so the test can go on.
        Result<std::string> path = TransformationHistory::save(entry, m_model->historyFolder());
        EXPECT_TRUE(path.ok());
        return path.ok() ? path.value() : std::string();
    }

    // The sheet, shown and with its list loaded.
    HistoryListView& openView()
    {
        // Each call replaces any earlier view. The wait allows up to 20 s for the list to finish
        // loading, since later checks read the loaded entries.
        m_view = std::make_unique<HistoryListView>(*m_model, m_panel, m_workspace);
        m_view->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return m_view->isLoaded(); }, 20000));
        return *m_view;
    }

    QString countText() const { return m_view->findChild<QLabel*>(QStringLiteral("countLabel"))->text(); }
    bool showsEmptyState() const
    {
        // The content stack shows either the list or the empty-state page, told apart by object
        // name.
        return m_view->findChild<QStackedWidget*>(QStringLiteral("historyContentStack"))->currentWidget()->objectName()
            == QLatin1String("emptyStateWidget");
    }

    void clickButton(int row, RowButton button)
    {
        auto* list = m_view->findChild<QListView*>(QStringLiteral("historyListView"));
        ASSERT_NE(list, nullptr);
        // The row must be laid out; an invalid rect means there is nothing to click, and the test
        // stops.
        const QRect rowRect = list->visualRect(list->model()->index(row, 0));
        ASSERT_TRUE(rowRect.isValid());
        // buttonRect maps a row's rect to one button's area, so the click lands on the same spot
        // the view uses for that button.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, HistoryListView::buttonRect(rowRect, button).center());
    }

    // The plain text of the tooltip over a row's button.
    QString toolTipAt(int row, RowButton button)
    {
        auto* list = m_view->findChild<QListView*>(QStringLiteral("historyListView"));
        const QPoint position = HistoryListView::buttonRect(list->visualRect(list->model()->index(row, 0)), button).center();
        // A tooltip help event stands in for hovering, so the view shows the tooltip it would show
        // a user.
        QHelpEvent event(QEvent::ToolTip, position, list->viewport()->mapToGlobal(position));
        QApplication::sendEvent(list->viewport(), &event);
        QTextDocument document;
        // The tooltip may hold HTML, so it is parsed and compared as plain text; hiding it
        // afterwards lets the next call start with no tooltip.
        document.setHtml(QToolTip::text());
        QToolTip::hideText();
        return document.toPlainText();
    }

    test::TempDir m_dir;
    std::shared_ptr<test::FakeFolderPicker> m_picker = std::make_shared<test::FakeFolderPicker>();
    QPalette m_originalPalette;
    std::unique_ptr<SettingsManager> m_settings;
    std::unique_ptr<MonitorViewModel> m_model;
    test::FakeReportSavePanel m_panel;
    test::FakeWorkspace m_workspace;
    std::unique_ptr<HistoryListView> m_view;
    // A fixed time keeps the expected date text independent of the clock.
    const TransformationHistory::TimePoint m_time = std::chrono::system_clock::from_time_t(1'797'000'000);
};

TEST_F(HistoryListViewTest, CountTextAndEmptyStateFollowTheFiles)
{
    struct Case {
        int files;
        const char* count;
        bool empty;
    };
    const Case cases[] = {{0, "0 operations", true}, {1, "1 operation", false}, {2, "2 operations", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        // The whole history folder is removed so each row starts from no files, since all rows
        // share one fixture.
        std::filesystem::remove_all(m_model->historyFolder());
        for (int i = 0; i < c.files; ++i) {
            // Each file is an hour later than the one before, so no two entries share a timestamp.
            save(historyEntry("/data/photos", HistoryOperation::rename, 2, m_time + std::chrono::hours(i)));
        }
        openView();
        EXPECT_EQ(countText(), QLatin1String(c.count));
        EXPECT_EQ(showsEmptyState(), c.empty);
        // The entries kept by the view match the file count, not only the label text.
        EXPECT_EQ(m_view->entries().size(), static_cast<std::size_t>(c.files));
    }
}

TEST_F(HistoryListViewTest, AHistoryFolderThatIsAFileShowsTheEmptyState)
{
    const std::filesystem::path folder = m_model->historyFolder();
    std::filesystem::create_directories(folder.parent_path());
    // A plain file takes the history folder's path, so listing it fails; the view must still
    // finish loading and show zero operations.
    std::ofstream(folder) << "not a folder";
    openView();
    EXPECT_EQ(countText(), QLatin1String("0 operations"));
    EXPECT_TRUE(showsEmptyState());
    std::filesystem::remove(folder);
}

TEST_F(HistoryListViewTest, RenameAndUndoRowsAndTheirScreenshots)
{
    // The folder name holds markup and an ampersand, to check that the alert shows them literally.
    HistoryEntry rename = historyEntry("/data/Holiday Photos <b>2024 & more", HistoryOperation::rename, 2, m_time);
    save(rename);
    HistoryEntry undo = historyEntry("/data/Music", HistoryOperation::undo, 1, m_time + 1h);
    // parentHistoryID marks this batch as an undo of another.
    undo.parentHistoryID = "earlier";
    save(undo);
    openView();
    ASSERT_EQ(m_view->entries().size(), 2U);
    EXPECT_EQ(m_view->entries()[0].operation, HistoryOperation::undo);  // newest first
    EXPECT_EQ(m_view->entries()[1].operation, HistoryOperation::rename);

    // An undo row has no undo button; with no folder open, a rename row's
    // undo is disabled. Neither click raises an alert.
    clickButton(0, RowButton::undo);
    clickButton(1, RowButton::undo);
    EXPECT_EQ(m_view->alert(), nullptr);

    clickButton(1, RowButton::deleteEntry);
    ASSERT_NE(m_view->alert(), nullptr);
    EXPECT_EQ(m_view->alert()->text(), QLatin1String("Delete History Entry"));
    EXPECT_EQ(m_view->alert()->informativeText(),
        QStringLiteral("Delete the history entry for Holiday Photos <b>2024 & more from %1?")
            .arg(HistoryListView::dateText(m_time)));
    // Plain text format keeps the <b> in the folder name from being read as markup.
    EXPECT_EQ(AlertBox::messageLabel(*m_view->alert())->textFormat(), Qt::PlainText);
    // Rejecting closes the alert without deleting. The pointer clears only afterwards, hence the
    // wait, and both entries remain.
    m_view->alert()->reject();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_view->alert() == nullptr; }));
    EXPECT_EQ(m_view->entries().size(), 2U);

    saveScreenshot(*m_view, QStringLiteral("history-list-light"));
    // usePalette switches the shown view to dark for the second screenshot.
    ASSERT_TRUE(test::usePalette(theme::darkPalette(), *m_view));
    saveScreenshot(*m_view, QStringLiteral("history-list-dark"));
}

TEST_F(HistoryListViewTest, EmptyStateScreenshots)
{
    openView();
    saveScreenshot(*m_view, QStringLiteral("history-list-empty-light"));
    ASSERT_TRUE(test::usePalette(theme::darkPalette(), *m_view));
    saveScreenshot(*m_view, QStringLiteral("history-list-empty-dark"));
}

TEST_F(HistoryListViewTest, DeletingTheLastEntryShowsTheEmptyState)
{
    const std::string path = save(historyEntry("/data/photos", HistoryOperation::rename, 1, m_time));
    openView();
    ASSERT_EQ(countText(), QLatin1String("1 operation"));
    clickButton(0, RowButton::deleteEntry);
    ASSERT_NE(m_view->alert(), nullptr);
    // Only the confirm button deletes: the list then reaches the empty state and the saved file is
    // gone from disk.
    m_view->alert()->findChild<QPushButton*>(QStringLiteral("deleteConfirmButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return showsEmptyState(); }));
    EXPECT_EQ(countText(), QLatin1String("0 operations"));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(HistoryListViewTest, AnUnreadableHistoryFileLogsAndOpensNothing)
{
    const std::string good = save(historyEntry("/data/photos", HistoryOperation::rename, 2, m_time));
    // Cut inside its header: not even the folder is known. (A file cut
    // inside a record opens up to its last whole record: see below.)
    const std::string headerCut = readFile(good).substr(0, std::string("TSHISTORY").size() + 3);
    std::string version2 = readFile(good);
    // Replaces the byte one past the mark with the digit 2, giving a header the reader rejects as
    // version 2.
    version2[std::string("TSHISTORY").size() + 1] = '2';
    struct Case {
        const char* name;
        std::optional<std::string> bytes;  // none: the file is gone
    };
    const Case cases[] = {{"header cut", headerCut}, {"version 2", version2}, {"vanished", std::nullopt}};
    // One view serves all three cases: viewReport is called directly with an Entry that has only
    // its url set.
    openView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir / (std::string(c.name) + ".tshistory");
        if (c.bytes) {
            // The vanished case writes nothing, so the path does not exist when the view reads it.
            std::ofstream(path, std::ios::binary) << *c.bytes;
        }
        test::LogCapture log;
        Entry entry;
        entry.url = path;
        QSignalSpy failed(m_view.get(), &HistoryListView::reportFailed);
        m_view->viewReport(entry);
        // Failure arrives as the reportFailed signal. Each case must log exactly one error and
        // open no report view.
        ASSERT_TRUE(failed.wait(20000));
        EXPECT_EQ(log.count("ERROR", "❌ Failed to load history entry: "), 1);
        EXPECT_EQ(m_view->reportView(), nullptr);
    }
}

TEST_F(HistoryListViewTest, ViewReportOpensTheReportOfTheFile)
{
    save(historyEntry("/data/photos", HistoryOperation::rename, 3, m_time));
    openView();
    clickButton(0, RowButton::viewReport);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_view->reportView() != nullptr; }, 20000));
    RenameReportView* view = m_view->reportView();
    ASSERT_NE(view, nullptr);
    const RenameReport& report = view->report();
    EXPECT_EQ(report.scanRoot, "/data/photos");
    // With 3 files, historyEntry gives 3 renamed, 1 failed and 1 removed folder. This report,
    // which has a failure, opens on the failed tab.
    EXPECT_EQ(report.renamed.size(), 3U);
    EXPECT_EQ(report.failed.size(), 1U);
    EXPECT_EQ(report.removedDirectories.size(), 1U);
    EXPECT_EQ(view->selectedTab(), RenameReportViewState::ReportTab::failed);
}

TEST_F(HistoryListViewTest, ExportWritesTheWritersBytesAndCancelWritesNothing)
{
    const HistoryEntry entry = historyEntry("/data/photos", HistoryOperation::rename, 2, m_time);
    save(entry);
    openView();
    clickButton(0, RowButton::viewReport);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_view->reportView() != nullptr; }, 20000));
    RenameReportView* view = m_view->reportView();
    ASSERT_NE(view, nullptr);
    auto* exportButton = view->findChild<QPushButton*>(QStringLiteral("exportButton"));
    ASSERT_NE(exportButton, nullptr);

    {
        test::LogCapture log;
        // Counting the temporary folder's entries before and after shows whether a cancelled
        // export wrote any file.
        const auto before = std::distance(std::filesystem::directory_iterator(m_dir.path()), {});
        // nullopt makes the fake save panel answer as if the user cancelled.
        m_panel.setNextAnswer(std::nullopt);
        exportButton->click();
        ASSERT_EQ(m_panel.calls.size(), 1U);
        EXPECT_EQ(m_panel.calls[0].request, ReportSaveRequest::historyReport());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !m_panel.isOpen(); }));
        // Waiting on the pool means no background write can still land after the count.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), before);
        EXPECT_EQ(log.count("History report"), 0);
    }

    const std::string target = m_dir / "history-report.csv";
    test::LogCapture log;
    QSignalSpy finished(m_view.get(), &HistoryListView::exportFinished);
    m_panel.setNextAnswer(ReportSaveChoice {QString::fromStdString(target), AppSettings::ReportFormat::csv});
    exportButton->click();
    ASSERT_TRUE(finished.wait(20000));
    // The file must hold exactly the CSV the report service makes from the same entry.
    EXPECT_EQ(readFile(target), ReportService::generateRenameReportCSV(RenameReport::fromHistoryEntry(entry)));
    EXPECT_EQ(log.count("INFO", "History report exported to " + target), 1);
    // A successful export raises no alert.
    EXPECT_EQ(m_view->exportAlert(), nullptr);

    // A folder that cannot take the file: logged, nothing written, and the
    // user is told which file could not be written.
    const std::string unwritable = m_dir / "missing-folder/report.json";
    m_panel.setNextAnswer(ReportSaveChoice {QString::fromStdString(unwritable), AppSettings::ReportFormat::json});
    exportButton->click();
    // The same spy is reused; wait returns on the next emission, which is this failed export.
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(log.count("ERROR", "❌ Failed to export history report: "), 1);
    EXPECT_FALSE(std::filesystem::exists(unwritable));
    QMessageBox* alert = m_view->exportAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Export Failed"));
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    // Only the start is fixed, because the reason in parentheses comes from the system.
    EXPECT_TRUE(alert->informativeText().startsWith(QStringLiteral("Failed to export history report: could not write ")
        + QString::fromStdString(unwritable) + QStringLiteral(" (")))
        << alert->informativeText().toStdString();
    EXPECT_TRUE(alert->isVisible());
    alert->accept();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_view->exportAlert() == nullptr; }, 20000));
}

TEST_F(HistoryListViewTest, UndoFromTheListRestoresTheTreeInTheOpenFolderOnly)
{
    test::TempDir tree;
    // The tree holds the renamed names. The batch records the originals, with ? and :, which undo
    // must bring back.
    tree.writeFile("sub/what_.txt", "one");
    tree.writeFile("bad_name.txt", "two");
    save(renamedIn(tree.path(), {{"sub/what?.txt", "sub/what_.txt"}, {"bad:name.txt", "bad_name.txt"}}, m_time));

    // Another folder open: "Undo" stays disabled.
    test::TempDir other;
    // With another folder chosen as source, clicking undo raises no alert, and each button's
    // tooltip is read to show which message applies.
    m_picker->answers = {other.path()};
    m_model->selectSourceFolder();
    ASSERT_EQ(m_model->sourcePath(), other.path());
    openView();
    clickButton(0, RowButton::undo);
    EXPECT_EQ(m_view->alert(), nullptr);
    EXPECT_EQ(toolTipAt(0, RowButton::undo),
        QStringLiteral("This rename was made in another folder. Open that folder as the source to undo it."));
    EXPECT_EQ(toolTipAt(0, RowButton::viewReport), QStringLiteral("View report"));
    EXPECT_EQ(toolTipAt(0, RowButton::deleteEntry), QStringLiteral("Delete history entry"));
    // The view is freed so the next openView is built with the tree as source.
    m_view.reset();

    m_picker->answers = {tree.path()};
    m_model->selectSourceFolder();
    ASSERT_EQ(m_model->sourcePath(), tree.path());
    openView();
    // While another batch runs, "Undo" waits for it and says so.
    m_model->setIsRenaming(true);
    clickButton(0, RowButton::undo);
    EXPECT_EQ(m_view->alert(), nullptr);
    EXPECT_EQ(toolTipAt(0, RowButton::undo), QStringLiteral("A rename or undo is running. Undo this rename when it has finished."));
    m_model->setIsRenaming(false);
    clickButton(0, RowButton::undo);
    ASSERT_NE(m_view->alert(), nullptr);
    // The alert counts the 2 records the batch holds and names the folder with the same helper the
    // state tests cover.
    EXPECT_EQ(m_view->alert()->informativeText(),
        QStringLiteral("Reverse the rename operation on %1? This will restore 2 items to their original names.")
            .arg(QString::fromStdString(HistoryListViewState::folderName(tree.path()))));
    // Confirming also accepts the sheet's dialog, exactly once.
    QSignalSpy accepted(m_view.get(), &QDialog::accepted);
    m_view->alert()->findChild<QPushButton*>(QStringLiteral("undoConfirmButton"))->click();
    EXPECT_EQ(accepted.count(), 1);
    // isRenaming goes false when the undo ends. Both original names must then exist again, and the
    // renamed file must be gone.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_model->isRenaming(); }, 10000));
    EXPECT_TRUE(std::filesystem::exists(tree / "sub/what?.txt"));
    EXPECT_TRUE(std::filesystem::exists(tree / "bad:name.txt"));
    EXPECT_FALSE(std::filesystem::exists(tree / "bad_name.txt"));
}

// With the keyboard alone: Tab goes from the list's current row to each of
// its buttons that acts now (no "Undo" for a batch of another folder), then
// on; Shift+Tab comes back to the last one; Space presses the button that
// has the keyboard, and Return too.
TEST_F(HistoryListViewTest, TheRowButtonsTakeTheKeyboardInTheTabOrder)
{
    test::TempDir tree;
    tree.writeFile("a_b.txt", "x");
    // Two rows: the newer one, made in the open tree, offers undo; the older one, from another
    // folder, does not.
    save(renamedIn(tree.path(), {{"a:b.txt", "a_b.txt"}}, m_time));
    save(historyEntry("/data/elsewhere", HistoryOperation::rename, 1, m_time - 1h));
    m_picker->answers = {tree.path()};
    m_model->selectSourceFolder();
    HistoryListView& view = openView();
    ASSERT_EQ(view.entries().size(), 2U);
    // The window must be active for key clicks to move the focus.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* list = view.findChild<QListView*>(QStringLiteral("historyListView"));
    auto* done = view.findChild<QPushButton*>(QStringLiteral("doneButton"));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(done, nullptr);
    // Starting from Done, the first Tab reaches the list with no row button marked yet.
    done->setFocus(Qt::TabFocusReason);

    using Stop = std::pair<QWidget*, std::optional<RowButton>>;
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to whichever widget has the focus now, so each press follows the focus where the
        // last one left it.
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    // A stop pairs the focused widget with the row button the view marks for the keyboard. The
    // list keeps the focus while the mark moves across its buttons.
    const auto stop = [&] { return Stop(QApplication::focusWidget(), view.keyboardButton()); };
    const Stop forward[] = {{list, std::nullopt}, {list, RowButton::viewReport}, {list, RowButton::undo},
        {list, RowButton::deleteEntry}, {done, std::nullopt}};
    for (const Stop& expected : forward) {
        press(Qt::Key_Tab);
        EXPECT_EQ(stop(), expected);
    }
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(stop(), Stop(list, RowButton::deleteEntry));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(stop(), Stop(list, RowButton::undo));

    // The other folder's batch, one row down: no "Undo" to stop at.
    press(Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(stop(), Stop(list, std::nullopt));
    // On this row two Tabs reach Delete, View and then Delete, with no undo stop between them.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    EXPECT_EQ(stop(), Stop(list, RowButton::deleteEntry));
    press(Qt::Key_Return);
    ASSERT_NE(view.alert(), nullptr);
    EXPECT_EQ(view.alert()->objectName(), QStringLiteral("deleteAlert"));
    view.alert()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.alert() == nullptr; }));

    // After the alert closes, the window is made active again and the list is focused, so Up
    // returns to the first row.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    list->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Up);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    // Two Tabs from the first row's list stop reach View and then Undo.
    ASSERT_EQ(stop(), Stop(list, RowButton::undo));
    // Space presses the marked undo button and opens the undo alert.
    press(Qt::Key_Space);
    ASSERT_NE(view.alert(), nullptr);
    EXPECT_EQ(view.alert()->objectName(), QStringLiteral("undoAlert"));
}

// Tab from the list to a row's button keeps the focus in the list, yet it
// is the keyboard moving: the window shows its focus marks afterwards even
// when the list had the focus from the mouse.
TEST_F(HistoryListViewTest, TabToARowButtonShowsTheFocusMarks)
{
    save(historyEntry("/data/elsewhere", HistoryOperation::rename, 1, m_time));
    HistoryListView& view = openView();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* list = view.findChild<QListView*>(QStringLiteral("historyListView"));
    ASSERT_NE(list, nullptr);
    list->setFocus(Qt::MouseFocusReason);
    list->setCurrentIndex(list->model()->index(0, 0));
    view.setAttribute(Qt::WA_KeyboardFocusChange, false);  // as after a click

    // With the flag cleared just before, it can only become set again through this Tab.
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(view.keyboardButton(), RowButton::viewReport);
    EXPECT_TRUE(view.testAttribute(Qt::WA_KeyboardFocusChange));
}

TEST_F(HistoryListViewTest, ManyHistoryFilesLoadWithoutBlocking)
{
    const std::string folder = m_model->historyFolder();
    // The folder is made first, and 5000 copies of one serialized entry are written straight into
    // it, to make the load large.
    ASSERT_TRUE(TransformationHistory::ensureHistoryDirectory(folder).ok());
    const std::string bytes = TransformationHistory::serialize(historyEntry("/data/photos", HistoryOperation::rename, 3, m_time));
    for (int i = 0; i < 5000; ++i) {
        std::ofstream(folder + "/batch-" + std::to_string(i) + ".tshistory", std::ios::binary) << bytes;
    }
    m_view = std::make_unique<HistoryListView>(*m_model, m_panel, m_workspace);
    const auto start = std::chrono::steady_clock::now();
    m_view->show();
    // show must return within 200 ms despite the 5000 files, and the list then has 30 s to fill.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);  // the files are read elsewhere
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_view->isLoaded(); }, 30000));
    EXPECT_EQ(countText(), QLatin1String("5000 operations"));
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// A file cut inside its last record is listed as incomplete and opens with
// the records before the cut.
TEST_F(HistoryListViewTest, ACutHistoryFileOpensUpToItsLastWholeRecord)
{
    const std::string path = save(historyEntry("/data/photos", HistoryOperation::rename, 3, m_time));
    std::string bytes = readFile(path);
    // The search string holds NULs, so its length of 13 is passed explicitly. rfind finds its last
    // occurrence, and erase drops it and everything after it.
    bytes.erase(bytes.rfind(std::string("\0\0\0SM\0ok\0sum ", 13)));  // the checksum and the mark the file ends with
    // The inner rfind finds the last NUL and the outer one finds the NUL before it; erasing from
    // there cuts off the final token.
    bytes.erase(bytes.rfind('\0', bytes.rfind('\0') - 1));  // the removed-folder record loses its last tokens
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    openView();
    ASSERT_EQ(m_view->entries().size(), 1U);
    EXPECT_TRUE(m_view->entries()[0].incomplete);
    // The entry is listed as incomplete with a done count of 3.
    EXPECT_EQ(m_view->entries()[0].doneCount, 3);
    clickButton(0, RowButton::viewReport);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_view->reportView() != nullptr; }, 20000));
    const RenameReport& report = m_view->reportView()->report();
    // The report keeps the 3 renamed and 1 failed records but loses the removed folder whose
    // record was cut.
    EXPECT_EQ(report.renamed.size(), 3U);
    EXPECT_EQ(report.failed.size(), 1U);
    EXPECT_TRUE(report.removedDirectories.empty());
}

// The export alert names the chosen file once, exactly as it is spelt,
// through the alert every other window uses.
TEST_F(HistoryListViewTest, TheExportAlertNamesTheChosenFileOnceAsPlainText)
{
    save(historyEntry("/data/photos", HistoryOperation::rename, 2, m_time));
    openView();
    clickButton(0, RowButton::viewReport);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_view->reportView() != nullptr; }, 20000));
    auto* exportButton = m_view->reportView()->findChild<QPushButton*>(QStringLiteral("exportButton"));
    ASSERT_NE(exportButton, nullptr);

    const std::string target = m_dir / "Tom &  <b>Jerry/report.json";  // the folder does not exist
    QSignalSpy finished(m_view.get(), &HistoryListView::exportFinished);
    m_panel.setNextAnswer(ReportSaveChoice {QString::fromStdString(target), AppSettings::ReportFormat::json});
    exportButton->click();
    ASSERT_TRUE(finished.wait(20000));
    QMessageBox* alert = m_view->exportAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(AlertBox::titleLabel(*alert)->text(), QStringLiteral("Export Failed"));
    QLabel* message = AlertBox::messageLabel(*alert);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    // The reason in parentheses is the system's message for a missing folder.
    EXPECT_EQ(message->text(),
        QStringLiteral("Failed to export history report: could not write %1 (No such file or directory)").arg(QString::fromStdString(target)));
    // The path appears only once in the message.
    EXPECT_EQ(message->text().count(QString::fromStdString(target)), 1);
    saveScreenshot(*alert, QStringLiteral("history-export-failed-light"));
    ASSERT_TRUE(test::usePalette(theme::darkPalette(), *alert));
    saveScreenshot(*alert, QStringLiteral("history-export-failed-dark"));
    alert->accept();
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_view->exportAlert() == nullptr; }, 20000));
}

// A folder opened by another spelling (here a symbolic link) is the folder
// the batch was made in, as the undo itself judges it.
TEST_F(HistoryListViewTest, UndoIsOfferedInTheFolderTheBatchWasMadeInWhateverItsSpelling)
{
    test::TempDir tree;
    tree.writeFile("b_.txt", "b");
    save(renamedIn(tree.path(), {{"b:.txt", "b_.txt"}}, m_time));
    const std::string link = m_dir / "spelt otherwise";
    // The link inside the temporary folder points at the tree, and the link's path, not the
    // tree's, becomes the source.
    ASSERT_EQ(::symlink(tree.path().c_str(), link.c_str()), 0);
    m_picker->answers = {link};
    m_model->selectSourceFolder();
    ASSERT_EQ(m_model->sourcePath(), link);
    openView();
    // Undo is offered even though the two path strings differ.
    EXPECT_EQ(toolTipAt(0, RowButton::undo), QStringLiteral("Undo this rename"));
    clickButton(0, RowButton::undo);
    ASSERT_NE(m_view->alert(), nullptr);
    m_view->alert()->findChild<QPushButton*>(QStringLiteral("undoConfirmButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_model->isRenaming(); }, 10000));
    EXPECT_TRUE(std::filesystem::exists(tree / "b:.txt"));
    // The result message counts the single restored item.
    EXPECT_EQ(m_model->renameResultMessage(), "Undo complete: 1 item restored");
}

// A batch killed between the record of its last step and the step: the row
// and the undo alert count only what reached the disk.
TEST_F(HistoryListViewTest, AnInterruptedBatchCountsOnlyTheStepsThatReachedTheDisk)
{
    test::TempDir tree;
    tree.writeFile("a_1", "1");
    tree.writeFile("a_2", "2");
    tree.writeFile("a:3", "3");
    HistoryEntry header;
    header.timestamp = m_time;
    header.scanRoot = tree.path();
    {
        // begin writes the batch header into the history folder, and each willDo records a move
        // before it is made. No move is made here: the tree was set up by hand to look as if the
        // first two moves had happened.
        auto journal = HistoryJournal::begin(header, m_model->historyFolder());
        ASSERT_TRUE(journal.ok()) << journal.error().message;
        for (const char* name : {"a:1", "a:2", "a:3"}) {
            std::string renamed = name;
            // Replacing the second character turns a:1 into a_1, the name after the move.
            renamed[1] = '_';
            ASSERT_TRUE((*journal)->willDo(BatchRecorder::Step::moveFile, name, renamed).ok());
        }
    }  // the process is gone before the third move
    m_picker->answers = {tree.path()};
    m_model->selectSourceFolder();
    openView();
    ASSERT_EQ(m_view->entries().size(), 1U);
    EXPECT_TRUE(m_view->entries()[0].interrupted);
    // The count is expected to be 2, matching the two moves whose results exist in the tree, not
    // the three recorded steps.
    EXPECT_EQ(HistoryListViewState::detailText(m_view->entries()[0].doneCount, true, false), "2 items, interrupted");
    clickButton(0, RowButton::undo);
    ASSERT_NE(m_view->alert(), nullptr);
    // The undo alert uses the same count of 2.
    EXPECT_EQ(m_view->alert()->informativeText(),
        QStringLiteral("Reverse the rename operation on %1? This will restore 2 items to their original names.")
            .arg(QString::fromStdString(HistoryListViewState::folderName(tree.path()))));
    m_view->alert()->reject();
}

}  // namespace
}  // namespace tess
