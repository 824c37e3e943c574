/*
 * Drives a ScanEngine against a temporary source tree and an index database kept in a second
 * temporary folder, and checks three things: what the engine logs, what it publishes through the
 * recorder's listener (progress, statuses, issue lists, summaries), and what it leaves in the
 * index. The fixture opens the database and builds an engine before each test, and after it
 * destroys the engine before closing the database. Work runs as jobs of the engine's current
 * generation. The scan helpers then wait for the database's pending writes, because the engine
 * queues its writes and the checks read the index right after. Many tests swap in their own
 * listener, directory opener or walk observer to stop, fail or refuse folders at chosen points of
 * a scan.
 */
#include "scan/ScanEngine.h"

#include "ManualClock.h"
#include "ScanTestSupport.h"
#include "TempDir.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <stdexcept>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tess {
namespace {

using test::LogWatcher;
using test::ManualClock;
using test::Recorder;
using test::TempDir;

// Settings shared by most tests: the FAT preset under the Windows OS preset. Under them a colon in
// a name is an issue, so "bad:name.txt" is proposed as "bad_name.txt" in the first test.
TransformationSettings fatSettings()
{
    return TransformationSettings::make(FilesystemPreset::fat, false, {OSPreset::windows});
}

// Fixture with one source tree, one index file and one engine per test; the engine and the
// database are rebuilt for every test, so no state passes between tests.
class ScanEngineTest : public ::testing::Test {
protected:
    // ASSERT_TRUE here ends SetUp early on a failed open, so value() is only taken from a result
    // that is ok.
    void SetUp() override
    {
        auto opened = FileIndexDatabase::open(m_dbDir / "tessaline.db");
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        m_database = opened.value();
        // These excludes leave out "scratch.tmp" and the top-level "build" folder of
        // makeTypicalTree, which is why its tree indexes only four items.
        m_engine = makeEngine({"*.tmp", "/^build$/"});
    }

    // The engine goes first so that no job or queued write of it can reach the database after
    // close().
    void TearDown() override
    {
        m_engine.reset();
        m_database->close();
    }

    // Every engine shares m_database and reports into m_recorder; the default of two workers is
    // what the first test finds in the log as "workers=2]". Tests that need a set order of folders
    // ask for one worker.
    std::unique_ptr<ScanEngine> makeEngine(const std::vector<std::string>& excludes, long long workers = 2)
    {
        return std::make_unique<ScanEngine>(m_database, fatSettings(), excludes, workers, m_recorder.listener());
    }

    // Runs `work` as one job of the engine's current generation, as the
    // coordinator's queue does.
    void job(const std::function<void()>& work) { m_engine->runJob(m_engine->currentGeneration(), work); }

    // Sets the source root and a FAT destination as one job. Scans and re-analyses need it first:
    // GatesDeferAndReplayOneScan shows that an unconfigured engine refuses both.
    void configure()
    {
        job([&] { m_engine->configure(m_tree.path(), destination()); });
    }

    // Counts is filled inside the job through the reference capture. The wait afterwards lets the
    // rows the scan queued land before the test reads the index.
    ScanEngine::Counts scan()
    {
        ScanEngine::Counts counts;
        job([&] { counts = m_engine->requestScan(ScanTrigger::manual); });
        m_database->waitForPendingWrites();
        return counts;
    }

    // A FAT preset destination with no physical folder; ScanEngineHelpers shows that its root
    // counts as 3 bytes.
    static DestinationConfig destination() { return DestinationConfig::presetFilesystem(FilesystemPreset::fat, false); }

    // One list was published, with the issues of "new:bad.txt" and
    // "old:bad.txt" among `total` items, and one summary that counts the new
    // file.
    void expectOneListOfTheNewAndTheOldIssue(int total)
    {
        // Each of these checks counts or orders what the recorder holds, so callers clear the
        // recorder before the run they check.
        const auto results = m_recorder.results();
        ASSERT_EQ(results.size(), 1U);
        ASSERT_EQ(results[0].issues.size(), 2U);
        // The list is expected in path order, so "new:bad.txt" comes before "old:bad.txt" even
        // though it was written later.
        EXPECT_EQ(results[0].issues[0].relativePath, "new:bad.txt");
        EXPECT_EQ(results[0].issues[1].relativePath, "old:bad.txt");
        EXPECT_EQ(results[0].totalIndexed, total);
        EXPECT_EQ(results[0].issueCount, 2);
        ASSERT_EQ(m_recorder.summaries().size(), 1U);
        EXPECT_EQ(m_recorder.summaries()[0].newFiles, 1);
        EXPECT_EQ(m_recorder.summaries()[0].totalFilesScanned, total);
    }

    // Relative paths of the rows under the tree's root, in the order fetchFiles returns them. The
    // tests expect them sorted by path, with each folder as a row of its own.
    std::vector<std::string> indexedRelativePaths()
    {
        std::vector<std::string> paths;
        for (const auto& row : m_database->fetchFiles(m_tree.path(), INT64_MAX, 0)) {
            paths.push_back(row.relativePath);
        }
        return paths;
    }

    // One status per scan_history row, in id order, so back() is the latest scan's ("completed" or
    // "cancelled").
    std::vector<std::string> scanStatuses()
    {
        return test::queryColumn(m_dbDir / "tessaline.db", "SELECT status FROM scan_history ORDER BY id");
    }

    // A small source tree: one clean file, one file whose name FAT refuses,
    // a folder with a file, and what the walk must leave out.
    void makeTypicalTree()
    {
        m_tree.writeFile("clean.txt");
        m_tree.writeFile("bad:name.txt");
        m_tree.writeFile("sub/ok.txt");
        // Hidden items are not indexed: of these seven writes, only clean.txt, bad:name.txt, sub
        // and sub/ok.txt become rows.
        m_tree.writeFile(".hidden");
        // The contents of a package folder are left out as well.
        m_tree.writeFile("Pkg.app/Contents/inner.txt");
        // Left out by the "/^build$/" exclude set in SetUp.
        m_tree.writeFile("build/out.o");
        // Left out by the "*.tmp" exclude.
        m_tree.writeFile("scratch.tmp");
    }

