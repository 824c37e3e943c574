/*
 * Drives MonitorViewModel end to end through real renames and undos on temporary trees, then
 * checks the disk, the result texts, the rename report and the history files the batches leave.
 * Each model is built by the RenameFlowTest fixture with a GatedFileSystem that can inject errors,
 * hold a move at a gate or let the test act right after a move, plus a fake helper server, a fake
 * save panel and a notification center. A test plants files, plans or scans renames, runs a batch
 * with runBatch, and compares snapshots and history records before and after the undo. Several
 * tests swap m_fs or the settings before building a model, so the model picks up whatever the
 * fixture holds at that moment.
 */
#include "model/MonitorViewModel.h"

#include "EventLoopWait.h"
#include "FakeFolderPicker.h"
#include "FakeHelperServer.h"
#include "FakeReportSavePanel.h"
#include "FaultyFileSystem.h"
#include "Gate.h"
#include "IsolatedLogEnvironment.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "helperclient/XPCError.h"
#include "history/HistoryFileOps.h"
#include "history/HistoryJournal.h"
#include "history/ItemIdentityRecord.h"
#include "history/TransformationHistory.h"
#include "model/MonitorCoordinator.h"
#include "model/SettingsManager.h"
#include "rename/TreeLock.h"
#include "report/ReportService.h"
#include "report/VerificationStatusText.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"
#include "settings/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tess {
namespace {

using test::TempDir;
using namespace std::chrono_literals;
using Answer = test::FakeHelperServer::Answer;
using Op = test::FaultyFileSystem::Op;

// The variable exists only so the isolated log environment is registered with gtest during static
// initialisation, before any test in this file runs.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::IsolatedLogEnvironment);

using test::settle;
using test::waitUntil;

// The fault-injecting file system whose moves can be held at a gate, and
// which can let another program act on an item right after it moved.
class GatedFileSystem : public test::FaultyFileSystem {
public:
    // Holds the move at the gate when one is set, then lets the fault-injecting base class do the
    // move, and calls afterMove only when that move returned 0. A failed move therefore never
    // triggers the tests' interference.
    int renameNoReplace(const std::string& from, const std::string& to) override
    {
        if (gate) {
            // Set before the wait, so a test polling atGate knows the batch has reached its first
            // move and is blocked there. It is never cleared, so tests make a fresh
            // GatedFileSystem or reset the gate between uses.
            atGate = true;
            gate->wait();
        }
        const int result = FaultyFileSystem::renameNoReplace(from, to);
        // afterMove gets the destination path, so a callback can tell which item has just landed
        // and tamper with only that one.
        if (result == 0 && afterMove) {
            afterMove(to);
        }
        return result;
    }
    // Shared with the test so the test can open it; while it is set, every move of the batch waits
    // on it in turn.
    std::shared_ptr<test::Gate> gate;
    std::atomic<bool> atGate {false};
    // Runs on the batch's worker thread, in the middle of the batch, before the next step.
    std::function<void(const std::string& movedTo)> afterMove;
};

// Reads the whole file in 4096-byte chunks and returns an empty string when the file cannot be
// opened, so a missing file and an empty file read alike.
std::string readFile(const std::string& path)
{
    std::string bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, count);
        }
        std::fclose(file);
    }
    return bytes;
}

// Every item below `root`: folders as "/", files as a hash of their bytes.
std::map<std::string, std::string> snapshot(const std::string& root)
{
    // Keyed by path relative to root, so two snapshots taken before and after a batch compare path
    // by path with operator==.
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            out[relative] = "/";
        } else {
            // std::hash of the contents is only compared within one run of the test binary, which
            // is all these snapshots need.
            out[relative] = std::to_string(std::hash<std::string> {}(readFile(entry.path().string())));
        }
    }
    return out;
}

std::size_t fileCount(const std::string& folder)
{
    // A folder that does not exist counts as empty, so a history folder that was never made reads
    // as 0 entries.
    if (!std::filesystem::exists(folder)) {
        return 0;
    }
    // Counts entries of every kind, not just regular files, so a lock file or journal left in the
    // folder also raises the count.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()));
}

// A history file as the undo reads it, without the identity records of the
// moved items; that every move of a rename batch has its identity just
// before it is checked here, for every file the tests read.
HistoryEntry readHistory(const std::string& path)
{
    // A parse failure is reported as a test failure with the parser's message, and the caller gets
    // an empty entry.
    Result<HistoryEntry> parsed = TransformationHistory::parse(readFile(path));
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
    if (!parsed.ok()) {
        return {};
    }
    HistoryEntry entry = parsed.value();
    std::vector<HistoryRecord> records;
    for (std::size_t i = 0; i < entry.records.size(); ++i) {
        const HistoryRecord& record = entry.records[i];
        // Identity records are dropped from the returned entry, so callers compare only the move
        // and status records.
        if (ItemIdentityRecord::read(record)) {
            continue;
        }
        // Only successful moves of a rename batch are checked: the record just before each must be
        // an identity record naming the same final path. For records {identity a-new, move
        // a→a-new} the check passes; a move first in the list fails, because it has nothing before
        // it.
        const bool move = record.type == HistoryRecordType::file || record.type == HistoryRecordType::directory;
        if (entry.operation == HistoryOperation::rename && move && record.status == HistoryRecordStatus::ok) {
            const auto identity = i > 0 ? ItemIdentityRecord::read(entry.records[i - 1]) : std::nullopt;
            EXPECT_TRUE(identity && identity->path == record.finalRelativePath) << record.finalRelativePath;
        }
        records.push_back(record);
    }
    entry.records = std::move(records);
    return entry;
}

// A planned rename of root/from to root/to.
FileTransformationResult planned(const std::string& root, const std::string& from, const std::string& to, bool directory = false)
{
    // Builds the plan a scan would give: an absolute original path, relative from and to paths,
    // and needsRename set, so renameFiles treats it as a row to act on.
    FileTransformationResult result;
    result.originalFile = FileItem {root + "/" + from, directory};
    result.originalRelativePath = from;
    result.finalRelativePath = to;
    result.needsRename = true;
    return result;
}

// What the list shows: each row's path and proposal, sorted.
std::vector<std::string> listed(const MonitorViewModel& model)
{
    std::vector<std::string> rows;
    for (const IndexedFile& item : model.issueFiles()) {
        // A row reads "path -> proposal", with " (folder)" added for directories; a row without a
        // proposal shows nothing after the arrow.
        rows.push_back(item.relativePath + " -> " + item.proposedRename.value_or("") + (item.isDirectory ? " (folder)" : ""));
    }
    // Sorted so two lists compare equal whatever order the model keeps its rows in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Listed rows whose path is not on disk.
std::vector<std::string> vanishedRows(const MonitorViewModel& model, const std::string& root)
{
    std::vector<std::string> gone;
    for (const IndexedFile& item : model.issueFiles()) {
        // symlink_status does not follow links, so a row for a dangling symbolic link still counts
        // as present.
        if (!std::filesystem::exists(std::filesystem::symlink_status(root + "/" + item.relativePath))) {
            gone.push_back(item.relativePath);
        }
    }
    return gone;
}

class RenameFlowTest : public ::testing::Test {
protected:
    // One QCoreApplication serves the whole suite; the statics keep argc and argv alive for as
    // long as the application does.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_renameflow";
        static char* argv[] = {name, nullptr};
        s_app = std::make_unique<QCoreApplication>(argc, argv);
    }

    static void TearDownTestSuite() { s_app.reset(); }

    void SetUp() override
    {
        // A fresh settings manager per test, its store inside m_dir, so a setting changed by one
        // test never reaches the next. Its FAT plus Windows rules are what make names such as
        // "bad:name.txt" need renaming.
        m_settings = std::make_unique<SettingsManager>(std::make_shared<DefaultsStore>(m_dir / "defaults.plist"));
        m_settings->updateSettings([](AppSettings& settings) {
            settings.preferences.activeSettings = TransformationSettings::make(FilesystemPreset::fat, false, {OSPreset::windows});
        });
    }

    void TearDown() override
    {
        // A batch still blocked at the gate would never finish, so resetting the model and
        // draining the thread pool would hang; opening the gate first lets it run out.
        if (m_fs->gate) {
            m_fs->gate->open();
        }
        m_model.reset();
        test::drainThreadPool();
    }

    MonitorViewModel& makeModel(const std::string& dataFolder)
    {
        m_model.reset();
        MonitorViewModel::Dependencies dependencies;
        dependencies.settingsManager = m_settings.get();
        dependencies.dataFolder = dataFolder;
        dependencies.folderPicker = m_picker;
        dependencies.notificationCenter = &m_center;
        // Counts each readiness query, so a test can check the helper is asked only when a
        // privileged step needs it.
        dependencies.isHelperReady = [this] {
            ++m_readyQueries;
            return m_helperReady;
        };
        // The model moves items through m_fs as it stands now; tests that replace m_fs must do so
        // before calling makeModel.
        dependencies.rename.fileSystem = m_fs;
        dependencies.rename.savePanel = m_panel;
        dependencies.rename.helperSocketPath = m_dir / "helper.sock";
        // Read when the model is built, so a test sets m_helperTimeout before modelOn for the
        // short timeouts it wants.
        dependencies.rename.helperTimeoutSeconds = m_helperTimeout;
        m_model = std::make_unique<MonitorViewModel>(std::move(dependencies));
        return *m_model;
    }

    // A model whose source folder is m_tree, without monitoring or the
    // helper, whose history files are put in place by `historyFiles`.
    MonitorViewModel& treeModelWithHistoryFiles(std::shared_ptr<HistoryFileOps> historyFiles)
    {
        // Unlike makeModel, this gives no helper readiness, save panel or helper socket, and it
        // does not reset m_model before building the new one.
        MonitorViewModel::Dependencies dependencies;
        dependencies.settingsManager = m_settings.get();
        dependencies.dataFolder = m_data.path();
        dependencies.folderPicker = m_picker;
        dependencies.notificationCenter = &m_center;
        dependencies.rename.fileSystem = m_fs;
        // An empty pointer is passed on when a test wants the model's own handling of history
        // files.
        dependencies.rename.historyFiles = std::move(historyFiles);
        m_model = std::make_unique<MonitorViewModel>(std::move(dependencies));
        // The picker hands back m_tree when the model asks, so selectSourceFolder opens that tree
        // without a dialog.
        m_picker->answers.push_back(m_tree.path());
        m_model->selectSourceFolder();
        return *m_model;
    }

    // A model whose source folder is `folder`, without monitoring.
    MonitorViewModel& modelOn(const std::string& folder, const std::string& dataFolder)
    {
        MonitorViewModel& model = makeModel(dataFolder);
        m_picker->answers.push_back(folder);
        model.selectSourceFolder();
        // Fails the test if the model did not take the picked folder as its source.
        EXPECT_EQ(model.sourcePath(), folder);
        return model;
    }

    // A model that scanned `folder` and lists `issues` items.
    MonitorViewModel& scannedModel(const std::string& folder, std::size_t issues)
    {
        MonitorViewModel& model = modelOn(folder, m_data.path());
        model.startMonitoring();
        // Waits until monitoring has started and the list holds exactly `issues` rows; waitUntil's
        // default timeout applies.
        EXPECT_TRUE(waitUntil([&] {
            return model.monitoringStatus().kind() == MonitoringStatus::Kind::monitoring && model.issueFiles().size() == issues;
        }));
        return model;
    }

    // A model of its own (another session) whose source folder is `folder`,
    // with its index and history in `dataFolder`, on the real file system.
    std::unique_ptr<MonitorViewModel> separateModel(const std::string& folder, const std::string& dataFolder)
    {
        // A picker of its own, so the fixture's picker answers are not used up, and no rename
        // dependencies, so this model moves items on the real file system rather than through
        // m_fs.
        auto picker = std::make_shared<test::FakeFolderPicker>();
        picker->answers.push_back(folder);
        MonitorViewModel::Dependencies dependencies;
        dependencies.settingsManager = m_settings.get();
        dependencies.dataFolder = dataFolder;
        dependencies.folderPicker = picker;
        dependencies.notificationCenter = &m_center;
        auto model = std::make_unique<MonitorViewModel>(std::move(dependencies));
        model->selectSourceFolder();
        return model;
    }

    // The list a first scan of `folder` shows, from a model of its own.
    std::vector<std::string> freshScanList(const std::string& folder)
    {
        // A data folder of its own, thrown away on return, so the scan starts without the index or
        // history of the model under test.
        TempDir data;
        const std::unique_ptr<MonitorViewModel> model = separateModel(folder, data.path());
        MonitorViewModel& fresh = *model;
        fresh.startMonitoring();
        // Done means monitoring, a scan summary present, and the listed rows matching the issue
        // count, so a list still filling in is not taken as final.
        const auto scanned = [&] {
            return fresh.monitoringStatus().kind() == MonitoringStatus::Kind::monitoring && fresh.lastScanSummary().has_value()
                && fresh.issueFiles().size() == static_cast<std::size_t>(fresh.issueCount());
        };
        EXPECT_TRUE(waitUntil(scanned)) << "kind " << static_cast<int>(fresh.monitoringStatus().kind()) << " summary "
                                        << fresh.lastScanSummary().has_value() << " listed " << fresh.issueFiles().size()
                                        << " count " << fresh.issueCount() << " status " << fresh.statusText();
        // The check is repeated after a pause, so a scan that reports done and then changes its
        // list fails here.
        settle(500ms);  // the scan stays done: nothing late undoes it
        EXPECT_TRUE(scanned());
        std::vector<std::string> rows = listed(fresh);
        // Monitoring is stopped and the pool drained before the TempDir holding its index is
        // removed.
        fresh.stopMonitoring();
        test::drainThreadPool();
        return rows;
    }

    // Waits until the model is idle between batches and scans and lists `expected`.
    static bool waitForList(const MonitorViewModel& model, const std::vector<std::string>& expected)
    {
        // Requires both no batch running and monitoring back on, as well as the expected rows, so
        // a list caught mid-rescan does not pass.
        return waitUntil([&] {
            return !model.isRenaming() && model.monitoringStatus().kind() == MonitoringStatus::Kind::monitoring && listed(model) == expected;
        });
    }

    // Runs a rename or undo started by `start` to its completion.
    static void runBatch(MonitorViewModel& model, const std::function<void()>& start)
    {
        // Cleared first, so showRenameResult being true afterwards proves the completion set it.
        model.setShowRenameResult(false);
        start();
        // The start must mark the model as renaming before it returns; a batch refused outright
        // fails this assertion.
        ASSERT_TRUE(model.isRenaming());
        ASSERT_TRUE(waitUntil([&] { return !model.isRenaming(); }));
        EXPECT_TRUE(model.showRenameResult());
        // The start time is cleared when the batch ends; a stale one would mean the model still
        // thinks a batch is running.
        EXPECT_FALSE(model.renameStartTime().has_value());
    }

    static std::unique_ptr<QCoreApplication> s_app;
    TempDir m_dir;
    TempDir m_data;
    TempDir m_tree;
    std::unique_ptr<SettingsManager> m_settings;
    std::shared_ptr<test::FakeFolderPicker> m_picker = std::make_shared<test::FakeFolderPicker>();
    // Shared with each model made afterwards; tests replace it to get a clean set of injected
    // faults.
    std::shared_ptr<GatedFileSystem> m_fs = std::make_shared<GatedFileSystem>();
    std::shared_ptr<test::FakeReportSavePanel> m_panel = std::make_shared<test::FakeReportSavePanel>();
    NotificationCenter m_center;
    // What isHelperReady answers, read at the moment the model asks.
    bool m_helperReady = false;
    int m_readyQueries = 0;
    // Seconds the model waits for the helper; lowered in tests whose fake daemon never answers.
    double m_helperTimeout = 10.0;
    std::unique_ptr<MonitorViewModel> m_model;
};

// The suite-wide application, created in SetUpTestSuite and destroyed in TearDownTestSuite.
std::unique_ptr<QCoreApplication> RenameFlowTest::s_app;

TEST_F(RenameFlowTest, ScanRenameSelectedAndUndoRestoreTheTree)
{
    // Three of the four items break the FAT rules set up in SetUp; "ok.txt" and the folder "sub"
    // do not, so the scan lists exactly three.
    m_tree.writeFile("bad:name.txt", "one");
    m_tree.writeFile("sub/what?.txt", "two");
    m_tree.makeDir("folder:x");
    m_tree.writeFile("ok.txt", "four");
    const auto before = snapshot(m_tree.path());
    MonitorViewModel& model = scannedModel(m_tree.path(), 3);
    ASSERT_EQ(model.issueFiles().size(), 3U);

    // Each listed row should give one ok history record from its path to its proposal, typed as
    // file or directory.
    std::vector<HistoryRecord> expected;
    ItemIdSet all;
    for (const IndexedFile& item : model.issueFiles()) {
        ASSERT_TRUE(item.needsRename && item.proposedRename);
        all.insert(item.id);
        expected.push_back({item.relativePath, *item.proposedRename,
            item.isDirectory ? HistoryRecordType::directory : HistoryRecordType::file, HistoryRecordStatus::ok, {}});
    }
    model.setSelectedFileIDs(all);
    int reportSignals = 0;
    // Counts renameReportChanged emissions, so the test can check a batch announces its report
    // exactly once.
    QObject::connect(&model, &MonitorViewModel::renameReportChanged, [&reportSignals] { ++reportSignals; });

    runBatch(model, [&] { model.renameSelected(); });
    EXPECT_EQ(model.renameResultMessage(), "3 items renamed successfully");
    // The progress label stays after completion instead of being cleared.
    EXPECT_EQ(model.renameProgressLabel(), "Renaming 3 items…");  // kept after the completion
    EXPECT_TRUE(model.selectedFileIDs().empty());
    EXPECT_EQ(reportSignals, 1);
    ASSERT_TRUE(model.renameReport().has_value());
    const RenameReport renameReport = *model.renameReport();
    EXPECT_EQ(renameReport.renamed.size(), 3U);
    EXPECT_TRUE(renameReport.failed.empty() && renameReport.failedVerifications.empty());
    ASSERT_TRUE(renameReport.historyPath.has_value());
    EXPECT_EQ(std::filesystem::path(*renameReport.historyPath).parent_path(), std::filesystem::path(m_data / "history"));
    const HistoryEntry batch = readHistory(*renameReport.historyPath);
    EXPECT_EQ(batch.operation, HistoryOperation::rename);
    EXPECT_EQ(batch.scanRoot, m_tree.path());
    EXPECT_TRUE(batch.parentHistoryID.empty());
    std::vector<HistoryRecord> records = batch.records;
    // Records are sorted by original path on both sides, so the check does not depend on the order
    // the batch moved items in.
    const auto byOriginal = [](const HistoryRecord& a, const HistoryRecord& b) { return a.originalRelativePath < b.originalRelativePath; };
    std::sort(records.begin(), records.end(), byOriginal);
    std::sort(expected.begin(), expected.end(), byOriginal);
    EXPECT_EQ(records, expected);
    EXPECT_NE(snapshot(m_tree.path()), before);

    runBatch(model, [&] { model.undoRename(*renameReport.historyPath); });
    EXPECT_EQ(model.renameResultMessage(), "Undo complete: 3 items restored");
    EXPECT_EQ(model.renameProgressLabel(), "Undoing rename…");
    EXPECT_EQ(snapshot(m_tree.path()), before);
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    EXPECT_EQ(model.renameReport()->renamed.size(), 3U);
    const HistoryEntry undo = readHistory(*model.renameReport()->historyPath);
    EXPECT_EQ(undo.operation, HistoryOperation::undo);
    EXPECT_EQ(undo.scanRoot, m_tree.path());
    const std::string undoneName = std::filesystem::path(*renameReport.historyPath).filename().string();
    // The undo's parent id is the rename's history file name without ".tshistory".
    EXPECT_EQ(undo.parentHistoryID + ".tshistory", undoneName);
    EXPECT_EQ(undo.parentHistoryID.find(".tshistory"), std::string::npos);
    EXPECT_EQ(undo.records.size(), 3U);
}

TEST_F(RenameFlowTest, ScopedCleanupAfterAFlattenRemovesTheEmptiedTooDeepFolders)
{
    // Each round uses new trees and a new model, so the only difference between the rounds is the
    // clean-up setting.
    for (const bool cleanup : {true, false}) {
        SCOPED_TRACE(cleanup ? "clean-up on" : "clean-up off");
        TempDir tree;
        TempDir data;
        tree.writeFile("x/y/z/f.txt", "deep");
        m_settings->updateSettings([cleanup](AppSettings& settings) {
            // With a depth limit of 3, "x/y/z/f.txt" is too deep, and the scan must report "x/y/z"
            // as the too-deep path.
            settings.preferences.activeSettings.maxPathDepth = 3;
            settings.preferences.activeSettings.cleanupEmptyDirsAfterRename = cleanup;
            settings.preferences.lastSourcePath.reset();
        });
        MonitorViewModel& model = modelOn(tree.path(), data.path());
        model.startMonitoring();
        ASSERT_TRUE(waitUntil([&] { return model.monitoringStatus().kind() == MonitoringStatus::Kind::monitoring && !model.issueFiles().empty(); }));
        ASSERT_NE(model.coordinator(), nullptr);
        EXPECT_EQ(std::vector<std::string>(model.coordinator()->lastTooDeepPaths().begin(), model.coordinator()->lastTooDeepPaths().end()),
            (std::vector<std::string> {"x/y/z"}));
        ItemIdSet ids;
        for (const IndexedFile& item : model.issueFiles()) {
            ids.insert(item.id);
        }
        model.setSelectedFileIDs(ids);
        test::LogCapture log;
        runBatch(model, [&] { model.renameSelected(); });
        ASSERT_TRUE(model.renameReport().has_value());
        const RenameReport& report = *model.renameReport();
        EXPECT_TRUE(report.failed.empty());
        // With clean-up on, the emptied "x/y/z" is gone after the batch; with it off, the folder
        // stays.
        EXPECT_EQ(tree.exists("x/y/z"), !cleanup);
        EXPECT_EQ(log.count("INFO", "Scoped cleanup: removed 1 empty directories"), cleanup ? 1 : 0);
        // A removed folder is both logged and listed in the report's removedDirectories.
        const bool listed = std::find(report.removedDirectories.begin(), report.removedDirectories.end(), "x/y/z") != report.removedDirectories.end();
        EXPECT_EQ(listed, cleanup);
        // The message counts renamed items plus removed folders; for example, one rename and one
        // removed folder read "2 items renamed successfully", and a count of 1 drops the "s".
        const std::size_t count = report.renamed.size() + report.removedDirectories.size();
        EXPECT_EQ(model.renameResultMessage(), std::to_string(count) + " item" + (count == 1 ? "" : "s") + " renamed successfully");
        model.stopMonitoring();
    }
}