    // The tree and the index live in separate temporary folders, so the index file is never walked
    // as a source item.
    TempDir m_tree;
    TempDir m_dbDir;
    Recorder m_recorder;
    std::shared_ptr<FileIndexDatabase> m_database;
    std::unique_ptr<ScanEngine> m_engine;
};

// A first scan of a fresh index: every item is new and is analysed during the scan, so no
// re-analysis follows it.
TEST_F(ScanEngineTest, FirstScanCountsIndexesAndReportsIssues)
{
    makeTypicalTree();
    LogWatcher log;
    // runInitialScan takes the root and destination itself, so configure() is not called first
    // here.
    job([&] { m_engine->runInitialScan(m_tree.path(), destination()); });
    m_database->waitForPendingWrites();

    // The four items include the folder "sub", which is also reported separately as "(1 dirs)".
    EXPECT_TRUE(log.contains("Enumeration complete: 4 files (1 dirs) (4 new, 0 changed, 0 unchanged) in "));
    EXPECT_TRUE(log.contains("workers=2]"));
    EXPECT_TRUE(log.contains("Scan complete (Manual): 4 files, 4 new, 0 changed, 1 issues in "));
    // Every item was analysed fresh, so the re-analysis that a scan may trigger is skipped; the
    // next check confirms it never started.
    EXPECT_TRUE(log.contains("MonitorCoordinator: All 4 files analyzed fresh, skipping redundant reanalysis"));
    EXPECT_FALSE(log.contains("reanalyzeAllFiles() entered"));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Scan complete, ready for user review"));
    EXPECT_TRUE(log.waitFor("MonitorCoordinator: Background DB persistence completed in "));

    const auto results = m_recorder.results();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].totalIndexed, 4);
    EXPECT_EQ(results[0].issueCount, 1);
    ASSERT_EQ(results[0].issues.size(), 1U);
    const IndexedFile& issue = results[0].issues[0];
    // Ids are handed out from 1 in the analysis order.
    EXPECT_EQ(issue.id, 1);
    EXPECT_EQ(issue.relativePath, "bad:name.txt");
    EXPECT_EQ(issue.path, m_tree / "bad:name.txt");
    EXPECT_EQ(issue.issueTypes, "characterTransformed");
    EXPECT_EQ(issue.proposedRename, "bad_name.txt");
    EXPECT_TRUE(issue.needsRename);
    EXPECT_EQ(issue.scanRoot, m_tree.path());

    const auto summaries = m_recorder.summaries();
    ASSERT_EQ(summaries.size(), 1U);
    EXPECT_EQ(summaries[0].totalFilesScanned, 4);
    EXPECT_EQ(summaries[0].newFiles, 4);
    EXPECT_EQ(summaries[0].deletedFiles, 0);
    EXPECT_EQ(summaries[0].filesWithIssues, 1);
    EXPECT_EQ(summaries[0].trigger, ScanTrigger::manual);
    // The summary's time is the same instant that was stored as the new item's first-seen time.
    EXPECT_EQ(summaries[0].timestamp, issue.firstSeen);

    const auto statuses = m_recorder.statuses();
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), MonitoringStatus::monitoring());
    EXPECT_EQ(statuses.back(), MonitoringStatus::monitoring());

    EXPECT_EQ(indexedRelativePaths(), (std::vector<std::string> {"bad:name.txt", "clean.txt", "sub", "sub/ok.txt"}));
    EXPECT_EQ(m_database->issueCount(m_tree.path()), 1);
    const auto record = m_database->lastCompletedScan(m_tree.path());
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->status, "completed");
    EXPECT_EQ(record->trigger, "Manual");
    EXPECT_EQ(record->totalFiles, 4);
    EXPECT_EQ(record->newFiles, 4);
    EXPECT_EQ(record->issuesFound, 1);
    EXPECT_TRUE(m_engine->lastTooDeepPaths().empty());
}

// The same tree scanned twice: the second walk finds nothing new, so the engine re-analyses the
// four stored rows under the current settings.
TEST_F(ScanEngineTest, SecondScanOfUnchangedTreeFindsEverythingUnchangedThenReanalyses)
{
    makeTypicalTree();
    job([&] { m_engine->runInitialScan(m_tree.path(), destination()); });
    m_database->waitForPendingWrites();
    m_recorder.clear();

    LogWatcher log;
    job([&] { m_engine->runInitialScan(m_tree.path(), destination()); });
    m_database->waitForPendingWrites();

    // All four items match their rows, and nothing is stale because nothing was removed.
    EXPECT_TRUE(log.contains("Enumeration complete: 4 files (1 dirs) (0 new, 0 changed, 4 unchanged) in "));
    EXPECT_FALSE(log.contains("stale paths"));
    EXPECT_TRUE(log.contains("MonitorCoordinator: 4 unchanged files need reanalysis for current settings"));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Re-analyzing 4 files [dbRead="));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Re-analysis complete. 1 issues found in "));

    // The scan itself analysed nothing, and keeps its empty list back: the
    // re-analysis publishes the one whole list, with the issue.
    const auto results = m_recorder.results();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].totalIndexed, 4);
    ASSERT_EQ(results[0].issues.size(), 1U);
    EXPECT_EQ(results[0].issues[0].relativePath, "bad:name.txt");
    EXPECT_EQ(results[0].issues[0].id, 1);
    // The summary still comes from the scan, which found no new item, while the list comes from
    // the re-analysis.
    EXPECT_EQ(m_recorder.summaries().at(0).newFiles, 0);
    EXPECT_EQ(m_recorder.summaries().at(0).totalFilesScanned, 4);

    // The re-analysis publishes analysing progress only, then monitoring.
    const auto progress = m_recorder.progress();
    ASSERT_GE(progress.size(), 3U);
    EXPECT_EQ(progress.back().filesAnalyzed, 4);
    EXPECT_EQ(progress.back().currentPhase, ScanPhase::analyzing);
    EXPECT_EQ(m_recorder.statuses().back(), MonitoringStatus::monitoring());
    EXPECT_EQ(scanStatuses(), (std::vector<std::string> {"completed", "completed"}));
}

// A rename is seen as one new item plus one vanished row, not as a change of the old row.
TEST_F(ScanEngineTest, MovedItemCountsOnceAsNewAndItsOldRowGoes)
{
    makeTypicalTree();
    configure();
    scan();
    ASSERT_EQ(std::rename((m_tree / "sub/ok.txt").c_str(), (m_tree / "sub/moved.txt").c_str()), 0);

    LogWatcher log;
    const auto counts = scan();
    // Read as total, new, changed and unchanged, the order the log lines use: four items walked
    // (bad:name.txt, clean.txt, sub, sub/moved.txt), one new, none changed, three unchanged.
    EXPECT_EQ(counts, (ScanEngine::Counts {4, 1, 0, 3}));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Removed 1 stale paths from DB"));
    EXPECT_EQ(m_recorder.summaries().back().deletedFiles, 1);
    EXPECT_EQ(indexedRelativePaths(), (std::vector<std::string> {"bad:name.txt", "clean.txt", "sub", "sub/moved.txt"}));
}

// 1234 new files, so the comparison publishes progress after 500, after 1000 and at the end with
// 1234, then the analysis follows.
TEST_F(ScanEngineTest, ProgressFollowsComparisonBatchesOf500)
{
    for (int i = 0; i < 1234; ++i) {
        char name[32];
        // Zero-padded names, so path order and creation order agree; "f%04d.txt" fits easily in 32
        // bytes.
        std::snprintf(name, sizeof name, "f%04d.txt", i);
        m_tree.writeFile(name);
    }
    configure();
    const auto counts = scan();
    EXPECT_EQ(counts, (ScanEngine::Counts {1234, 1234, 0, 0}));

    const auto progress = m_recorder.progress();
    // Seven entries: the start, three comparison batches, the switch to analysing, then the
    // analysis starting again from zero and ending at 1234 analysed.
    ASSERT_EQ(progress.size(), 7U);
    struct Row {
        int enumerated, analyzed, fresh;
        ScanPhase phase;
    };
    const std::vector<Row> expected {
        {0, 0, 0, ScanPhase::enumerating},
        {500, 0, 500, ScanPhase::enumerating},
        {1000, 0, 1000, ScanPhase::enumerating},
        {1234, 0, 1234, ScanPhase::enumerating},
        {1234, 0, 1234, ScanPhase::analyzing},
        {0, 0, 0, ScanPhase::analyzing},
        {0, 1234, 0, ScanPhase::analyzing},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(progress[i].filesEnumerated, expected[i].enumerated) << i;
        EXPECT_EQ(progress[i].filesAnalyzed, expected[i].analyzed) << i;
        EXPECT_EQ(progress[i].newFiles, expected[i].fresh) << i;
        EXPECT_EQ(progress[i].changedFiles, 0) << i;
        EXPECT_EQ(progress[i].currentPhase, expected[i].phase) << i;
        EXPECT_EQ(progress[i].trigger, ScanTrigger::manual);
        // Every progress entry of one scan carries the same start time.
        EXPECT_EQ(progress[i].startTime, progress[0].startTime);
    }
}