TEST_F(RenameFlowTest, RenameMessagesAndRecordsCountOnlyWhatHappened)
{
    using S = HistoryRecordStatus;
    // One planned move; a directory item is created with a file inside it, so the folder is not
    // empty.
    struct Item {
        std::string from;
        std::string to;
        bool directory = false;
    };
    struct Case {
        const char* name;
        std::vector<Item> items;
        // Made before the batch, so a directory planned onto one of these is merged into it rather
        // than moved.
        std::vector<std::string> existingFolders;  // made before the batch
        std::function<void(test::FaultyFileSystem&)> faults;
        bool historyFolderIsAFile = false;
        std::string message;
        // The statuses expected in the history file, in the order they were written.
        std::vector<S> statuses;  // of the history records, in order
    };
    // The failing case shows a failed move yields two records, fail and verifyFail, so three items
    // give four records. In the verification case all five moves succeed, but two targets cannot
    // be found by lstat, so the message reads 5 − 2 = 3 renamed and 2 failed verification.
    const std::vector<Case> cases = {
        {"all renamed", {{"a", "a-new"}, {"b", "b-new"}, {"c", "c-new"}}, {}, {}, false, "3 items renamed successfully", {S::ok, S::ok, S::ok}},
        {"one item", {{"a", "a-new"}}, {}, {}, false, "1 item renamed successfully", {S::ok}},
        {"one rename fails", {{"a", "a-new"}, {"b", "b-new"}, {"c", "c-new"}}, {},
            [](test::FaultyFileSystem& fs) { fs.fail(Op::rename, "/b", EIO); }, false, "2 renamed, 1 failed",
            {S::ok, S::ok, S::fail, S::verifyFail}},
        {"two fail verification", {{"a", "a-new"}, {"b", "b-new"}, {"c", "c-new"}, {"d", "d-new"}, {"e", "e-new"}}, {},
            [](test::FaultyFileSystem& fs) {
                fs.fail(Op::lstat, "/d-new", ENOENT);
                fs.fail(Op::lstat, "/e-new", ENOENT);
            },
            false, "3 renamed, 2 failed verification", {S::ok, S::ok, S::ok, S::ok, S::ok, S::verifyFail, S::verifyFail}},
        // The file the merge moved along is recorded too (uncounted), so an
        // undo can put it back, and so is what the removed folder had.
        {"a merged folder counts", {{"f", "f-new"}, {"dir", "existing", true}}, {"existing"}, {}, false, "2 items renamed successfully",
            {S::ok, S::ok, S::ok, S::ok}},
        {"history not saved", {{"a", "a-new"}}, {}, {}, true, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tree;
        TempDir data;
        // A new file system per case, so faults injected for one case do not carry over to the
        // next.
        m_fs = std::make_shared<GatedFileSystem>();
        if (c.faults) {
            c.faults(*m_fs);
        }
        std::vector<FileTransformationResult> results;
        for (const Item& item : c.items) {
            if (item.directory) {
                tree.writeFile(item.from + "/inside", item.from);
            } else {
                tree.writeFile(item.from, item.from);
            }
            results.push_back(planned(tree.path(), item.from, item.to, item.directory));
        }
        for (const std::string& folder : c.existingFolders) {
            tree.makeDir(folder);
        }
        // A file stands where the history folder would go, so the history cannot be created.
        if (c.historyFolderIsAFile) {
            data.writeFile("history", "not a folder");
        }
        test::LogCapture log;
        MonitorViewModel& model = modelOn(tree.path(), data.path());
        runBatch(model, [&] { model.renameFiles(results); });
        // In this case nothing moves and no report is made; the loop goes on to the next case.
        if (c.historyFolderIsAFile) {
            // Without a record to undo it by, the batch does not start.
            EXPECT_EQ(model.renameResultMessage().rfind("Rename not started — The batch's history could not be created", 0), 0U)
                << model.renameResultMessage();
            EXPECT_FALSE(model.renameReport().has_value());
            EXPECT_TRUE(tree.exists("a"));
            EXPECT_FALSE(tree.exists("a-new"));
            EXPECT_EQ(log.count("ERROR", "❌ The batch's history could not be created"), 1);
            continue;
        }
        ASSERT_TRUE(model.renameReport().has_value());
        const RenameReport& report = *model.renameReport();
        EXPECT_EQ(model.renameResultMessage(), c.message);
        ASSERT_TRUE(report.historyPath.has_value());
        const HistoryEntry entry = readHistory(*report.historyPath);
        std::vector<S> statuses;
        for (const HistoryRecord& record : entry.records) {
            statuses.push_back(record.status);
            // A failed move's record holds the planned target, built as the original path plus
            // "-new", and the same error text the report shows.
            if (record.status == S::fail) {
                // The item's planned path, and the error the report shows.
                EXPECT_EQ(record.finalRelativePath, record.originalRelativePath + "-new");
                ASSERT_EQ(report.failed.size(), 1U);
                EXPECT_EQ(record.error, report.failed.front().error);
            }
            if (record.status == S::verifyFail) {
                EXPECT_FALSE(record.error.empty());
            }
        }
        EXPECT_EQ(statuses, c.statuses);
        // No case turns on clean-up, so no clean-up line may appear in the log.
        EXPECT_EQ(log.count("Scoped cleanup"), 0);
    }
}

TEST_F(RenameFlowTest, UndoCountsOnlyTheRecordsItActsOn)
{
    std::vector<FileTransformationResult> results;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        m_tree.writeFile(name, name);
        results.push_back(planned(m_tree.path(), name, std::string(name) + "-new"));
    }
    // "c" fails, so the batch writes 4 ok records plus a fail and a verifyFail for c: six in all.
    m_fs->fail(Op::rename, "/c", EIO);  // c never moves: a fail and a verifyFail record
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] { model.renameFiles(results); });
    EXPECT_EQ(model.renameResultMessage(), "4 renamed, 1 failed");
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    const std::string history = *model.renameReport()->historyPath;
    // readHistory drops identity records, so six is the count of move and status records alone.
    EXPECT_EQ(readHistory(history).records.size(), 6U);

    // Now a-new cannot move back, so the undo acts on the four moved items: three restored, one
    // failed.
    m_fs->fail(Op::rename, "/a-new", EIO);  // one of the four cannot go back
    runBatch(model, [&] { model.undoRename(history); });
    EXPECT_EQ(model.renameResultMessage(), "Undo: 3 restored, 1 failed");
    EXPECT_TRUE(m_tree.exists("a-new"));
    EXPECT_TRUE(m_tree.exists("b") && m_tree.exists("c") && m_tree.exists("d") && m_tree.exists("e"));
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    EXPECT_EQ(model.renameReport()->failed.size(), 1U);
    const HistoryEntry undo = readHistory(*model.renameReport()->historyPath);
    // The undo writes one record per item it acted on; c's fail and verifyFail records produce
    // none.
    ASSERT_EQ(undo.records.size(), 4U);
    // The test expects the failed move back, from "a-new", to be the last record the undo wrote.
    EXPECT_EQ(undo.records.back().status, HistoryRecordStatus::fail);
    EXPECT_EQ(undo.records.back().originalRelativePath, "a-new");
}

// After a batch that changed the disk the list is what a scan of the disk
// lists: never a row for a path that is gone. Undo asked for while a scan
// runs stops the scan and is carried out.
TEST_F(RenameFlowTest, ListFollowsTheDiskAfterRenameAndUndo)
{
    struct Case {
        const char* name;
        bool restored;  // the list comes from the index at start-up: no coordinator yet
        bool undoDuringScan;
    };
    // One case per way the list is reached: from a live scan, from the index when a new model
    // opens without a coordinator, and with the undo asked for during a scan.
    const std::vector<Case> cases = {
        {"scanned folder", false, false},
        {"restored results", true, false},
        {"undo during a scan", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tree;
        TempDir data;
        tree.writeFile("bad:name.txt", "one");
        tree.writeFile("sub/what?.txt", "two");
        tree.writeFile("dir:1/in?.txt", "three");
        // Left out of the selection, so after the rename a fresh scan should list only this row.
        tree.writeFile("keep:me.txt", "four");  // not selected: stays listed
        tree.writeFile("ok.txt", "five");
        const auto before = snapshot(tree.path());
        // The last source path is cleared before each case's model is made.
        m_settings->updateSettings([](AppSettings& settings) { settings.preferences.lastSourcePath.reset(); });

        MonitorViewModel* opened = &modelOn(tree.path(), data.path());
        opened->startMonitoring();
        ASSERT_TRUE(waitUntil([&] { return opened->monitoringStatus().kind() == MonitoringStatus::Kind::monitoring && opened->issueFiles().size() == 5; }));
        const std::vector<std::string> firstList = listed(*opened);
        if (c.restored) {
            opened->stopMonitoring();
            // The database must be closed before a new model opens the same data folder to restore
            // from it.
            ASSERT_TRUE(waitUntil([&] { return !opened->hasDatabase(); }));
            test::drainThreadPool();
            // No folder is picked; the new model takes the earlier results from the index alone.
            opened = &makeModel(data.path());  // restores tree's results from the index
            ASSERT_TRUE(waitUntil([&] { return !opened->isRestoringSession() && opened->issueFiles().size() == 5; }));
            ASSERT_FALSE(opened->hasCoordinator());
        }
        MonitorViewModel& model = *opened;
        ASSERT_EQ(listed(model), firstList);

        ItemIdSet selected;
        for (const IndexedFile& item : model.issueFiles()) {
            if (item.relativePath != "keep:me.txt") {
                selected.insert(item.id);
            }
        }
        model.setSelectedFileIDs(selected);
        runBatch(model, [&] { model.renameSelected(); });
        EXPECT_EQ(model.renameResultMessage(), "4 items renamed successfully");
        ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
        const std::string history = *model.renameReport()->historyPath;
        // The expected list comes from an independent scan of the disk, not from what the batch
        // thinks it changed.
        const std::vector<std::string> renamedList = freshScanList(tree.path());
        EXPECT_EQ(renamedList, (std::vector<std::string> {"keep:me.txt -> keep_me.txt"}));
        EXPECT_TRUE(waitForList(model, renamedList)) << ::testing::PrintToString(listed(model));
        // No listed row may name a path that is not on disk.
        EXPECT_TRUE(vanishedRows(model, tree.path()).empty());

        // Made for every case; in the branches without a scan to hold it is simply opened, so it
        // blocks nothing.
        auto gate = std::make_shared<test::Gate>();
        if (c.undoDuringScan) {
            auto walking = std::make_shared<std::atomic<bool>>(false);
            ASSERT_NE(model.coordinator(), nullptr);
            // The observer flags that the scan has reached its walk and then blocks on the gate,
            // keeping the scan running for as long as the test needs.
            model.coordinator()->setWalkObserver([gate, walking] {
                walking->store(true);
                gate->wait();
            });
            model.coordinator()->scanNow();
            ASSERT_TRUE(waitUntil([&] { return model.monitoringStatus().isScanning() && walking->load(); }));
            test::LogCapture log;
            model.setShowRenameResult(false);
            model.undoRename(history);
            EXPECT_TRUE(model.isRenaming());
            EXPECT_EQ(model.renameProgressLabel(), "Undoing rename…");
            settle(500ms);  // time for an undo that must not start before the scan stops
            // Half a second after the undo was asked for, the tree still differs from the
            // original, so the undo has not moved anything while the scan was held.
            EXPECT_NE(snapshot(tree.path()), before);  // the undo waits for the scan to stop
            gate->open();
            ASSERT_TRUE(waitUntil([&] { return !model.isRenaming(); }));
            EXPECT_TRUE(model.showRenameResult());
            EXPECT_EQ(log.count("WARN", "Cannot undo"), 0);
            // The log must show that the model stopped the running scan to let the undo through.
            EXPECT_EQ(log.count("INFO", "MonitorViewModel: Stopping the running scan for the undo"), 1);
        } else {
            gate->open();
            runBatch(model, [&] { model.undoRename(history); });
        }
        EXPECT_EQ(model.renameResultMessage(), "Undo complete: 4 items restored");
        EXPECT_EQ(snapshot(tree.path()), before);
        EXPECT_TRUE(waitForList(model, firstList)) << ::testing::PrintToString(listed(model));
        EXPECT_TRUE(vanishedRows(model, tree.path()).empty());
        model.stopMonitoring();
        test::drainThreadPool();
    }
}

TEST_F(RenameFlowTest, PrivilegedAdaptersOnlyWhenAllowedAndReady)
{
    // Set once so the model starts with privileged use on; each case then sets its own allowed
    // value.
    m_settings->updateSettings([](AppSettings& settings) { settings.preferences.usePrivilegedHelper = true; });
    struct Case {
        const char* name;
        bool allowed;
        bool ready;
        std::optional<Answer::Kind> server;  // how the daemon answers; none: no daemon
        std::string message;
        std::size_t requests;
    };
    // The daemon's move is reached only when helper use is allowed and the helper is ready;
    // otherwise "p" fails with the injected EACCES and no request is sent.
    const std::vector<Case> cases = {
        {"not ready", true, false, Answer::Kind::reply, "0 renamed, 1 failed", 0},
        {"not allowed", false, true, Answer::Kind::reply, "0 renamed, 1 failed", 0},
        {"ready, the daemon moves it", true, true, Answer::Kind::reply, "1 item renamed successfully", 1},
        {"ready, the daemon never answers", true, true, Answer::Kind::silent, "0 renamed, 1 failed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tree;
        tree.writeFile("p", "payload");
        m_settings->updateSettings([&c](AppSettings& settings) { settings.preferences.usePrivilegedHelper = c.allowed; });
        m_fs = std::make_shared<GatedFileSystem>();
        // An ordinary move of "p" fails with EACCES, so only the daemon can rename it.
        m_fs->fail(Op::rename, "/p", EACCES);
        m_helperReady = c.ready;
        m_readyQueries = 0;
        // 0.3 s keeps the silent case short while still being long enough to measure.
        m_helperTimeout = 0.3;
        test::FakeHelperServer server(m_dir / "helper.sock", [&c](const HelperRequest& request) {
            // Every case names a server answer, so dereferencing the optional is always valid
            // here.
            if (*c.server == Answer::Kind::silent) {
                return Answer::silent();
            }
            // The fake daemon really moves the item with std::rename when given exactly two
            // arguments, and answers with the outcome.
            const bool moved = request.arguments.size() == 2 && std::rename(request.arguments[0].c_str(), request.arguments[1].c_str()) == 0;
            return Answer::with(moved, moved ? "" : "could not move");
        });
        ASSERT_TRUE(server.listening());
        test::LogCapture log;
        MonitorViewModel& model = modelOn(tree.path(), m_data.path());
        const auto start = std::chrono::steady_clock::now();
        runBatch(model, [&] { model.renameFiles({planned(tree.path(), "p", "p-new")}); });
        const auto elapsed = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(model.renameResultMessage(), c.message);
        if (c.allowed) {
            // When helper use is allowed, the model asks once whether the helper is ready, at the
            // time of the privileged step.
            EXPECT_EQ(m_readyQueries, 1);  // asked at the moment of the call
        }
        const std::vector<HelperRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), c.requests);
        if (c.requests == 1) {
            EXPECT_EQ(requests[0].selector, HelperSelector::renameFile);
            // The daemon is asked with absolute source and target paths.
            EXPECT_EQ(requests[0].arguments, (std::vector<std::string> {tree / "p", tree / "p-new"}));
        }
        if (c.server == Answer::Kind::silent && c.requests == 1) {
            // A silent daemon is waited on at least the 0.3 s timeout but well under 5 s, and the
            // timeout is logged once.
            EXPECT_GE(elapsed, 300ms);
            EXPECT_LT(elapsed, 5s);
            EXPECT_EQ(log.count("ERROR", "XPC call failed: " + std::string(xpcErrorDescription(XPCError::timeout))), 1) << log.text();
        } else {
            EXPECT_EQ(log.count("XPC call failed: "), 0);
        }
    }
}

TEST_F(RenameFlowTest, UndoThatCannotRunTouchesNothing)
{
    // A batch recorded in another folder than the open one.
    TempDir other;
    other.writeFile("a", "a");
    // This batch runs in "other", so its history names "other" as its root.
    MonitorViewModel& first = modelOn(other.path(), m_data.path());
    runBatch(first, [&] { first.renameFiles({planned(other.path(), "a", "a-new")}); });
    ASSERT_TRUE(first.renameReport() && first.renameReport()->historyPath);
    const std::string otherHistory = *first.renameReport()->historyPath;
    // The report is copied now, because the next modelOn resets m_model and destroys `first`.
    const std::optional<RenameReport> firstReport = first.renameReport();  // `first` goes with the next model

    const std::string truncated = m_dir / "truncated.tshistory";
    {
        std::ofstream out(truncated, std::ios::binary);
        // A file holding only these 12 bytes, which the parser must reject.
        out << std::string("TSHISTORY\0001\000", 12);
    }
    const std::string wrongVersion = m_dir / "version.tshistory";
    {
        std::string bytes = readFile(otherHistory);
        // One byte of a valid history is changed, giving a file the parser rejects for a reason
        // other than being cut short.
        bytes[10] = '2';
        std::ofstream(wrongVersion, std::ios::binary) << bytes;
    }
    // The expected texts come from the parser itself, so this test does not fix the wording of
    // parse errors.
    const auto parseError = [](const std::string& path) { return TransformationHistory::parse(readFile(path)).error().message; };

    struct Case {
        const char* name;
        std::string history;
        std::string message;
        bool loadFailure;
    };
    const std::vector<Case> cases = {
        {"another root", otherHistory,
            "Undo failed: This batch was recorded in another folder (" + other.path() + "). Open that folder as the source, then undo again.", false},
        {"truncated", truncated, "Undo failed: " + parseError(truncated), true},
        {"other version", wrongVersion, "Undo failed: " + parseError(wrongVersion), true},
        {"missing", m_dir / "gone.tshistory", "Undo failed: No such file or directory", true},
    };
    // A file in the open tree at the name the other batch produced: an undo that wrongly acted in
    // this tree would move it, and the snapshot checks would catch that.
    m_tree.writeFile("a-new", "mine");
    const auto otherBefore = snapshot(other.path());
    const auto treeBefore = snapshot(m_tree.path());
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    // An earlier report is installed so the test can check that failed undos keep it rather than
    // clearing or replacing it.
    model.setRenameReport(firstReport);
    // A failed undo writes no history file, so the count must not change across the cases.
    const std::size_t histories = fileCount(m_data / "history");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        runBatch(model, [&] { model.undoRename(c.history); });
        EXPECT_EQ(model.renameResultMessage(), c.message);
        // Only the cases where the file cannot be read or parsed log a load failure; the
        // wrong-root case is refused after loading.
        EXPECT_EQ(log.count("ERROR", "❌ Failed to load history for undo: "), c.loadFailure ? 1 : 0);
        EXPECT_EQ(snapshot(other.path()), otherBefore);
        EXPECT_EQ(snapshot(m_tree.path()), treeBefore);
        EXPECT_EQ(fileCount(m_data / "history"), histories);
        ASSERT_TRUE(model.renameReport().has_value());
        EXPECT_EQ(model.renameReport()->historyPath, otherHistory);  // kept
    }
}

TEST_F(RenameFlowTest, RenameIsRefusedWhileAScanOrABatchRuns)
{
    m_tree.writeFile("a", "a");
    m_tree.writeFile("b", "b");
    m_tree.writeFile("bad:name", "c");
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());

    // A batch that waits at its first move.
    m_fs->gate = std::make_shared<test::Gate>();
    model.renameFiles({planned(m_tree.path(), "a", "a-new")});
    ASSERT_TRUE(model.isRenaming());
    const std::string label = model.renameProgressLabel();
    const auto started = model.renameStartTime();
    int stateSignals = 0;
    QObject::connect(&model, &MonitorViewModel::renameStateChanged, [&stateSignals] { ++stateSignals; });
    test::LogCapture log;
    // A second rename, one that even names "a" again, and an undo are refused while the first
    // batch runs.
    model.renameFiles({planned(m_tree.path(), "b", "b-new"), planned(m_tree.path(), "a", "x")});
    model.undoRename(m_dir / "none.tshistory");
    EXPECT_EQ(log.count("WARN", "⚠️ Cannot rename: a rename or undo is already running"), 1);
    EXPECT_EQ(log.count("WARN", "⚠️ Cannot undo: a rename or undo is already running"), 1);
    // Refusals emit no state change and leave the running batch's label and start time as they
    // were.
    EXPECT_EQ(stateSignals, 0);
    EXPECT_EQ(model.renameProgressLabel(), label);
    EXPECT_EQ(model.renameStartTime(), started);
    m_fs->gate->open();
    ASSERT_TRUE(waitUntil([&] { return !model.isRenaming(); }));
    EXPECT_EQ(model.renameResultMessage(), "1 item renamed successfully");
    // "b" is still there because the refused batch never ran.
    EXPECT_TRUE(m_tree.exists("b"));

    // A scan that runs.
    m_fs->gate.reset();
    model.startMonitoring();
    // startMonitoring begins the scan at once, so the rename that follows meets a running scan.
    ASSERT_TRUE(model.monitoringStatus().isScanning());
    model.renameFiles({planned(m_tree.path(), "b", "b-new")});
    EXPECT_EQ(log.count("WARN", "⚠️ Cannot rename: a scan is running"), 1);
    EXPECT_FALSE(model.isRenaming());
    model.stopMonitoring();
    test::drainThreadPool();
    // Stopping the monitor and draining first makes sure no late move has run before "b" is
    // checked.
    EXPECT_TRUE(m_tree.exists("b"));
}

// One batch or undo at a time per tree, whatever runs it: a second session
// on the tree (another model, its own history) is refused while the first
// runs, and says what to do; the tree is as the first batch leaves it.
TEST_F(RenameFlowTest, ASecondSessionOnTheTreeIsRefusedWhileABatchRuns)
{
    m_tree.writeFile("a", "a");
    m_tree.writeFile("b", "b");
    MonitorViewModel& first = modelOn(m_tree.path(), m_data.path());
    // A finished first batch gives the history the second session will try to undo.
    runBatch(first, [&] { first.renameFiles({planned(m_tree.path(), "b", "b-first")}); });
    ASSERT_TRUE(first.renameReport() && first.renameReport()->historyPath);
    const std::string firstHistory = *first.renameReport()->historyPath;

    TempDir otherData;
    // Its own data folder and the real file system: it shares only the tree with the first model.
    const std::unique_ptr<MonitorViewModel> secondSession = separateModel(m_tree.path(), otherData.path());
    MonitorViewModel& second = *secondSession;

    // The first session's next batch, once the scan its first asked for is
    // done, waits at its first move.
    ASSERT_TRUE(waitUntil([&] { return !first.monitoringStatus().isScanning(); }));
    m_fs->gate = std::make_shared<test::Gate>();
    first.renameFiles({planned(m_tree.path(), "a", "a-first")});
    // The first batch is now holding the tree, blocked in its first move.
    ASSERT_TRUE(waitUntil([&] { return m_fs->atGate.load(); }));
    const auto during = snapshot(m_tree.path());
    // Refused outright, both renames and the undo leave the tree exactly as it was while the first
    // batch was blocked.
    runBatch(second, [&] { second.renameFiles({planned(m_tree.path(), "a", "a-second"), planned(m_tree.path(), "b-first", "b-second")}); });
    EXPECT_EQ(second.renameResultTitle(), "Rename Not Started");
    const std::string busy = "Another rename or undo of this folder is running in this Tessaline. Wait until it has finished, then retry.";
    EXPECT_EQ(second.renameResultMessage(), "Rename not started — " + busy);
    runBatch(second, [&] { second.undoRename(firstHistory); });
    EXPECT_EQ(second.renameResultTitle(), "Undo Failed");
    EXPECT_EQ(second.renameResultMessage(), "Undo failed: " + busy);
    EXPECT_EQ(snapshot(m_tree.path()), during);
    // A refused batch or undo writes no history.
    EXPECT_TRUE(TransformationHistory::listHistories(second.historyFolder()).empty());

    m_fs->gate->open();
    ASSERT_TRUE(waitUntil([&] { return !first.isRenaming(); }));
    m_fs->gate.reset();
    EXPECT_EQ(first.renameResultMessage(), "1 item renamed successfully");
    EXPECT_TRUE(m_tree.exists("a-first"));
    EXPECT_TRUE(m_tree.exists("b-first"));
    // Two entries: "a-first" and "b-first". A lock file left in the root would make it three.
    EXPECT_EQ(fileCount(m_tree.path()), 2U);

    // Once the first is done, the second session's undo runs.
    runBatch(second, [&] { second.undoRename(firstHistory); });
    EXPECT_EQ(second.renameResultMessage(), "Undo complete: 1 item restored");
    EXPECT_TRUE(m_tree.exists("b"));
    second.stopMonitoring();
    test::drainThreadPool();
}