// A stop requested from the walk itself, before anything is compared, leaves the index empty and
// records the scan as cancelled.
TEST_F(ScanEngineTest, CancellationDuringTheWalkEndsTheScanAndRecordsIt)
{
    for (int i = 0; i < 6; ++i) {
        m_tree.writeFile("d" + std::to_string(i) + "/sub/file.txt");
    }
    int folders = 0;
    // With one worker the observer is called once per folder in turn, so the stop comes at the
    // third folder listed.
    m_engine = makeEngine({}, 1);
    m_engine->setWalkObserver([&] {
        if (++folders == 3) {
            m_engine->stopAnalysis();
        }
    });
    LogWatcher log;
    job([&] { m_engine->runInitialScan(m_tree.path(), destination()); });
    m_database->waitForPendingWrites();

    EXPECT_TRUE(log.contains("MonitorCoordinator: stopAnalysis() — cancellation requested"));
    // The walk counts nothing before the stop, so the cancellation is logged at 0 files.
    EXPECT_TRUE(log.contains("MonitorCoordinator: Enumeration cancelled at 0 files"));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Scan cancelled during enumeration"));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Scan cancelled, not proceeding to reanalysis"));
    EXPECT_FALSE(log.contains("Enumeration complete"));
    EXPECT_FALSE(log.contains("ready for user review"));
    // A stop during the walk publishes neither a list nor a summary, but the status still returns
    // to monitoring.
    EXPECT_TRUE(m_recorder.results().empty());
    EXPECT_TRUE(m_recorder.summaries().empty());
    EXPECT_EQ(m_recorder.statuses().back(), MonitoringStatus::monitoring());
    EXPECT_FALSE(m_engine->isScanning());
    EXPECT_EQ(scanStatuses(), (std::vector<std::string> {"cancelled"}));
    EXPECT_TRUE(indexedRelativePaths().empty());
}

// After a scan under FAT rules, a re-analysis under ext4/Linux rules clears both colon issues from
// the published list and from every stored row.
TEST_F(ScanEngineTest, ReanalysisAfterSettingsChangeClearsEveryIssue)
{
    makeTypicalTree();
    m_tree.writeFile("sub/also:bad.txt");
    configure();
    // scanNow runs the scan and then a re-analysis of every row.
    job([&] { m_engine->scanNow(); });  // scan, then re-analysis of every row
    m_database->waitForPendingWrites();
    auto results = m_recorder.results();
    ASSERT_EQ(results.size(), 1U);  // the re-analysis', in place of the scan's
    // The re-analysis that follows at once sees the rows the scan queued.
    EXPECT_EQ(results[0].totalIndexed, 5);
    EXPECT_EQ(results[0].issueCount, 2);
    ASSERT_EQ(m_database->issueCount(m_tree.path()), 2);

    TransformationSettings lenient = TransformationSettings::make(FilesystemPreset::ext4, true, {OSPreset::linux});
    job([&] { m_engine->updateSettings(lenient); });
    // Changing the settings drops the engine's cached active settings.
    EXPECT_FALSE(m_engine->cachedActiveSettings().has_value());
    m_recorder.clear();
    LogWatcher log;
    job([&] { m_engine->requestReanalysis(); });
    m_database->waitForPendingWrites();

    results = m_recorder.results();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_TRUE(results[0].issues.empty());
    EXPECT_EQ(results[0].issueCount, 0);
    EXPECT_EQ(results[0].totalIndexed, 5);
    // A re-analysis on its own publishes a list but no summary.
    EXPECT_TRUE(m_recorder.summaries().empty());
    // The re-analysis writes in the background, so the test waits for its log line before reading
    // the rows.
    EXPECT_TRUE(log.waitFor("MonitorCoordinator: Background reanalysis DB write completed in "));
    EXPECT_EQ(m_database->issueCount(m_tree.path()), 0);
    EXPECT_EQ(m_database->totalCount(m_tree.path()), 5);
    for (const auto& row : m_database->fetchFiles(m_tree.path(), INT64_MAX, 0)) {
        EXPECT_FALSE(row.hasIssues) << row.relativePath;
        EXPECT_FALSE(row.issueTypes.has_value());
        EXPECT_FALSE(row.proposedRename.has_value());
    }
}

// A stop just before the analysis of a re-analysis: nothing is published, and the index keeps the
// issue that ext4 rules would have cleared.
TEST_F(ScanEngineTest, CancellingTheReanalysisPublishesAndWritesNothing)
{
    makeTypicalTree();
    configure();
    scan();
    ASSERT_EQ(m_database->issueCount(m_tree.path()), 1);

    // Under these settings the file has no issue: a re-analysis that wrote
    // anything would clear it from the index.
    ScanEngine::Listener listener = m_recorder.listener();
    int scanningStatuses = 0;
    // Wraps the recorder's status callback so that every status is still recorded before the stop
    // is triggered.
    listener.status = [&, record = listener.status](const MonitoringStatus& status, ScanEngine::Generation generation) {
        record(status, generation);
        // The callback reads m_engine when it is called, so the stop reaches the engine built two
        // lines below, not the one it replaces.
        if (status.isScanning() && ++scanningStatuses == 2) {  // just before the analysis
            m_engine->stopAnalysis();
        }
    };
    // This engine is built under lenient settings, so any write by the re-analysis would be
    // visible as an issue count of 0.
    m_engine = std::make_unique<ScanEngine>(m_database, TransformationSettings::make(FilesystemPreset::ext4, true, {OSPreset::linux}),
        std::vector<std::string> {}, 2, listener);
    configure();
    m_recorder.clear();
    LogWatcher log;
    job([&] { m_engine->requestReanalysis(); });
    m_database->waitForPendingWrites();

    EXPECT_TRUE(log.contains("MonitorCoordinator: Reanalysis cancelled after analyze ("));
    EXPECT_FALSE(log.contains("Re-analysis complete"));
    EXPECT_TRUE(m_recorder.results().empty());
    EXPECT_EQ(m_recorder.statuses().back(), MonitoringStatus::monitoring());
    EXPECT_FALSE(m_engine->isScanning());
    EXPECT_TRUE(m_engine->lastTooDeepPaths().empty());
    // Still 1: the row written by the FAT scan was not rewritten.
    EXPECT_EQ(m_database->issueCount(m_tree.path()), 1);
}