// A batch whose root is moved away while it runs, and a copy put at its
// path, takes no further step, in the copy or anywhere: the result says
// what happened to the folder, and the copy is as it was made.
TEST_F(RenameFlowTest, ABatchWhoseRootIsReplacedWhileItRunsStopsAndSaysSo)
{
    for (const char* name : {"a", "b", "c"}) {
        m_tree.writeFile(name, name);
    }
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    const std::string moved = m_dir / "moved";
    std::map<std::string, std::string> copy;
    std::atomic<bool> replaced {false};
    // exchange makes the replacement happen once, right after the first successful move; later
    // moves do not trigger it.
    m_fs->afterMove = [&](const std::string&) {
        if (!replaced.exchange(true)) {
            // The real root is moved aside and a recursive copy put at its path, keeping symbolic
            // links as links.
            std::filesystem::rename(m_tree.path(), moved);
            std::filesystem::copy(moved, m_tree.path(), std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
            // Taken at once so the test can check the batch made no change in the copy afterwards.
            copy = snapshot(m_tree.path());
        }
    };
    runBatch(model, [&] {
        model.renameFiles({planned(m_tree.path(), "a", "a-new"), planned(m_tree.path(), "b", "b-new"), planned(m_tree.path(), "c", "c-new")});
    });
    m_fs->afterMove = nullptr;
    // Only "a" moved before the swap; "b" and "c" are reported as failed, not moved in the copy.
    EXPECT_EQ(model.renameResultMessage(),
        "1 renamed, 2 failed. The folder " + m_tree.path() + " was replaced by another item while the rename ran; the rest was not renamed");
    ASSERT_TRUE(model.renameReport());
    for (const auto& failure : model.renameReport()->failed) {
        EXPECT_EQ(failure.error, "Not renamed: the folder " + m_tree.path() + " was replaced by another item while the rename ran, and the batch stopped before this item.");
    }
    EXPECT_EQ(snapshot(m_tree.path()), copy);
    // In the moved-away original, "a" has its new name and "b" still its old one.
    EXPECT_TRUE(std::filesystem::exists(moved + "/a-new"));
    EXPECT_TRUE(std::filesystem::exists(moved + "/b"));
    // symlink_status does not follow links, so even a lock left behind as a symbolic link would be
    // caught.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(moved + "/.tessaline.lock"))) << "the lock let go";
    model.stopMonitoring();
    test::drainThreadPool();
}

// A batch stopped part way (a kill) after it moved an item of a renamed
// folder into the folder it made for the new name: a scan then proposes
// another name for the rest, and renaming it there would keep the folder in
// two parts. Those items are not renamed, and say to undo the stopped batch
// first; once it is undone, the folder is whole and is renamed whole.
TEST_F(RenameFlowTest, AFolderAStoppedBatchLeftInTwoPartsIsNotRenamedApart)
{
    m_tree.writeFile("X /A/f:", "f");
    m_tree.writeFile("X /B/g", "g");
    const auto original = snapshot(m_tree.path());
    {
        // A rename journal started by hand for this tree, to be left unfinished.
        HistoryEntry header;
        header.timestamp = std::chrono::system_clock::now();
        header.scanRoot = m_tree.path();
        header.operation = HistoryOperation::rename;
        Result<std::unique_ptr<HistoryJournal>> journal = HistoryJournal::begin(header, m_data / "history");
        ASSERT_TRUE(journal.ok());
        // Moves "f:" into "X/A/f_" and records it in the journal, so "X/A" now exists only because
        // of that batch.
        const auto files = SourceFileRenamer::renameFiles(
            {{"X /A/f:", "X/A/f_", false}}, m_tree.path(), kAppErrorDomain, {}, {}, FileSystemOps::posix(), *journal.value());
        // The journal is never finished; leaving the block drops it as it stands, so its history
        // is listed as interrupted.
        ASSERT_EQ(files.renamed.size(), 1U);
    }  // never finished: left behind as a killed batch leaves it
    const auto split = snapshot(m_tree.path());
    ASSERT_TRUE(m_tree.exists("X/A/f_"));

    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    // Renaming "X " to "X_1" would leave part of the folder in "X"; every item of the plan is
    // refused.
    runBatch(model, [&] {
        model.renameFiles({planned(m_tree.path(), "X ", "X_1", true), planned(m_tree.path(), "X /A", "X_1/A", true),
            planned(m_tree.path(), "X /B", "X_1/B", true), planned(m_tree.path(), "X /B/g", "X_1/B/g")});
    });
    EXPECT_EQ(model.renameResultMessage(), "0 renamed, 4 failed");
    ASSERT_TRUE(model.renameReport().has_value());
    ASSERT_EQ(model.renameReport()->failed.size(), 4U);
    for (const auto& failure : model.renameReport()->failed) {
        EXPECT_EQ(failure.error,
            "Not renamed: a rename that was interrupted moved part of X  into X, and this would leave the folder in two parts. "
            "Undo the interrupted rename from History first, then retry.");
    }
    // Nothing moved: the tree is still split as the stopped batch left it.
    EXPECT_EQ(snapshot(m_tree.path()), split);

    const auto rows = TransformationHistory::listHistories(model.historyFolder());
    // The stopped batch is found as the row marked interrupted.
    const auto stopped = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return row.interrupted; });
    ASSERT_NE(stopped, rows.end());
    runBatch(model, [&] { model.undoRename(stopped->url); });
    EXPECT_EQ(model.renameResultMessage().rfind("Undo complete", 0), 0U) << model.renameResultMessage();
    // Undoing it moves "f_" back under "X /A/f:", making the tree whole again.
    EXPECT_EQ(snapshot(m_tree.path()), original);

    // The undo's rescan must end before the next rename is accepted.
    ASSERT_TRUE(waitUntil([&] { return !model.monitoringStatus().isScanning(); }));
    runBatch(model, [&] {
        model.renameFiles({planned(m_tree.path(), "X ", "X", true), planned(m_tree.path(), "X /A", "X/A", true),
            planned(m_tree.path(), "X /A/f:", "X/A/f_"), planned(m_tree.path(), "X /B", "X/B", true), planned(m_tree.path(), "X /B/g", "X/B/g")});
    });
    // Once whole, the folder and all it holds are renamed together, with the file contents
    // unchanged.
    EXPECT_EQ(model.renameResultMessage(), "5 items renamed successfully");
    EXPECT_EQ(snapshot(m_tree.path()),
        (std::map<std::string, std::string> {{"X", "/"}, {"X/A", "/"}, {"X/A/f_", original.at("X /A/f:")}, {"X/B", "/"}, {"X/B/g", original.at("X /B/g")}}));
}

TEST_F(RenameFlowTest, ExportsWriteTheWritersBytesAndTellFailures)
{
    m_settings->updateSettings([](AppSettings& settings) { settings.preferences.reportFormat = AppSettings::ReportFormat::csv; });
    m_tree.writeFile("bad:name.txt", "one");
    m_tree.writeFile("why?.txt", "two");
    MonitorViewModel& model = scannedModel(m_tree.path(), 2);
    ASSERT_NE(model.coordinator(), nullptr);
    test::LogCapture log;

    // Nothing to export yet; a cancelled panel writes and logs nothing.
    model.exportRenameReport();
    EXPECT_TRUE(m_panel->calls.empty());
    // A null answer stands for a cancelled panel: nothing is written and no export is logged.
    m_panel->setNextAnswer(std::nullopt);
    model.exportReport();
    ASSERT_TRUE(waitUntil([this] { return !m_panel->calls.empty(); }));
    // The export's work is drained so nothing runs after the checks that follow.
    test::drainThreadPool();
    ASSERT_EQ(m_panel->calls.size(), 1U);
    EXPECT_EQ(m_panel->calls[0].request, ReportSaveRequest::scanReport());
    EXPECT_EQ(m_panel->calls[0].storedFormat, AppSettings::ReportFormat::csv);
    EXPECT_EQ(log.count("exported to"), 0);

    const std::string scanCsv = m_dir / "scan.csv";
    m_panel->setNextAnswer(ReportSaveChoice {QString::fromStdString(scanCsv), AppSettings::ReportFormat::csv});
    model.exportReport();
    ASSERT_TRUE(waitUntil([&] { return log.count("INFO", "Report exported to " + scanCsv) == 1; }));
    // The widest limit and offset 0 fetch every issue row of the tree, so the whole CSV is
    // compared.
    const std::vector<IndexedFile> files
        = model.coordinator()->database()->fetchFilesWithIssues(m_tree.path(), std::numeric_limits<std::int64_t>::max(), 0);
    ASSERT_EQ(files.size(), 2U);
    EXPECT_EQ(readFile(scanCsv), ReportService::generateCSVReport(files));

    // The rename report, in the format chosen in the panel.
    model.setSelectedFileIDs({model.issueFiles().front().id});
    runBatch(model, [&] { model.renameSelected(); });
    ASSERT_TRUE(model.renameReport().has_value());
    const std::string renameJson = m_dir / "rename.json";
    m_panel->setNextAnswer(ReportSaveChoice {QString::fromStdString(renameJson), AppSettings::ReportFormat::json});
    model.exportRenameReport();
    // The export is asynchronous; its log line shows when the file has been written.
    ASSERT_TRUE(waitUntil([&] { return log.count("INFO", "Rename report exported to " + renameJson) == 1; }));
    EXPECT_EQ(m_panel->calls.back().request, ReportSaveRequest::renameReport());
    // The file's bytes must equal what the JSON writer makes from the model's report.
    EXPECT_EQ(readFile(renameJson), ReportService::generateRenameReportJSON(*model.renameReport()));
    EXPECT_FALSE(model.exportErrorMessage().has_value());

    // A target that cannot be written is told to the user.
    const std::string unwritable = m_dir / "missing/rename.csv";
    m_panel->setNextAnswer(ReportSaveChoice {QString::fromStdString(unwritable), AppSettings::ReportFormat::csv});
    model.exportRenameReport();
    ASSERT_TRUE(waitUntil([&] { return model.exportErrorMessage().has_value(); }));
    EXPECT_EQ(model.exportErrorMessage()->rfind("Failed to export rename report: ", 0), 0U) << *model.exportErrorMessage();
    EXPECT_EQ(log.count("ERROR", "❌ Failed to export rename report: "), 1);
    // A failed export leaves no partial file.
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// The history row and the undo alert show the entry's count of what was
// done; the undo's result counts what it put back. The three agree.
TEST_F(RenameFlowTest, TheRowTheAlertAndTheResultCountWhatWasDone)
{
    std::vector<FileTransformationResult> results;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        m_tree.writeFile(name, name);
        results.push_back(planned(m_tree.path(), name, std::string(name) + "-new"));
    }
    // "c" fails, so four moves succeed and the history row counts 4.
    m_fs->fail(Op::rename, "/c", EIO);
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] { model.renameFiles(results); });
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    const std::string history = *model.renameReport()->historyPath;
    const auto row = TransformationHistory::readHeader(history);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->doneCount, 4);

    runBatch(model, [&] { model.undoRename(history); });
    EXPECT_EQ(model.renameResultMessage(), "Undo complete: 4 items restored");
    // Undoing the same history again finds every item already at its original name.
    runBatch(model, [&] { model.undoRename(history); });
    EXPECT_EQ(model.renameResultMessage(), "Undo: nothing restored — every item is already at its original name");
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        EXPECT_TRUE(m_tree.exists(name)) << name;
    }
}

// A folder merged into one that was there before: the row counts the moved
// file and the merged folder, as the rename's message did.
TEST_F(RenameFlowTest, AMergedFolderIsCountedOnceByTheRowAndTheMessage)
{
    m_tree.writeFile("f", "f");
    m_tree.writeFile("dir/inside", "inside");
    m_tree.makeDir("existing");
    // "dir" goes into "existing", which was there before, and is merged, not moved.
    const std::vector<FileTransformationResult> results
        = {planned(m_tree.path(), "f", "f-new"), planned(m_tree.path(), "dir", "existing", true)};
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] { model.renameFiles(results); });
    EXPECT_EQ(model.renameResultMessage(), "2 items renamed successfully");
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    const auto row = TransformationHistory::readHeader(*model.renameReport()->historyPath);
    ASSERT_TRUE(row.has_value());
    // The row counts "f" and the merged folder, 2 in all, matching the message.
    EXPECT_EQ(row->doneCount, 2);
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

std::vector<std::string> namesIn(const std::string& folder)
{
    // A folder that does not exist gives an empty, sorted list.
    std::vector<std::string> names;
    if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A batch that could not create its history never started: it is not called
// complete, and its alert offers no report, least of all an earlier one's.
// An undo that could not run is told the same way.
TEST_F(RenameFlowTest, ABatchThatDidNotStartIsNeverShownAsCompleted)
{
    m_tree.writeFile("a", "a");
    m_tree.writeFile("b", "b");
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] { model.renameFiles({planned(m_tree.path(), "a", "a-new")}); });
    // A completed batch offers its report.
    EXPECT_EQ(model.renameResultTitle(), "Rename Complete");
    EXPECT_TRUE(model.renameResultOffersReport());
    const std::optional<RenameReport> earlier = model.renameReport();
    ASSERT_TRUE(earlier && earlier->historyPath);
    // The scan the batch asked for ends before the next rename.
    ASSERT_TRUE(waitUntil([&] { return !model.monitoringStatus().isScanning(); }));

    // The history folder becomes unusable: a file stands where it was.
    const std::string history = model.historyFolder();
    // The real history folder is set aside so it can be put back later, and a file takes its
    // place.
    std::filesystem::rename(history, m_data / "history-aside");
    m_data.writeFile("history", "not a folder");
    test::LogCapture log;
    runBatch(model, [&] { model.renameFiles({planned(m_tree.path(), "b", "b-new")}); });
    EXPECT_EQ(model.renameResultTitle(), "Rename Not Started");
    // The message names the history folder and the system error; "b" is never moved.
    EXPECT_EQ(model.renameResultMessage(), "Rename not started — The batch's history could not be created in " + history + ": Not a directory");
    EXPECT_FALSE(model.renameResultOffersReport());
    ASSERT_TRUE(model.renameReport().has_value());
    // The earlier report stays in the model but the alert no longer offers it.
    EXPECT_EQ(model.renameReport()->historyPath, earlier->historyPath);  // kept, but not offered
    EXPECT_TRUE(m_tree.exists("b"));
    EXPECT_FALSE(m_tree.exists("b-new"));

    // An undo of a missing history is also shown as a failure with no report to offer.
    runBatch(model, [&] { model.undoRename(m_dir / "gone.tshistory"); });
    EXPECT_EQ(model.renameResultTitle(), "Undo Failed");
    EXPECT_EQ(model.renameResultMessage(), "Undo failed: No such file or directory");
    EXPECT_FALSE(model.renameResultOffersReport());

    std::filesystem::remove(m_data / "history");
    // With the history folder restored, undoing the first batch works and the report is offered
    // again.
    std::filesystem::rename(m_data / "history-aside", history);
    runBatch(model, [&] { model.undoRename(*earlier->historyPath); });
    EXPECT_EQ(model.renameResultTitle(), "Rename Complete");
    EXPECT_EQ(model.renameResultMessage(), "Undo complete: 1 item restored");
    EXPECT_TRUE(model.renameResultOffersReport());
}

// exFAT through FUSE and some network shares have neither a no-replace
// rename nor hard links: the batch's history is still saved, never over
// another file, and the batch is not left listed as interrupted.
TEST_F(RenameFlowTest, AHistoryFolderWithoutExclusiveMovesStillGetsItsFiles)
{
    class NoExclusiveMoves : public HistoryFileOps {
    public:
        // Both operations return error codes rather than 0, so neither a no-replace move nor a
        // hard link is available for saving history.
        int renameNoReplace(const std::string&, const std::string&) override { return EINVAL; }
        int link(const std::string&, const std::string&) override { return EPERM; }
    };
    m_tree.writeFile("a", "a");
    MonitorViewModel& model = treeModelWithHistoryFiles(std::make_shared<NoExclusiveMoves>());

    test::LogCapture log;
    runBatch(model, [&] { model.renameFiles({planned(m_tree.path(), "a", "a-new")}); });
    EXPECT_EQ(model.renameResultMessage(), "1 item renamed successfully");
    // The batch still saves its history without logging a save failure.
    EXPECT_EQ(log.count("Failed to save"), 0);
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    const std::string saved = *model.renameReport()->historyPath;
    EXPECT_EQ(readHistory(saved).records.size(), 1U);
    auto listed = TransformationHistory::listHistories(model.historyFolder());
    ASSERT_EQ(listed.size(), 1U);
    // Saved in full, so the row is not listed as an interrupted batch.
    EXPECT_FALSE(listed[0].interrupted);

    runBatch(model, [&] { model.undoRename(saved); });
    EXPECT_EQ(model.renameResultMessage(), "Undo complete: 1 item restored");
    listed = TransformationHistory::listHistories(model.historyFolder());
    // One file for the rename and one for its undo.
    EXPECT_EQ(listed.size(), 2U);
    for (const std::string& name : namesIn(model.historyFolder())) {
        EXPECT_TRUE(name.ends_with(".tshistory")) << name;  // no journal, no temporary file
    }
}

// A folder renamed onto one that came into being after the scan holds items
// the batch does not list: its undo puts them back too, and the rename's
// row, its undo's message and the undo's own row count the same things.
TEST_F(RenameFlowTest, TheUndoOfAMergeIntoAFolderThatWasThereBeforeRestoresEverything)
{
    // Of the three files, only "listed" is planned, so the folder's rename must carry the other
    // two along.
    m_tree.writeFile("Old:dir/listed", "l");
    m_tree.writeFile("Old:dir/arrived after the scan", "a");
    m_tree.writeFile("Old:dir/excluded.tmp", "t");
    ::chmod((m_tree / "Old:dir").c_str(), 0755);
    // "Old_dir" is there before the batch, so "Old:dir" is merged into it.
    m_tree.writeFile("Old_dir/theirs", "theirs");
    const auto before = snapshot(m_tree.path());
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] {
        model.renameFiles({planned(m_tree.path(), "Old:dir", "Old_dir", true), planned(m_tree.path(), "Old:dir/listed", "Old_dir/listed")});
    });
    EXPECT_EQ(model.renameResultMessage(), "2 items renamed successfully");
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    const std::string history = *model.renameReport()->historyPath;
    const auto row = TransformationHistory::readHeader(history);
    ASSERT_TRUE(row.has_value());
    // The row counts the folder and the listed file, not the two files carried along.
    EXPECT_EQ(row->doneCount, 2);

    runBatch(model, [&] { model.undoRename(history); });
    EXPECT_EQ(model.renameResultMessage(), "Undo complete: 2 items restored");
    // The undo puts back all three files in "Old:dir", and "theirs" stays in "Old_dir".
    EXPECT_EQ(snapshot(m_tree.path()), before);
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    const auto undoRow = TransformationHistory::readHeader(*model.renameReport()->historyPath);
    ASSERT_TRUE(undoRow.has_value());
    EXPECT_EQ(undoRow->doneCount, 2);  // the file moved back and the folder made again
}

// Every item below `root`: owner, group, mode and content; for the folders
// named in `timed`, also the modification time.
std::map<std::string, std::string> ownedTree(const std::string& root, const std::set<std::string>& timed = {})
{
    // Each value reads as owner, group and octal mode, plus the contents for files, and for timed
    // folders the modification time to the nanosecond. A 0700 folder of root reads "0:0 700".
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st { };
        // lstat does not follow links, so a link is described as itself.
        EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
        std::string& value = out[relative];
        value = std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + mode;
        if (!S_ISDIR(st.st_mode)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            value += " " + content.str();
        }
        if (timed.count(relative) != 0) {
            value += " modified " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        }
    }
    return out;
}

// Gives `path` the owner, mode and a modification time of its own.
void setFolder(const std::string& path, uid_t uid, gid_t gid, mode_t mode, time_t modified)
{
    // lchown changes the entry itself, even when the path is a symbolic link.
    ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
    // Access and modification times share the second, but the modification time carries a nonzero
    // nanosecond part, so a restore that keeps only whole seconds is caught.
    const timespec times[2] = {{modified, 0}, {modified, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Flattened to the depth limit, "notes.txt" leaves "c/d/e", which the
// clean-up removes. They were private (0700) and "d" another user's: the
// undo makes them again as they were, owners, modes and times, not as this
// process's 0755 folders.
TEST_F(RenameFlowTest, TheUndoOfAFlattenMakesTheRemovedFoldersAgainAsTheyWere)
{
    // Handing folders to another owner needs root; the test is skipped otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to give folders to another user";
    }
    m_tree.writeFile("a/b/c/d/e/notes.txt", "notes");
    for (const char* folder : {"a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/e"}) {
        const bool nobodys = std::string(folder) == "a/b/c/d";
        ASSERT_NO_FATAL_FAILURE(setFolder(m_tree / folder, nobodys ? 65534 : 0, nobodys ? 65534 : 0, 0700, 1600000000));
    }
    // The three folders the flatten empties and the clean-up removes, so their modification times
    // are compared too.
    const std::set<std::string> removed {"a/b/c", "a/b/c/d", "a/b/c/d/e"};
    const auto before = ownedTree(m_tree.path(), removed);
    m_settings->updateSettings([](AppSettings& settings) {
        // A depth limit of 3 moves "notes.txt" up to "a/b", leaving "c/d/e" empty for the
        // clean-up.
        settings.preferences.activeSettings.maxPathDepth = 3;
        settings.preferences.activeSettings.cleanupEmptyDirsAfterRename = true;
    });
    MonitorViewModel& model = scannedModel(m_tree.path(), 1);
    model.setSelectedFileIDs({model.issueFiles().front().id});
    runBatch(model, [&] { model.renameSelected(); });
    // One moved file and three removed folders make 4.
    EXPECT_EQ(model.renameResultMessage(), "4 items renamed successfully");
    EXPECT_EQ(m_tree.readFile("a/b/notes.txt"), "notes");
    EXPECT_FALSE(m_tree.exists("a/b/c"));
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);

    runBatch(model, [&] { model.undoRename(*model.renameReport()->historyPath); });
    EXPECT_EQ(model.renameResultMessage(), "Undo complete: 4 items restored");
    // Owners, modes, contents and the times of the three remade folders all match what they were
    // before.
    EXPECT_EQ(ownedTree(m_tree.path(), removed), before);
    model.stopMonitoring();
}

// "M:" (1000:1000, 0750) is merged into the "M" that was there and removed:
// the undo makes it again with its owner, mode and times and moves its
// file back.
TEST_F(RenameFlowTest, AFolderMergedIntoAnotherAndRemovedComesBackAsItWas)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to give folders to another user";
    }
    m_tree.writeFile("M:/x.txt", "x");
    m_tree.writeFile("M/y.txt", "y");
    // The merged folder gets an owner, mode and time different from those of folders this process
    // makes.
    ASSERT_NO_FATAL_FAILURE(setFolder(m_tree / "M:", 1000, 1000, 0750, 1500000000));
    const auto before = ownedTree(m_tree.path(), {"M:"});
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] { model.renameFiles({planned(m_tree.path(), "M:", "M", true)}); });
    EXPECT_EQ(model.renameResultMessage(), "1 item renamed successfully");
    // After the merge, "M:" is gone and its file is in "M".
    EXPECT_FALSE(m_tree.exists("M:"));
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);

    runBatch(model, [&] { model.undoRename(*model.renameReport()->historyPath); });
    EXPECT_EQ(model.renameResultMessage(), "Undo complete: 1 item restored");
    // The undo makes "M:" again with its owner, mode and modification time, and moves "x.txt"
    // back.
    EXPECT_EQ(ownedTree(m_tree.path(), {"M:"}), before);
}

// Another program moves the renamed item away and puts another under its
// new name: the batch says so, and its undo leaves that other item alone
// and names it.
TEST_F(RenameFlowTest, UndoLeavesAnItemFoundReplacedAndSaysSo)
{
    m_tree.writeFile("a", "the renamed item");
    m_tree.writeFile("b", "b");
    // Right after "a" lands at "a-new", it is moved to "kept elsewhere" and a new file is written
    // at "a-new".
    m_fs->afterMove = [this](const std::string& movedTo) {
        if (movedTo == m_tree / "a-new") {
            std::filesystem::rename(movedTo, m_tree / "kept elsewhere");
            m_tree.writeFile("a-new", "another item");
        }
    };
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] { model.renameFiles({planned(m_tree.path(), "a", "a-new"), planned(m_tree.path(), "b", "b-new")}); });
    // The batch's check finds the item at "a-new" is not the one it moved, so "a" counts as failed
    // verification.
    EXPECT_EQ(model.renameResultMessage(), "1 renamed, 1 failed verification");
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    m_fs->afterMove = nullptr;

    runBatch(model, [&] { model.undoRename(*model.renameReport()->historyPath); });
    // "b" is restored; "a-new" is left alone and reported as the one failure.
    EXPECT_EQ(model.renameResultMessage(), "Undo: 1 restored, 1 failed");
    ASSERT_TRUE(model.renameReport().has_value());
    ASSERT_EQ(model.renameReport()->failed.size(), 1U);
    EXPECT_EQ(model.renameReport()->failed[0].path, "a-new");
    EXPECT_EQ(model.renameReport()->failed[0].error.rfind("Not restored: the item at a-new is not the one this rename moved there", 0), 0U);
    // The undo reports that item as failed, not as a failed verification.
    EXPECT_TRUE(model.renameReport()->failedVerifications.empty());
    EXPECT_EQ(readFile(m_tree / "a-new"), "another item");
    EXPECT_FALSE(m_tree.exists("a"));
    EXPECT_EQ(readFile(m_tree / "b"), "b");
}

// The same when the batch's history file cannot be saved: the journal left
// behind is what the undo reads, and it too tells that the item at the new
// name is not the renamed one.
TEST_F(RenameFlowTest, TheUndoOfAJournalLeftBehindLeavesAnItemFoundReplaced)
{
    class FailingSaves : public HistoryFileOps {
    public:
        // Every attempt to put the finished history file in place fails with EIO, so only the
        // journal is left.
        int renameNoReplace(const std::string&, const std::string&) override { return EIO; }
        int link(const std::string&, const std::string&) override { return EIO; }
    };
    m_tree.writeFile("a", "the renamed item");
    m_tree.writeFile("b", "b");
    m_fs->afterMove = [this](const std::string& movedTo) {
        if (movedTo == m_tree / "a-new") {
            std::filesystem::rename(movedTo, m_tree / "kept elsewhere");
            m_tree.writeFile("a-new", "another item");
        }
    };
    MonitorViewModel& model = treeModelWithHistoryFiles(std::make_shared<FailingSaves>());

    runBatch(model, [&] { model.renameFiles({planned(m_tree.path(), "a", "a-new"), planned(m_tree.path(), "b", "b-new")}); });
    // The message starts with the batch's own count and then tells of the save failure.
    EXPECT_EQ(model.renameResultMessage().rfind("1 renamed, 1 failed verification. Failed to save transformation history: ", 0), 0U)
        << model.renameResultMessage();
    m_fs->afterMove = nullptr;
    const auto listedHistories = TransformationHistory::listHistories(model.historyFolder());
    ASSERT_EQ(listedHistories.size(), 1U);
    // The journal is listed as an interrupted batch.
    ASSERT_TRUE(listedHistories[0].interrupted);

    // The undo works from the journal's url.
    runBatch(model, [&] { model.undoRename(listedHistories[0].url); });
    EXPECT_EQ(model.renameResultMessage().rfind("Undo: 1 restored, 1 failed", 0), 0U) << model.renameResultMessage();
    EXPECT_EQ(readFile(m_tree / "a-new"), "another item");
    EXPECT_FALSE(m_tree.exists("a"));
    // The renamed item stays where the other program put it.
    EXPECT_EQ(readFile(m_tree / "kept elsewhere"), "the renamed item");
    EXPECT_EQ(readFile(m_tree / "b"), "b");
}