// "Scan now" whose walk could not list a folder (so it has not analysed its
// items before the comparison) stopped after its comparison, while its
// re-analysis waits to start, or during the analysis of every item: the
// scan's new item is still analysed, indexed and listed, its scan recorded
// as completed with its summary, as the scan alone does; only the
// re-analysis of the unchanged items is left out. The list is published
// once, with every item's issue.
TEST_F(ScanEngineTest, AStoppedScanNowStillIndexesAndListsItsNewItems)
{
    // Three stop points for one scanNow; in each one the scan's own new item must still end up
    // analysed, indexed and listed.
    struct Case {
        const char* name;
        // The first two cases rely on this count; the case with afterComparison set stops on the
        // first compared status instead, and its count of 0 is never matched.
        int stopAtStatus;  // the n-th status of the phase analyzing with no item counted enumerated
        bool afterComparison;
        const char* logged;
    };
    for (const Case& c : {Case {"after the scan's comparison", 0, true, "MonitorCoordinator: Scan cancelled, not proceeding to reanalysis"},
             Case {"as the re-analysis starts", 1, false, "MonitorCoordinator: Reanalysis cancelled before DB read"},
             Case {"during the analysis of every item", 2, false, "MonitorCoordinator: Reanalysis cancelled after analyze ("}}) {
        SCOPED_TRACE(c.name);
        m_tree.writeFile("old:bad.txt");
        m_tree.writeFile("clean.txt");
        // An empty folder that the opener below refuses, so the walk cannot list every folder and
        // does not analyse its items before the comparison.
        std::filesystem::create_directories(m_tree / "locked");
        configure();
        scan();
        // The one new item, written after the scan so that scanNow finds it as new.
        m_tree.writeFile("new:bad.txt");
        ScanEngine::Listener listener = m_recorder.listener();
        int reanalysisStatuses = 0;
        listener.status = [&, record = listener.status](const MonitoringStatus& status, ScanEngine::Generation generation) {
            record(status, generation);
            const bool analyzing = status.isScanning() && status.progress().currentPhase == ScanPhase::analyzing;
            const bool compared = analyzing && status.progress().filesEnumerated > 0;
            // Analysing statuses with nothing enumerated and nothing analysed are counted as
            // statuses of the re-analysis, as opposed to the scan's compared status, where
            // filesEnumerated is above 0.
            if (analyzing && status.progress().filesEnumerated == 0 && status.progress().filesAnalyzed == 0) {
                ++reanalysisStatuses;
            }
            // In the first case the stop comes on the scan's compared status; in the others it
            // comes on the n-th re-analysis status.
            if ((c.afterComparison && compared) || (!c.afterComparison && analyzing && reanalysisStatuses == c.stopAtStatus)) {
                m_engine->stopAnalysis();
            }
        };
        m_engine = std::make_unique<ScanEngine>(m_database, fatSettings(), std::vector<std::string> {}, 2, listener);
        m_engine->setDirectoryOpener([](int rootFd, const std::string& relative, const std::string& absolute) {
            // A negative errno from the opener makes the walk treat the folder as one it cannot
            // list.
            return relative == "locked" ? -EACCES : DirectoryWalker::openDirectoryDefault(rootFd, relative, absolute);
        });
        configure();
        m_recorder.clear();
        LogWatcher log;
        job([&] { m_engine->scanNow(); });
        m_database->waitForPendingWrites();

        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(log.contains("analyzed and listed before the comparison"));
        EXPECT_FALSE(log.contains("Re-analysis complete"));
        EXPECT_TRUE(log.contains("the scan's 1 new and changed files are analyzed on their own"));
        // Four items: clean.txt, locked, new:bad.txt and old:bad.txt.
        expectOneListOfTheNewAndTheOldIssue(4);
        EXPECT_EQ(m_recorder.statuses().back(), MonitoringStatus::monitoring());
        EXPECT_TRUE(m_engine->lastTooDeepPaths().empty());
        EXPECT_EQ(indexedRelativePaths(), (std::vector<std::string> {"clean.txt", "locked", "new:bad.txt", "old:bad.txt"}));
        EXPECT_EQ(m_database->issueCount(m_tree.path()), 2);
        // The scan is recorded as completed even though a stop was requested.
        EXPECT_EQ(scanStatuses().back(), "completed");

        // Indexed: a later scan finds nothing new.
        m_engine = makeEngine({});
        configure();
        m_recorder.clear();
        job([&] { m_engine->scanNow(); });
        m_database->waitForPendingWrites();
        ASSERT_EQ(m_recorder.summaries().size(), 1U);
        EXPECT_EQ(m_recorder.summaries()[0].newFiles, 0);
        // The later scan finds nothing new, which shows that the stopped run wrote the new item.
        EXPECT_EQ(m_recorder.summaries()[0].filesWithIssues, 2);

        // The same start again for the next case.
        std::filesystem::remove(m_tree / "new:bad.txt");
        // A scan without the removed file brings the index back to the starting rows, so the next
        // case starts from the same state.
        scan();
    }
}

// "Scan now" re-analyses the items its scan matched when the index holds
// exactly those; whatever the scan found, its re-analysis publishes what a
// re-analysis read from the index publishes, and the index ends the same.
TEST_F(ScanEngineTest, ScanNowPublishesWhatAReanalysisFromTheIndexPublishes)
{
    // Each case changes the tree or the walk between a first scan and scanNow; whatever the
    // change, a plain re-analysis afterwards must publish the same list and leave the same stored
    // analysis as scanNow did.
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const std::vector<Case> cases {
        {"nothing changed", [] {}},
        {"folder that cannot be listed",
            [this] {
                m_engine->setDirectoryOpener([](int rootFd, const std::string& relative, const std::string& absolute) {
                    return relative == "sub" ? -EACCES : DirectoryWalker::openDirectoryDefault(rootFd, relative, absolute);
                });
            }},
        {"file removed", [this] { std::filesystem::remove(m_tree / "clean.txt"); }},
        {"file added", [this] { m_tree.writeFile("new?.txt"); }},
        // One name in two spellings, which a read of the index lists in
        // another order than the walk: the same one keeps its name.
        {"canonically equal names added",
            [this] {
                m_tree.writeFile("sub/cafe\xCC\x81.txt");
                m_tree.writeFile("sub/caf\xC3\xA9.txt");
            }},
    };
    // Without times and ids, which differ from run to run.
    const auto published = [&] {
        // Ids and times are zeroed, so only paths, issues and the total are compared.
        auto issues = m_recorder.results().back().issues;
        for (auto& issue : issues) {
            issue.id = 0;
            issue.firstSeen = {};
            issue.lastScanned = {};
        }
        return std::pair {issues, m_recorder.results().back().totalIndexed};
    };
    // One line per row: path, issue flag, issue types and proposed name, with NULLs shown as empty
    // text.
    const auto storedAnalysis = [&] {
        return test::queryColumn(m_dbDir / "tessaline.db",
            "SELECT path || '|' || has_issues || '|' || ifnull(issue_types, '') || '|' || ifnull(proposed_rename, '')"
            " FROM file_index ORDER BY path");
    };
    // A manual clock, moved on one minute before each run, gives every run its own last-scanned
    // time.
    ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(480000)));
    m_database->setClock(clock.function());
    // Counts the rows whose last-scanned time is no later than the given time, that is, the rows
    // that scanNow did not touch.
    const auto rowsScannedBefore = [&](const std::string& time) {
        return test::queryColumn(m_dbDir / "tessaline.db", "SELECT COUNT(*) FROM file_index WHERE last_scanned <= " + time);
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        clock.advance(std::chrono::minutes(1));
        // Undoes the refusing opener of an earlier case before the tree is rebuilt.
        m_engine->setDirectoryOpener(DirectoryWalker::openDirectoryDefault);
        std::filesystem::remove_all(m_tree.path());
        std::filesystem::create_directories(m_tree.path());
        makeTypicalTree();
        m_tree.writeFile("sub/x:y.txt");
        // Under FAT both ':' and '?' are fixed, and the two proposals collide, so the list holds a
        // collision.
        m_tree.writeFile("sub/x?y.txt");  // collides with x:y.txt once both are fixed
        job([&] { m_engine->runInitialScan(m_tree.path(), destination()); });
        m_database->waitForPendingWrites();

        const std::string firstScanTime
            = test::queryColumn(m_dbDir / "tessaline.db", "SELECT MAX(last_scanned) FROM file_index").at(0);
        testCase.change();
        clock.advance(std::chrono::minutes(1));
        job([&] { m_engine->scanNow(); });
        m_database->waitForPendingWrites();
        const auto afterScanNow = published();
        // Every row the walk saw was touched, and the scan is recorded as done.
        const bool everyRowSeen = std::string(testCase.name) != "folder that cannot be listed";
        // When "sub" cannot be listed, its three files (ok.txt, x:y.txt, x?y.txt) keep their
        // first-scan time; "sub" itself is still seen in its parent's listing.
        EXPECT_EQ(rowsScannedBefore(firstScanTime), (std::vector<std::string> {everyRowSeen ? "0" : "3"}));
        EXPECT_EQ(scanStatuses().back(), "completed");
        const auto storedAfterScanNow = storedAnalysis();
        EXPECT_FALSE(afterScanNow.first.empty());

        job([&] { m_engine->requestReanalysis(); });
        m_database->waitForPendingWrites();
        EXPECT_EQ(published(), afterScanNow);
        EXPECT_EQ(storedAnalysis(), storedAfterScanNow);
    }
}