// The report of a batch exported right after it, and the report of the same
// batch read back from its history file, say the same, status by status.
TEST_F(RenameFlowTest, AVerificationStatusReadsBackAsTheBatchReportedIt)
{
    for (const char* name : {"both", "replaced", "back", "unreadable", "occupied"}) {
        m_tree.writeFile(std::string(name) + ":x", name);
    }
    // "occupied_x" already holds someone else's file before the batch starts.
    m_tree.writeFile("occupied_x", "someone else's");
    m_fs->afterMove = [this](const std::string& movedTo) {
        // Moves the item at `path` aside to "path (kept)" and writes new text at `path`.
        const auto replace = [this](const std::string& path, const std::string& text) {
            std::filesystem::rename(m_tree / path, m_tree / (path + " (kept)"));
            m_tree.writeFile(path, text);
        };
        // Both names end up holding items: a new one at the target and another at the old name.
        if (movedTo == m_tree / "both_x") {
            replace("both_x", "other");
            m_tree.writeFile("both:x", "another");
        } else if (movedTo == m_tree / "replaced_x") {
            replace("replaced_x", "other");
        } else if (movedTo == m_tree / "back_x") {
            // The moved item is put back under its old name and another written at the target, so
            // the source still exists.
            std::filesystem::rename(movedTo, m_tree / "back:x");
            m_tree.writeFile("back_x", "other");
        }
    };
    // The target cannot be examined, so it is reported as missing.
    m_fs->fail(Op::lstat, "/unreadable_x", EACCES);
    std::vector<FileTransformationResult> results;
    for (const char* name : {"both", "replaced", "back", "unreadable", "occupied"}) {
        results.push_back(planned(m_tree.path(), std::string(name) + ":x", std::string(name) + "_x"));
    }
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] { model.renameFiles(results); });
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    std::vector<std::string> statuses;
    for (const auto& verification : model.renameReport()->failedVerifications) {
        statuses.push_back(verification.originalPath + " " + std::string(VerificationStatusText::token(verification.status)));
    }
    // Statuses are listed in the report's order, that is, the order of the plan.
    EXPECT_EQ(statuses, (std::vector<std::string> {"both:x bothExist", "replaced:x targetMissing", "back:x sourceStillExists", "unreadable:x targetMissing", "occupied:x bothExist"}));

    const std::string exported = m_dir / "rename.json";
    m_panel->setNextAnswer(ReportSaveChoice {QString::fromStdString(exported), AppSettings::ReportFormat::json});
    test::LogCapture log;
    model.exportRenameReport();
    ASSERT_TRUE(waitUntil([&] { return log.count("INFO", "Rename report exported to " + exported) == 1; }));
    // A report built back from the history file must write the same JSON bytes as the report kept
    // from the batch.
    const RenameReport fromHistory = RenameReport::fromHistoryEntry(readHistory(*model.renameReport()->historyPath));
    EXPECT_EQ(readFile(exported), ReportService::generateRenameReportJSON(fromHistory));
}

// What the user reads names the real cause: an immutable folder, a folder
// that cannot be searched, a list older than the folder.
TEST_F(RenameFlowTest, ResultTextsNameTheRealCause)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        // Each entry is written "from>to" and split at the first '>', with a flag for folders.
        std::vector<std::pair<std::string, bool>> renames;  // "from>to", folder
        std::function<void(TempDir&, test::FaultyFileSystem&)> setUp;
        std::string message;
        std::vector<std::string> failureStarts;  // in the report's order
        // Texts the failure must not contain, such as a wrong cause.
        std::vector<std::string> notSaid;
        // How many "Rename skipped:" errors to expect, when nonzero.
        int skippedLines = 0;
    };
    const std::vector<Case> cases {
        {"immutable folder", {"Imm:dir/one.txt"}, {{"Imm:dir/one.txt>Imm_dir/one.txt", false}, {"Imm:dir>Imm_dir", true}},
            [](TempDir& tree, test::FaultyFileSystem& fs) {
                // The fake file system treats this folder as immutable and fails the move out of
                // it and the access check on it with EPERM.
                fs.immutableFolders = {tree / "Imm:dir"};
                fs.fail(Op::rename, "/Imm:dir/one.txt", EPERM);
                fs.fail(Op::access, "/Imm:dir", EPERM);
            },
            "0 renamed, 2 failed",
            {"Permission denied. Source folder Imm:dir/ is immutable: its items cannot be added, renamed or removed.",
                "Could not merge into the existing folder Imm_dir: one.txt could not be moved (Operation not permitted). Source "
                "folder Imm:dir/ is immutable"},
            {"not writable by you", "conflicting contents"}},
        {"folder without search permission", {"nox/sub/f:1"}, {{"nox/sub/f:1>nox/sub/f_1", false}},
            [](TempDir& tree, test::FaultyFileSystem& fs) {
                ::chmod((tree / "nox").c_str(), 0644);
                // The folder below "nox" and both names of the file cannot be examined, as when
                // "nox" cannot be searched.
                fs.fail(Op::lstat, "/nox/sub", EACCES);
                fs.fail(Op::lstat, "/nox/sub/f:1", EACCES);
                fs.fail(Op::lstat, "/nox/sub/f_1", EACCES);
            },
            "0 renamed, 1 failed", {"Permission denied. Source folder sub/ cannot be reached: the folder nox/ above it cannot be entered (mode 644"},
            {"does not exist"}},
        {"a list older than the folder", {}, {{"gone 1>new 1", false}, {"gone 2>new 2", false}, {"gone folder>new folder", true}},
            [](TempDir&, test::FaultyFileSystem&) {},
            "0 renamed, 3 failed — 3 items were no longer where the list showed them (the folder changed since it was "
            "scanned); the list is scanned again",
            {"Source file not found", "Source file not found", "Source directory not found"}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tree;
        TempDir data;
        for (const std::string& file : c.files) {
            tree.writeFile(file, file);
        }
        m_fs = std::make_shared<GatedFileSystem>();
        // Faults are set on the new file system before the model that uses it is made.
        c.setUp(tree, *m_fs);
        std::vector<FileTransformationResult> results;
        for (const auto& [rename, folder] : c.renames) {
            const std::size_t arrow = rename.find('>');
            results.push_back(planned(tree.path(), rename.substr(0, arrow), rename.substr(arrow + 1), folder));
        }
        test::LogCapture log;
        MonitorViewModel& model = modelOn(tree.path(), data.path());
        // The mode of "nox" is restored after the batch, so the TempDir can remove it.
        runBatch(model, [&] { model.renameFiles(results); });
        ::chmod((tree / "nox").c_str(), 0755);
        EXPECT_EQ(model.renameResultMessage(), c.message);
        ASSERT_TRUE(model.renameReport().has_value());
        const auto& failed = model.renameReport()->failed;
        ASSERT_EQ(failed.size(), c.failureStarts.size());
        for (std::size_t i = 0; i < failed.size(); ++i) {
            // Each failure must begin with its expected text, in the report's order.
            EXPECT_EQ(failed[i].error.rfind(c.failureStarts[i], 0), 0U) << failed[i].error;
            for (const std::string& wrong : c.notSaid) {
                EXPECT_EQ(failed[i].error.find(wrong), std::string::npos) << failed[i].error;
            }
        }
        if (c.skippedLines > 0) {
            EXPECT_EQ(log.count("ERROR", "Rename skipped:"), c.skippedLines);
        }
    }
}

// A history file cut inside its last record (a disk error, a tool that
// truncated it) is undone up to its last whole record, and the result says
// the file is incomplete, in words about the file.
TEST_F(RenameFlowTest, AnUndoOfACutHistoryFileRestoresWhatItHolds)
{
    std::vector<FileTransformationResult> results;
    for (const char* name : {"a", "b", "c"}) {
        m_tree.writeFile(name, name);
        results.push_back(planned(m_tree.path(), name, std::string(name) + "-new"));
    }
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] { model.renameFiles(results); });
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    const std::string history = *model.renameReport()->historyPath;
    const std::string bytes = readFile(history);
    // The last rename's record holds the NUL-separated names "c" and "c-new".
    const std::size_t lastRename = bytes.rfind(std::string("\0c\0c-new\0", 9));
    ASSERT_NE(lastRename, std::string::npos);
    // Five bytes past its start the file ends after "\0c\0c-", inside that record.
    ASSERT_EQ(::truncate(history.c_str(), static_cast<off_t>(lastRename + 5)), 0);  // inside the last rename's record

    // The undo restores the two whole records, a and b, and says the file is incomplete; "c-new"
    // stays as it is.
    runBatch(model, [&] { model.undoRename(history); });
    EXPECT_EQ(model.renameResultMessage(),
        "Undo: 2 items restored. The history file is incomplete: renames after its last whole record are unknown and were "
        "not undone");
    EXPECT_TRUE(m_tree.exists("a") && m_tree.exists("b"));
    EXPECT_TRUE(m_tree.exists("c-new"));
}

// The finished history file carries the time the batch was recorded, after
// its moves, as the format has it.
TEST_F(RenameFlowTest, TheHistoryFileIsTimedWhenTheBatchIsRecorded)
{
    m_tree.writeFile("a", "a");
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    m_fs->gate = std::make_shared<test::Gate>();
    model.renameFiles({planned(m_tree.path(), "a", "a-new")});
    ASSERT_TRUE(waitUntil([&] { return m_fs->atGate.load(); }));
    // Taken while the batch is held before its move, floored to milliseconds so the comparison is
    // at the format's precision.
    const auto released = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    m_fs->gate->open();
    ASSERT_TRUE(waitUntil([&] { return !model.isRenaming(); }));
    m_fs->gate.reset();
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    // A timestamp at or after `released` shows the history was stamped after the move, not when
    // the batch started.
    EXPECT_GE(readHistory(*model.renameReport()->historyPath).timestamp, released);
    EXPECT_GE(model.renameReport()->timestamp, released);
}

// A folder whose own rename failed (its items could not leave "w ", which
// this user may not write) is moved whole, under its old name, into its
// renamed parent by the parent's merge. Nothing else passes through that
// parent, so the history records that move itself, and the undo brings the
// tree back exactly.
TEST_F(RenameFlowTest, TheUndoBringsBackAFolderAMergeMovedWholeIntoAFolderTheBatchMade)
{
    m_tree.writeFile("u /v /w /f\t.txt", "f");
    m_tree.writeFile("u /v /w /g.txt", "g");
    m_tree.writeFile("u /v /x.txt", "x");
    // The file cannot leave "w ", so "w " cannot be emptied.
    m_fs->fail(Op::rename, "/u /v /w /f\t.txt", EACCES);
    // Neither can "w " be moved itself.
    m_fs->fail(Op::rename, "/u /v /w ", EACCES);  // a folder moved to another parent needs its own write permission
    const auto before = snapshot(m_tree.path());
    MonitorViewModel& model = modelOn(m_tree.path(), m_data.path());
    runBatch(model, [&] {
        model.renameFiles({planned(m_tree.path(), "u /v /w /f\t.txt", "u/v/w/f_.txt"), planned(m_tree.path(), "u /v /w ", "u/v/w", true),
            planned(m_tree.path(), "u /v ", "u/v", true), planned(m_tree.path(), "u ", "u", true)});
    });
    // Only "u " is renamed; the file and the two folders below fail.
    EXPECT_EQ(model.renameResultMessage(), "1 renamed, 3 failed");
    // "v " now sits under "u" with its contents, under its old name.
    EXPECT_EQ(readFile(m_tree / "u/v /x.txt"), "x");
    ASSERT_TRUE(model.renameReport() && model.renameReport()->historyPath);
    const HistoryEntry recorded = readHistory(*model.renameReport()->historyPath);
    // The history keeps a storedMetadata record for "v " being carried whole from "u /v " to "u/v
    // ".
    const auto moved = std::find_if(recorded.records.begin(), recorded.records.end(), [](const HistoryRecord& record) {
        return record.type == HistoryRecordType::storedMetadata && record.originalRelativePath == "u /v " && record.finalRelativePath == "u/v ";
    });
    EXPECT_NE(moved, recorded.records.end());

    runBatch(model, [&] { model.undoRename(*model.renameReport()->historyPath); });
    EXPECT_EQ(model.renameResultMessage(), "Undo complete: 1 item restored");
    // Undoing that record too gives back the tree exactly.
    EXPECT_EQ(snapshot(m_tree.path()), before);
}