// "Scan now" whose walk listed every folder analyses the walked items and
// publishes their list before it compares them with the index. A stop
// before that list ends the scan with the index as it was; once the list
// stands, what is left is the write, which a stop no longer holds back.
TEST_F(ScanEngineTest, ScanNowListsTheWalkedItemsBeforeTheComparison)
{
    struct Case {
        const char* name;
        bool stopDuringTheWalksAnalysis;
        bool stopAfterTheComparison;
    };
    for (const Case& c : {Case {"no stop", false, false}, Case {"stop during the walk's analysis", true, false},
             Case {"stop after the comparison", false, true}}) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree and a fresh engine, with a first scan of two files.
        std::filesystem::remove_all(m_tree.path());
        std::filesystem::create_directories(m_tree.path());
        m_tree.writeFile("old:bad.txt");
        m_tree.writeFile("clean.txt");
        m_engine = makeEngine({});
        configure();
        scan();
        m_tree.writeFile("new:bad.txt");
        ScanEngine::Listener listener = m_recorder.listener();
        std::vector<std::string> events;
        listener.status = [&, record = listener.status](const MonitoringStatus& status, ScanEngine::Generation generation) {
            record(status, generation);
            if (!status.isScanning()) {
                return;
            }
            const ScanProgress& progress = status.progress();
            const bool analyzing = progress.currentPhase == ScanPhase::analyzing;
            // The first analysing status with no counts and no events yet is the analysis of the
            // walked items.
            if (analyzing && progress.filesEnumerated == 0 && progress.filesAnalyzed == 0 && events.empty()) {
                events.push_back("walk's analysis");
                if (c.stopDuringTheWalksAnalysis) {
                    m_engine->stopAnalysis();
                }
            } else if (analyzing && progress.newFiles == 1) {
                events.push_back("compared");
                if (c.stopAfterTheComparison) {
                    m_engine->stopAnalysis();
                }
            }
        };
        // Wraps the results callback to log each published list in the events, then passes it on
        // to the recorder.
        listener.results = [&, record = listener.results](std::vector<IndexedFile> issues, int total, int count,
                               ScanEngine::Generation generation) {
            events.push_back("list");
            record(std::move(issues), total, count, generation);
        };
        m_engine = std::make_unique<ScanEngine>(m_database, fatSettings(), std::vector<std::string> {}, 2, listener);
        configure();
        m_recorder.clear();
        LogWatcher log;
        job([&] { m_engine->scanNow(); });
        m_database->waitForPendingWrites();

        if (c.stopDuringTheWalksAnalysis) {
            // A stop before the list ends everything: nothing is published, the index keeps the
            // two old rows, and the scan is recorded as cancelled.
            EXPECT_EQ(events, (std::vector<std::string> {"walk's analysis"}));
            EXPECT_TRUE(m_recorder.results().empty());
            EXPECT_TRUE(m_recorder.summaries().empty());
            EXPECT_EQ(indexedRelativePaths(), (std::vector<std::string> {"clean.txt", "old:bad.txt"}));
            EXPECT_EQ(scanStatuses().back(), "cancelled");
            EXPECT_EQ(m_recorder.statuses().back(), MonitoringStatus::monitoring());
            continue;
        }
        // Otherwise the list stands before the comparison; a stop after the comparison still lets
        // the write happen.
        EXPECT_EQ(events, (std::vector<std::string> {"walk's analysis", "list", "compared"}));
        // One analysis in all: the re-analysis that completes takes the place of a second one.
        EXPECT_EQ(log.count("Analyzer: Starting analysis of "), 1U);
        EXPECT_TRUE(log.contains("Re-analysis complete"));
        // Three items: clean.txt, new:bad.txt and old:bad.txt.
        expectOneListOfTheNewAndTheOldIssue(3);
        EXPECT_EQ(m_recorder.summaries()[0].filesWithIssues, 2);
        EXPECT_EQ(indexedRelativePaths(), (std::vector<std::string> {"clean.txt", "new:bad.txt", "old:bad.txt"}));
        EXPECT_EQ(m_database->issueCount(m_tree.path()), 2);
        EXPECT_EQ(scanStatuses().back(), "completed");
        EXPECT_EQ(m_recorder.statuses().back(), MonitoringStatus::monitoring());
        EXPECT_FALSE(m_engine->isScanning());
    }
}

// A scan that a re-analysis follows leaves its new items to it: each item of
// the folder is analysed once, in one analysis of every item, whatever the
// index held, and a new name that collides with an indexed one is found.
TEST_F(ScanEngineTest, ScanNowAnalysesEachItemOnce)
{
    // When scanNow leaves its new items to the following re-analysis, the analyser starts exactly
    // once, on all seven items.
    struct Case {
        const char* name;
        bool indexedBefore;
        // Only set in the third case, which also has indexedBefore set, so the rows of "sub" exist
        // to be kept.
        bool subUnlisted;  // its rows are kept and analysed with the rest
    };
    for (const Case& c : {Case {"empty index", false, false}, Case {"indexed before", true, false},
             Case {"indexed before, a folder that cannot be listed", true, true}}) {
        SCOPED_TRACE(c.name);
        m_engine = makeEngine({});
        std::filesystem::remove_all(m_tree.path());
        std::filesystem::create_directories(m_tree.path());
        m_tree.writeFile("clean.txt");
        m_tree.writeFile("sub/c:d.txt");
        m_tree.writeFile("sub/kept.txt");
        m_tree.writeFile("other/a:b.txt");
        configure();
        // Clears the rows a previous case left, so each case begins from an empty index.
        m_database->execute("DELETE FROM file_index");
        if (c.indexedBefore) {
            scan();
        }
        if (c.subUnlisted) {
            m_engine->setDirectoryOpener([](int rootFd, const std::string& relative, const std::string& absolute) {
                return relative == "sub" ? -EACCES : DirectoryWalker::openDirectoryDefault(rootFd, relative, absolute);
            });
        }
        // Seven items in all: clean.txt, sub, sub/c:d.txt, sub/kept.txt, other, other/a:b.txt and
        // other/a?b.txt.
        m_tree.writeFile("other/a?b.txt");  // new; collides with a:b.txt once both are fixed
        m_recorder.clear();
        LogWatcher log;
        job([&] { m_engine->scanNow(); });
        m_database->waitForPendingWrites();

        EXPECT_EQ(log.count("Analyzer: Starting analysis of "), 1U);
        // Even with "sub" unlisted, its kept rows join the single analysis, so the count stays at
        // 7.
        EXPECT_TRUE(log.contains("Analyzer: Starting analysis of 7 items"));
        EXPECT_EQ(m_database->totalCount(m_tree.path()), 7);
        const auto results = m_recorder.results();
        ASSERT_EQ(results.size(), 1U);
        EXPECT_EQ(results[0].totalIndexed, 7);
        std::map<std::string, std::string> issues;
        for (const auto& issue : results[0].issues) {
            issues[issue.relativePath] = issue.issueTypes.value_or("");
        }
        // The three issues are sub/c:d.txt and the two names under "other".
        EXPECT_EQ(issues.size(), 3U);
        EXPECT_EQ(issues["sub/c:d.txt"], "characterTransformed");
        // Comparing the two bools with NE means exactly one of the colliding pair carries a
        // collision; which one depends on the order of the analysis.
        EXPECT_NE(issues["other/a:b.txt"].find("collision") == std::string::npos,
            issues["other/a?b.txt"].find("collision") == std::string::npos)
            << issues["other/a:b.txt"] << " / " << issues["other/a?b.txt"];
        ASSERT_EQ(m_recorder.summaries().size(), 1U);
        // Only other/a?b.txt is new when the tree was scanned before; on an empty index all seven
        // items are new.
        EXPECT_EQ(m_recorder.summaries()[0].newFiles, c.indexedBefore ? 1 : 7);
        EXPECT_EQ(m_recorder.summaries()[0].filesWithIssues, 3);
        EXPECT_EQ(scanStatuses().back(), "completed");
        EXPECT_EQ(m_database->issueCount(m_tree.path()), 3);
    }
}