// Once the daemon refuses, cannot be reached, went away or did not answer
// in time (the wait is longer than its wait for a password), the batch's
// later privileged steps fail with its reply without asking it again.
// Every failure says which it was and ends with the reply.
TEST_F(RenameFlowTest, ADaemonThatRefusedOrIsGoneIsAskedOnceAndEveryFailureNamesItsReply)
{
    m_settings->updateSettings([](AppSettings& settings) { settings.preferences.usePrivilegedHelper = true; });
    const std::string refusal = "Not authorized: the system's policy does not allow this operation";
    struct Case {
        const char* name;
        std::optional<Answer> answer;  // none: no daemon at the socket
        std::string reply;  // what every failure names
        std::size_t requests;
        std::string says;  // how every failure begins
    };
    // Both "no daemon" and "hangs up" are reported as not reachable.
    const std::string unreachable = "Permission denied, and the privileged helper could not be reached. ";
    // Refused, unreachable and timed-out answers are asked once and reused for all three items;
    // "Operation not permitted" from the system is asked for each item, 3 in all.
    const std::vector<Case> cases = {
        {"refused", Answer::with(false, refusal), refusal, 1, "Permission denied, and elevated privileges were not authorized. "},
        {"no daemon", std::nullopt, "XPC call failed: " + std::string(xpcErrorDescription(XPCError::proxyCreationFailed)), 0, unreachable},
        {"the daemon hangs up", Answer::hangUp(), "XPC call failed: " + std::string(xpcErrorDescription(XPCError::noResult)), 1, unreachable},
        {"the daemon does not answer in time", Answer::silent(), "XPC call failed: " + std::string(xpcErrorDescription(XPCError::timeout)), 1,
            "Permission denied, and the privileged helper did not answer in time. "},
        {"the system refuses the daemon", Answer::with(false, "Operation not permitted"), "Operation not permitted", 3,
            "Permission denied even with elevated privileges. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tree;
        std::vector<FileTransformationResult> results;
        m_fs = std::make_shared<GatedFileSystem>();
        for (const char* name : {"a:1", "a:2", "a:3"}) {
            tree.writeFile(name, name);
            // Ordinary moves of each item fail with EACCES, so every step goes to the daemon.
            m_fs->fail(Op::rename, std::string("/") + name, EACCES);
            // The ':' at index 1 becomes '_', so "a:1" is planned to "a_1".
            results.push_back(planned(tree.path(), name, std::string(name).replace(1, 1, "_")));
        }
        m_helperReady = true;
        // The daemon wait is 0.2 s, so the silent case ends quickly.
        m_helperTimeout = 0.2;
        std::optional<test::FakeHelperServer> server;
        // With no answer, no server listens at the socket, so the connection fails.
        if (c.answer) {
            server.emplace(m_dir / "helper.sock", [&c](const HelperRequest&) { return *c.answer; });
            ASSERT_TRUE(server->listening());
        }
        test::LogCapture log;
        MonitorViewModel& model = modelOn(tree.path(), m_data.path());
        runBatch(model, [&] { model.renameFiles(results); });
        EXPECT_EQ(model.renameResultMessage(), "0 renamed, 3 failed");
        if (server) {
            EXPECT_EQ(server->count(HelperSelector::renameFile), c.requests);
        } else {
            // With no server to count requests, the single failed connection shows in the log.
            EXPECT_EQ(log.count("ERROR", "Error connecting to helper"), 1);
        }
        ASSERT_TRUE(model.renameReport().has_value());
        ASSERT_EQ(model.renameReport()->failed.size(), 3U);
        for (const auto& failure : model.renameReport()->failed) {
            EXPECT_EQ(failure.error.rfind(c.says, 0), 0U) << failure.error;
            // Every failure ends with the reply in parentheses.
            EXPECT_TRUE(failure.error.ends_with(" (" + c.reply + ")")) << failure.error;
        }
        // The model goes before this round's server and tree go out of scope.
        m_model.reset();
    }
}

}  // namespace
}  // namespace tess

namespace tess {
namespace {

// One batch, one count: its message, the row of its history file and, when
// that file could not be saved, the row of the journal it leaves behind,
// count the same items; the undo read from either puts the tree back.
TEST_F(RenameFlowTest, OneBatchOneCountInItsMessageItsHistoryRowAndItsJournalRow)
{
    class FailingSaves : public HistoryFileOps {
    public:
        // Saving the finished history file always fails, so the journal is left behind.
        int renameNoReplace(const std::string&, const std::string&) override { return EIO; }
        int link(const std::string&, const std::string&) override { return EIO; }
    };
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::pair<std::string, bool>> renames;  // "from>to", folder
        // Empty when nothing is replaced.
        std::string replacedAfterMove;  // put anew under this new name, the renamed item kept elsewhere
        // The path of a move to fail with EIO, or empty for none.
        std::string failing;  // its move fails
        std::string message;
        std::int64_t count;
        // What its undo restores, where that is not `count`.
        std::optional<std::int64_t> undoCount = std::nullopt;
    };
    // In the replaced case one of three items fails verification: 2 renamed. Adding a failed "c"
    // gives 1 renamed. In the merge, the undo also makes the emptied subfolder again, restoring 3
    // rather than 2.
    const std::vector<Case> cases {
        {"a verification failure", {"a", "b", "c"}, {{"a>a-new", false}, {"b>b-new", false}, {"c>c-new", false}}, "a-new", "",
            "2 renamed, 1 failed verification", 2},
        {"a failure and a verification failure", {"a", "b", "c"}, {{"a>a-new", false}, {"b>b-new", false}, {"c>c-new", false}},
            "a-new", "/c", "1 renamed, 1 failed, 1 failed verification", 1},
        // The subfolder the merge empties into the folder the batch made is
        // no removed folder of its own; the undo makes it again for x, and
        // counts it.
        {"a merge into a folder the batch made", {"A/sub/x", "A/sub/y"}, {{"A/sub/x>B/sub/x", false}, {"A>B", true}}, "", "",
            "2 items renamed successfully", 2, 3},
    };
    for (const Case& c : cases) {
        // Each case runs twice: once with the history file saved and once with only the journal
        // left.
        for (const bool saved : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (saved ? ", history file" : ", journal"));
            // Tree and history are emptied before each round, so each round's list holds only its
            // own batch.
            std::filesystem::remove_all(m_tree.path());
            std::filesystem::create_directories(m_tree.path());
            std::filesystem::remove_all(m_data / "history");
            for (const std::string& file : c.files) {
                m_tree.writeFile(file, file);
            }
            const auto before = snapshot(m_tree.path());
            m_fs = std::make_shared<GatedFileSystem>();
            if (!c.failing.empty()) {
                m_fs->fail(Op::rename, c.failing, EIO);
            }
            if (!c.replacedAfterMove.empty()) {
                m_fs->afterMove = [this, &c](const std::string& movedTo) {
                    if (movedTo == m_tree / c.replacedAfterMove) {
                        // The renamed item is moved out of the tree into the data folder, so it
                        // does not show in the tree's snapshot.
                        std::filesystem::rename(movedTo, m_data / "kept elsewhere");
                        m_tree.writeFile(c.replacedAfterMove, "another item");
                    }
                };
            }
            std::vector<FileTransformationResult> results;
            for (const auto& [rename, folder] : c.renames) {
                const std::size_t arrow = rename.find('>');
                results.push_back(planned(m_tree.path(), rename.substr(0, arrow), rename.substr(arrow + 1), folder));
            }
            MonitorViewModel& model
                = treeModelWithHistoryFiles(saved ? std::shared_ptr<HistoryFileOps>() : std::make_shared<FailingSaves>());
            runBatch(model, [&] { model.renameFiles(results); });
            m_fs->afterMove = nullptr;
            // Journal rounds add the save-failure text after the batch's message; saved rounds
            // must match it exactly.
            EXPECT_EQ(model.renameResultMessage().rfind(c.message + (saved ? "" : ". Failed to save transformation history: "), 0), 0U)
                << model.renameResultMessage();
            if (saved) {
                EXPECT_EQ(model.renameResultMessage(), c.message);
            }
            const auto rows = TransformationHistory::listHistories(model.historyFolder());
            ASSERT_EQ(rows.size(), 1U);
            EXPECT_EQ(rows[0].interrupted, !saved);
            EXPECT_FALSE(rows[0].incomplete);
            // The count must be the same whether read from the history file or from the journal.
            EXPECT_EQ(rows[0].doneCount, c.count);

            // An undo is run only in the case where nothing was replaced or failed, so the tree
            // can be restored exactly.
            if (c.replacedAfterMove.empty() && c.failing.empty()) {
                runBatch(model, [&] { model.undoRename(rows[0].url); });
                // Where the batch's file could not be saved, neither can the
                // undo's: its journal stays, listed with the same count.
                const std::int64_t restored = c.undoCount.value_or(c.count);
                EXPECT_EQ(model.renameResultMessage().rfind("Undo complete: " + std::to_string(restored) + " items restored", 0), 0U)
                    << model.renameResultMessage();
                EXPECT_EQ(snapshot(m_tree.path()), before);
                const auto undoRows = TransformationHistory::listHistories(model.historyFolder());
                const auto undoRow = std::find_if(undoRows.begin(), undoRows.end(),
                    [](const auto& row) { return row.operation == HistoryOperation::undo; });
                ASSERT_NE(undoRow, undoRows.end());
                EXPECT_EQ(undoRow->interrupted, !saved);
                // The undo's own row, from the history file or its journal, carries the number it
                // restored.
                EXPECT_EQ(undoRow->doneCount, restored);
            }
            // Removes whatever the replaced cases moved out of the tree, so the next round starts
            // clean.
            std::filesystem::remove(m_data / "kept elsewhere");
        }
    }
}

// A privileged batch of many steps says that it waits for authorization
// until the daemon first answers (polkit keeps that answer for the steps
// that follow), then shows its own label to the end: two changes in all,
// however many steps go through the daemon.
TEST_F(RenameFlowTest, APrivilegedBatchSaysOnceThatItWaitsForAuthorization)
{
    m_settings->updateSettings([](AppSettings& settings) { settings.preferences.usePrivilegedHelper = true; });
    constexpr int kItems = 40;
    TempDir tree;
    std::vector<FileTransformationResult> plan;
    for (int i = 0; i < kItems; ++i) {
        const std::string name = "f" + std::to_string(i) + ":";
        tree.writeFile(name, "payload");
        plan.push_back(planned(tree.path(), name, "f" + std::to_string(i) + "_"));
    }
    m_fs = std::make_shared<GatedFileSystem>();
    // The path is left empty so the fault is not tied to one item.
    m_fs->fail(Op::rename, "", EACCES);  // only the daemon may move them
    m_helperReady = true;
    test::FakeHelperServer server(m_dir / "helper.sock", [](const HelperRequest& request) {
        const bool moved = request.arguments.size() == 2 && std::rename(request.arguments[0].c_str(), request.arguments[1].c_str()) == 0;
        return Answer::with(moved, moved ? "" : "could not move");
    });
    ASSERT_TRUE(server.listening());
    MonitorViewModel& model = modelOn(tree.path(), m_data.path());
    std::vector<std::string> labels;
    // Labels are recorded only while renaming and only when they change, so repeated signals add
    // nothing.
    QObject::connect(&model, &MonitorViewModel::renameStateChanged, &model, [&] {
        if (model.isRenaming() && (labels.empty() || labels.back() != model.renameProgressLabel())) {
            labels.push_back(model.renameProgressLabel());
        }
    });
    runBatch(model, [&] { model.renameFiles(plan); });
    EXPECT_EQ(model.renameResultMessage(), std::to_string(kItems) + " items renamed successfully");
    // Each of the 40 items costs exactly one request to the daemon.
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kItems));
    const std::string label = "Renaming " + std::to_string(kItems) + " items…";
    // The label changes twice in all: to waiting, then back, however many steps follow.
    EXPECT_EQ(labels, (std::vector<std::string> {label, label + " Waiting for authorization…", label})) << ::testing::PrintToString(labels);
}

}  // namespace
}  // namespace tess