// Rows under a folder that cannot be listed stay as they were and are not counted as deleted.
TEST_F(ScanEngineTest, FolderThatCannotBeListedKeepsItsRows)
{
    makeTypicalTree();
    // Adds a nested folder, giving six rows: bad:name.txt, clean.txt, sub, sub/inner,
    // sub/inner/deep.txt and sub/ok.txt.
    m_tree.writeFile("sub/inner/deep.txt");
    configure();
    scan();
    ASSERT_EQ(indexedRelativePaths().size(), 6U);

    // Running as root, permissions cannot make a folder unreadable: the walk's
    // opener refuses it instead.
    m_engine->setDirectoryOpener([](int rootFd, const std::string& relative, const std::string& absolute) {
        if (relative == "sub") {
            return -EACCES;
        }
        return DirectoryWalker::openDirectoryDefault(rootFd, relative, absolute);
    });
    LogWatcher log;
    const auto counts = scan();
    // The walk sees clean.txt, bad:name.txt and sub, all unchanged; nothing below "sub" is walked.
    EXPECT_EQ(counts, (ScanEngine::Counts {3, 0, 0, 3}));
    EXPECT_TRUE(log.contains("⚠️ MonitorCoordinator: Cannot list folder " + (m_tree / "sub") + ": Permission denied"));
    EXPECT_FALSE(log.contains("stale paths"));
    EXPECT_EQ(m_recorder.summaries().back().deletedFiles, 0);
    EXPECT_EQ(indexedRelativePaths(),
        (std::vector<std::string> {"bad:name.txt", "clean.txt", "sub", "sub/inner", "sub/inner/deep.txt", "sub/ok.txt"}));
}

// A folder removed while the scan walks (after its parent was listed) is
// gone: its rows go with it, and nothing is said to be unreadable.
TEST_F(ScanEngineTest, FolderGoneDuringTheWalkLosesItsRows)
{
    makeTypicalTree();
    m_tree.writeFile("sub/inner/deep.txt");
    configure();
    scan();
    ASSERT_EQ(indexedRelativePaths().size(), 6U);

    // Removes "sub" and then opens it the normal way, so that open fails on a folder that no
    // longer exists instead of being refused.
    m_engine->setDirectoryOpener([](int rootFd, const std::string& relative, const std::string& absolute) {
        if (relative == "sub") {
            std::filesystem::remove_all(absolute);
        }
        return DirectoryWalker::openDirectoryDefault(rootFd, relative, absolute);
    });
    LogWatcher log;
    scan();
    EXPECT_FALSE(log.contains("Cannot list folder"));
    // Unlike a refused folder, a vanished one loses its own row and every row below it.
    EXPECT_EQ(indexedRelativePaths(), (std::vector<std::string> {"bad:name.txt", "clean.txt"}));
}

// Whatever a walker worker throws ends that scan like an unlisted source
// folder: nothing is taken as deleted, and the next scan runs normally.
TEST_F(ScanEngineTest, WalkerWorkerThatThrowsEndsTheScanAndTheNextScanRuns)
{
    // A throw from a walker worker stops the walk; the scan is treated as one whose source could
    // not be listed, and every row is kept.
    makeTypicalTree();
    configure();
    scan();
    ASSERT_EQ(indexedRelativePaths().size(), 4U);

    // Atomic because the opener runs on walker worker threads while the test thread changes the
    // flag.
    std::atomic<bool> armed {true};
    m_engine->setDirectoryOpener([&](int rootFd, const std::string& relative, const std::string& absolute) {
        if (armed && relative == "sub") {
            throw std::runtime_error("injected walker failure");
        }
        return DirectoryWalker::openDirectoryDefault(rootFd, relative, absolute);
    });
    LogWatcher log;
    scan();
    EXPECT_TRUE(log.contains("❌ DirectoryWalker: a worker failed, walk stopped: injected walker failure"));
    EXPECT_TRUE(log.contains("⚠️ MonitorCoordinator: Cannot list source folder " + m_tree.path()));
    EXPECT_FALSE(m_engine->isScanning());
    EXPECT_EQ(indexedRelativePaths().size(), 4U);

    // Disarmed: the next scan walks normally and adds later.txt as a fifth row.
    armed = false;
    m_tree.writeFile("later.txt");
    scan();
    EXPECT_EQ(indexedRelativePaths().size(), 5U);
}

// A rescan touches the rows it saw, keeps the rows under a folder it could
// not list as they were, removes the rows of vanished items and adds the new
// ones; the same when another connection writes to the index in the middle
// of the comparison, which makes the scan fall back from row ids to path keys.
TEST_F(ScanEngineTest, RescanTouchesSeenRowsKeepsUnlistedFoldersAndRemovesVanishedRows)
{
    // Runs the same rescan twice, the second time with an INSERT into scan_history from a second
    // connection while the comparison runs.
    for (const bool writeElsewhere : {false, true}) {
        SCOPED_TRACE(writeElsewhere ? "with a write from elsewhere" : "undisturbed");
        // A tree of its own on each pass, so each pass has its own scan_root within the one
        // database.
        TempDir tree;
        tree.writeFile("keep.txt");
        tree.writeFile("gone.txt");
        tree.writeFile("locked/inner.txt");
        tree.writeFile("dir/a.txt");
        const std::string dbPath = m_dbDir / "tessaline.db";
        bool armed = false;
        bool wrote = false;
        ScanEngine::Listener listener = m_recorder.listener();
        listener.status = [&, inner = listener.status](const MonitoringStatus& status, ScanEngine::Generation generation) {
            inner(status, generation);
            // Fires once, on the first scanning status with items enumerated, which in these tests
            // means the comparison has begun.
            if (armed && !wrote && status.isScanning() && status.progress().filesEnumerated > 0) {
                wrote = true;
                sqlite3* other = nullptr;
                ASSERT_EQ(sqlite3_open_v2(dbPath.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
                // The engine's connection may hold the database, so this one waits up to five
                // seconds for it instead of failing at once.
                sqlite3_busy_timeout(other, 5000);
                EXPECT_EQ(sqlite3_exec(other, "INSERT INTO scan_history (scan_root, start_time, trigger) VALUES ('/elsewhere', 0, 'Manual')",
                              nullptr, nullptr, nullptr),
                    SQLITE_OK);
                sqlite3_close_v2(other);
            }
        };
        ManualClock clock(std::chrono::system_clock::time_point(std::chrono::hours(480000)));
        m_database->setClock(clock.function());
        ScanEngine engine(m_database, fatSettings(), {}, 2, listener);
        const auto run = [&] {
            engine.runJobUnconditionally([&] { engine.requestScan(ScanTrigger::manual); });
            m_database->waitForPendingWrites();
        };
        engine.runJobUnconditionally([&] { engine.configure(tree.path(), destination()); });
        run();
        // Maps each row's relative path to the given column, for this pass's root only.
        const auto times = [&](const std::string& column) {
            std::map<std::string, std::string> out;
            const auto paths = test::queryColumn(dbPath, "SELECT relative_path FROM file_index WHERE scan_root = '" + tree.path() + "' ORDER BY id");
            const auto values = test::queryColumn(dbPath, "SELECT " + column + " FROM file_index WHERE scan_root = '" + tree.path() + "' ORDER BY id");
            for (std::size_t i = 0; i < paths.size(); ++i) {
                out[paths[i]] = values[i];
            }
            return out;
        };
        const auto firstScanned = times("last_scanned");
        // Six rows: keep.txt, gone.txt, locked, locked/inner.txt, dir and dir/a.txt.
        ASSERT_EQ(firstScanned.size(), 6U);

        clock.advance(std::chrono::minutes(1));
        ASSERT_EQ(std::remove((tree / "gone.txt").c_str()), 0);
        tree.writeFile("dir/new.txt");
        // "locked" itself is still seen when its parent is listed, but what lies below it is not
        // walked.
        engine.setDirectoryOpener([](int rootFd, const std::string& relative, const std::string& absolute) {
            return relative == "locked" ? -EACCES : DirectoryWalker::openDirectoryDefault(rootFd, relative, absolute);
        });
        LogWatcher log;
        armed = writeElsewhere;
        run();
        EXPECT_EQ(writeElsewhere, wrote);
        EXPECT_TRUE(log.contains("MonitorCoordinator: Removed 1 stale paths from DB"));
        EXPECT_EQ(m_recorder.summaries().back().deletedFiles, 1);

        const auto lastScanned = times("last_scanned");
        const auto firstSeen = times("first_seen");
        EXPECT_EQ(lastScanned.count("gone.txt"), 0U);
        EXPECT_EQ(lastScanned.at("locked/inner.txt"), firstScanned.at("locked/inner.txt"));
        const std::string rescanned = lastScanned.at("keep.txt");
        // The clock was moved on one minute, so seen rows carry the first time plus 60 seconds.
        EXPECT_DOUBLE_EQ(std::stod(rescanned), std::stod(firstScanned.at("keep.txt")) + 60);
        for (const std::string seen : {"keep.txt", "locked", "dir", "dir/a.txt", "dir/new.txt"}) {
            EXPECT_EQ(lastScanned.at(seen), rescanned) << seen;
        }
        // The new file's first-seen time is the rescan's time, while the older file keeps its own.
        EXPECT_EQ(firstSeen.at("dir/new.txt"), rescanned);
        EXPECT_EQ(firstSeen.at("dir/a.txt"), firstScanned.at("dir/a.txt"));
    }
}

// Every open fails, including the root's, so scanNow records a cancelled scan, skips the
// re-analysis and keeps all four rows.
TEST_F(ScanEngineTest, SourceThatCannotBeListedEndsTheScanLikeACancellation)
{
    makeTypicalTree();
    configure();
    scan();
    m_recorder.clear();
    m_engine->setDirectoryOpener([](int, const std::string&, const std::string&) { return -EIO; });
    LogWatcher log;
    job([&] { m_engine->scanNow(); });
    m_database->waitForPendingWrites();

    EXPECT_TRUE(log.contains("⚠️ MonitorCoordinator: Cannot list source folder " + m_tree.path()));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Scan cancelled, not proceeding to reanalysis"));
    EXPECT_FALSE(log.contains("reanalyzeAllFiles() entered"));
    EXPECT_TRUE(m_recorder.results().empty());
    EXPECT_EQ(m_recorder.statuses().back(), MonitoringStatus::monitoring());
    EXPECT_EQ(scanStatuses(), (std::vector<std::string> {"completed", "cancelled"}));
    EXPECT_EQ(indexedRelativePaths().size(), 4U);
}

// A name of bytes that are not UTF-8 is walked, stored and keyed by those raw bytes, and is
// reported with an encoding issue.
TEST_F(ScanEngineTest, NameThatIsNotUtf8IsFoundIndexedAndReported)
{
    const std::string name = "caf\xE9.txt";  // Latin-1 bytes
    m_tree.writeFile(name);
    m_tree.writeFile("plain.txt");
    configure();
    const auto counts = scan();
    EXPECT_EQ(counts.total, 2);
    const auto results = m_recorder.results();
    ASSERT_EQ(results.size(), 1U);
    ASSERT_EQ(results[0].issues.size(), 1U);
    const IndexedFile& issue = results[0].issues[0];
    EXPECT_EQ(issue.path, m_tree / name);
    EXPECT_EQ(issue.relativePath, name);
    EXPECT_NE(issue.issueTypes->find("encodingTransformed"), std::string::npos) << *issue.issueTypes;
    ASSERT_TRUE(issue.proposedRename.has_value());
    // The proposal is valid UTF-8 (the byte read as Windows-1252).
    EXPECT_EQ(issue.proposedRename->rfind("caf\xC3\xA9", 0), 0U) << *issue.proposedRename;

    EXPECT_EQ(indexedRelativePaths(), (std::vector<std::string> {name, "plain.txt"}));
    // Found again unchanged on the next scan (its raw bytes are its key).
    EXPECT_EQ(scan(), (ScanEngine::Counts {2, 0, 0, 2}));
}

// With every walkable item gone, a scan removes all four rows and publishes an empty list.
TEST_F(ScanEngineTest, EmptySourceRemovesEveryRow)
{
    makeTypicalTree();
    configure();
    scan();
    for (const char* path : {"clean.txt", "bad:name.txt", "sub/ok.txt"}) {
        ASSERT_EQ(std::remove((m_tree / path).c_str()), 0);
    }
    // The folder is removed after its file, since std::remove only removes an empty folder.
    ASSERT_EQ(std::remove((m_tree / "sub").c_str()), 0);
    m_recorder.clear();
    LogWatcher log;
    // Hidden, packaged and excluded items are still there, but not items.
    EXPECT_EQ(scan(), (ScanEngine::Counts {}));
    EXPECT_TRUE(log.contains("Enumeration complete: 0 files (0 dirs) (0 new, 0 changed, 0 unchanged)"));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Removed 4 stale paths from DB"));
    const auto results = m_recorder.results();
    ASSERT_EQ(results.size(), 1U);
    EXPECT_TRUE(results[0].issues.empty());
    EXPECT_EQ(results[0].totalIndexed, 0);
    EXPECT_TRUE(indexedRelativePaths().empty());
}

// An unconfigured engine refuses work; while scans are suppressed, requests are deferred and then
// replayed once on resume.
TEST_F(ScanEngineTest, GatesDeferAndReplayOneScan)
{
    makeTypicalTree();
    LogWatcher log;
    job([&] { m_engine->scanNow(); });
    // scanNow asks for both a scan and a re-analysis, so each one logs its own refusal.
    EXPECT_TRUE(log.contains("⚠️ Cannot scan: source or destination not configured"));
    EXPECT_TRUE(log.contains("⚠️ Cannot reanalyze: source or destination not configured"));

    configure();
    job([&] { m_engine->suppressScans(); });
    job([&] { m_engine->scanNow(); });
    job([&] { m_engine->scanNow(); });
    EXPECT_TRUE(log.contains("Scans suppressed (rename in progress), deferring Manual trigger"));
    EXPECT_TRUE(log.contains("Scans suppressed (rename in progress), deferring reanalysis"));
    // Two deferred scanNow calls leave one pending request, which is replayed once as a single
    // scan and re-analysis.
    EXPECT_TRUE(m_engine->pendingScanRequested());
    EXPECT_EQ(log.count("Scan complete (Manual)"), 0U);

    job([&] { m_engine->resumeScans(); });
    m_database->waitForPendingWrites();
    EXPECT_TRUE(log.contains("MonitorCoordinator: Scans resumed after rename"));
    EXPECT_EQ(log.count("MonitorCoordinator: Executing deferred post-rename scan"), 1U);
    EXPECT_EQ(log.count("Scan complete (Manual)"), 1U);
    EXPECT_EQ(log.count("reanalyzeAllFiles() entered"), 1U);

    // A second suppression forgets what the first one deferred.
    job([&] { m_engine->suppressScans(); });
    job([&] { m_engine->scanNow(); });
    job([&] { m_engine->suppressScans(); });
    job([&] { m_engine->resumeScans(); });
    EXPECT_EQ(log.count("Executing deferred post-rename scan"), 1U);
    EXPECT_EQ(log.count("Scan complete (Manual)"), 1U);
}

// A job of an older generation does not run, and a generation advanced during the walk drops the
// running scan.
TEST_F(ScanEngineTest, NewGenerationDiscardsQueuedAndRunningWork)
{
    makeTypicalTree();
    configure();
    const auto old = m_engine->currentGeneration();
    m_engine->advanceGeneration();
    LogWatcher log;
    bool ran = false;
    // The generation is advanced before this call, so the job is discarded without running.
    m_engine->runJob(old, [&] { ran = true; });
    EXPECT_FALSE(ran);

    // Monitoring stopped while the walk runs: the scan is dropped even though
    // nobody asked to cancel it.
    m_engine->setWalkObserver([&] { m_engine->advanceGeneration(); });
    EXPECT_EQ(scan(), (ScanEngine::Counts {}));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Scan cancelled during enumeration"));
    EXPECT_TRUE(m_recorder.results().empty());
    EXPECT_EQ(scanStatuses(), (std::vector<std::string> {"cancelled"}));
}

TEST(ScanEngineHelpers, DestinationRootByteCountAndIssueRecords)
{
    // A folder's bytes count with the "/" that joins it to a relative path.
    EXPECT_EQ(ScanEngine::destinationRootByteCount(DestinationConfig::physicalFolder("/mnt/usb/target")), 16);
    // "/mnt/" is five bytes and the final character is two, giving seven, plus the "/" makes 8.
    EXPECT_EQ(ScanEngine::destinationRootByteCount(DestinationConfig::physicalFolder("/mnt/\xC3\xA9")), 8);
    // A trailing "/" already joins, so nothing is added: 9.
    EXPECT_EQ(ScanEngine::destinationRootByteCount(DestinationConfig::physicalFolder("/mnt/usb/")), 9);
    // With no physical folder, a preset and no destination at all both count as 3.
    EXPECT_EQ(ScanEngine::destinationRootByteCount(DestinationConfig::presetFilesystem(FilesystemPreset::ntfs, false)), 3);
    EXPECT_EQ(ScanEngine::destinationRootByteCount(std::nullopt), 3);

    FileTransformationResult result;
    result.originalFile = {"/root/a/long name.txt", false};
    result.originalRelativePath = "a/long name.txt";
    result.finalRelativePath = "a/long name.txt";
    result.transformations = {FileTransformationIssue {FileTransformationIssue::FilenameTooLong {300, 255}},
        FileTransformationIssue {FileTransformationIssue::PathTooDeep {12, 10}},
        FileTransformationIssue {FileTransformationIssue::FilenameTooLong {300, 255}}};
    std::int64_t nextId = 7;
    const auto time = std::chrono::system_clock::now();
    // makeIndexedFile takes the id from nextId and moves it on, so nextId goes from 7 to 8.
    const IndexedFile file = ScanEngine::makeIndexedFile(result, nextId, "/root", time);
    EXPECT_EQ(file.id, 7);
    EXPECT_EQ(nextId, 8);
    // Duplicate issues count separately and are listed in their given order, joined by commas.
    EXPECT_EQ(file.issueCount, 3);
    EXPECT_EQ(file.issueTypes, "filenameTooLong(300/255),pathTooDeep(12/10),filenameTooLong(300/255)");
    // The final path equals the original, so no name is proposed and no rename is needed, even
    // though the item has issues.
    EXPECT_FALSE(file.proposedRename.has_value());
    EXPECT_FALSE(file.needsRename);
    EXPECT_TRUE(file.hasIssues);
    EXPECT_EQ(file.firstSeen, time);
    EXPECT_EQ(file.lastScanned, time);
    EXPECT_EQ(file.scanRoot, "/root");
}

// 40000 files, two in three of them with a colon, so the list holds 26666 issues; each must appear
// once, in path order, with ids 1, 2, 3 and on.
TEST_F(ScanEngineTest, AListOfManyIssuesHoldsEachOnceInTheAnalysisOrderWithIdsInTurn)
{
    // More items with issues than one piece of the list's making holds,
    // one in three in the analysis order without any.
    constexpr int kFiles = 40000;
    std::vector<std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        // Zero-padded to five digits, so the sorted names follow i.
        std::snprintf(name, sizeof name, i % 3 == 0 ? "%05d clean.txt" : "%05d:bad.txt", i);
        const int fd = ::open((m_tree / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        if (i % 3 != 0) {
            expected.emplace_back(name);
        }
    }
    // Sorted to match the order the list must hold.
    std::sort(expected.begin(), expected.end());
    configure();
    scan();
    const auto results = m_recorder.results();
    ASSERT_FALSE(results.empty());
    const auto& issues = results.back().issues;
    ASSERT_EQ(issues.size(), expected.size());
    for (std::size_t i = 0; i < issues.size(); ++i) {
        // ASSERT rather than EXPECT, so one mismatch ends the loop instead of reporting thousands
        // of failures.
        ASSERT_EQ(issues[i].id, static_cast<std::int64_t>(i) + 1);
        ASSERT_EQ(issues[i].relativePath, expected[i]);
    }
}

TEST(ScanValueTypes, RawValuesAndEquality)
{
    // poll and its raw value "Scheduled" map both ways.
    EXPECT_EQ(rawValue(ScanTrigger::fsEvents), "FSEvents");
    EXPECT_EQ(rawValue(ScanTrigger::poll), "Scheduled");
    EXPECT_EQ(rawValue(ScanTrigger::manual), "Manual");
    EXPECT_EQ(scanTriggerFromRawValue("Scheduled"), ScanTrigger::poll);
    // The lookup is case-sensitive: "manual" matches no trigger.
    EXPECT_EQ(scanTriggerFromRawValue("manual"), std::nullopt);
    const std::vector<std::pair<ScanPhase, std::string_view>> phases {
        {ScanPhase::enumerating, "Enumerating files..."}, {ScanPhase::comparing, "Comparing with database..."},
        {ScanPhase::analyzing, "Analyzing changes..."}, {ScanPhase::updatingDatabase, "Updating database..."},
        {ScanPhase::cleaningUp, "Cleaning up deleted files..."}, {ScanPhase::complete, "Scan complete"},
        {ScanPhase::checkingIndex, "Checking the index..."}};
    // Every phase maps to its text and back.
    for (const auto& [phase, raw] : phases) {
        EXPECT_EQ(rawValue(phase), raw);
        EXPECT_EQ(scanPhaseFromRawValue(raw), phase);
    }

    ScanProgress a;
    ScanProgress b;
    b.filesEnumerated = 1;
    // Scanning statuses compare by their progress, and error statuses by their message.
    EXPECT_EQ(MonitoringStatus::scanning(a), MonitoringStatus::scanning(a));
    EXPECT_NE(MonitoringStatus::scanning(a), MonitoringStatus::scanning(b));
    EXPECT_EQ(MonitoringStatus::error("x"), MonitoringStatus::error("x"));
    EXPECT_NE(MonitoringStatus::error("x"), MonitoringStatus::error("y"));
    // A default-constructed status equals the idle one.
    EXPECT_EQ(MonitoringStatus(), MonitoringStatus::idle());
    EXPECT_NE(MonitoringStatus::idle(), MonitoringStatus::monitoring());
}

}  // namespace
}  // namespace tess
