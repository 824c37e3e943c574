#include "model/MonitorCoordinator.h"

#include "DamagedIndex.h"
#include "EventLoopWait.h"
#include "IsolatedLogEnvironment.h"
#include "LogCapture.h"
#include "RawDatabase.h"
#include "TempDir.h"
#include "index/IndexVerdictCache.h"
#include "model/MonitorViewModel.h"
#include "model/SettingsManager.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"
#include "settings/DefaultsStore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace tess {
namespace {

using test::TempDir;

// The whole program runs with HOME and the XDG folders in a temporary folder,
// with debug logging on.
[[maybe_unused]] const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::IsolatedLogEnvironment);

// Watches the application log from its creation on; count() is the number of
// times a text occurs.
class LogWatcher : public test::LogCapture {
public:
    std::size_t count(std::string_view text) const { return occurrences(text); }
};

// Runs the main thread's events until `done` answers true (at most 30 s).
bool waitUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Delivers what the coordinator's queue published before the point the test
// waited for (a job's last log line, a stop that returned).
void settle()
{
    test::deliverPosted();
}

std::vector<std::string> scanStatuses(const std::string& databasePath)
{
    return test::RawDatabase(databasePath, test::RawDatabase::Mode::readOnly).column("SELECT status FROM scan_history ORDER BY id");
}

// What the coordinator's signals delivered, and on which thread.
struct Received {
    std::vector<MonitoringStatus> statuses;
    std::vector<std::vector<IndexedFile>> results;
    std::vector<int> issueCounts;
    std::vector<int> totals;
    std::vector<ScanSummary> summaries;
    bool offMainThread = false;
};

class MonitorCoordinatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "test_coordinator";
        static char* argv[] = {name, nullptr};
        s_app = std::make_unique<QCoreApplication>(argc, argv);
    }

    static void TearDownTestSuite()
    {
        s_app.reset();
    }

    void SetUp() override
    {
        m_settings = std::make_unique<SettingsManager>(std::make_shared<DefaultsStore>(m_configDir / "defaults.plist"));
        m_settings->updateSettings([](AppSettings& settings) {
            settings.preferences.activeSettings = TransformationSettings::make(FilesystemPreset::fat, false, {OSPreset::windows});
        });
        auto opened = FileIndexDatabase::open(m_dbPath);
        ASSERT_TRUE(opened.ok());
        m_database = opened.value();
        m_coordinator = std::make_unique<MonitorCoordinator>(m_database, *m_settings);
        connectRecorder(*m_coordinator);

        m_tree.writeFile("clean.txt");
        m_tree.writeFile("bad:name.txt");
        m_tree.writeFile("sub/ok.txt");
        m_tree.writeFile(".hidden");
    }

    void TearDown() override
    {
        m_coordinator.reset();
        m_database->close();
        settle();
    }

    void connectRecorder(MonitorCoordinator& coordinator)
    {
        const auto onMain = [this] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                m_received.offMainThread = true;
            }
        };
        QObject::connect(&coordinator, &MonitorCoordinator::statusChanged, [this, onMain](const MonitoringStatus& s) {
            onMain();
            m_received.statuses.push_back(s);
        });
        QObject::connect(&coordinator, &MonitorCoordinator::analysisResultsChanged, [this, onMain](const std::vector<IndexedFile>& r) {
            onMain();
            m_received.results.push_back(r);
        });
        QObject::connect(&coordinator, &MonitorCoordinator::issueCountChanged, [this](int n) { m_received.issueCounts.push_back(n); });
        QObject::connect(&coordinator, &MonitorCoordinator::totalIndexedChanged, [this](int n) { m_received.totals.push_back(n); });
        QObject::connect(&coordinator, &MonitorCoordinator::lastScanChanged, [this](const std::optional<ScanSummary>& s) {
            if (s) {
                m_received.summaries.push_back(*s);
            }
        });
    }

    static DestinationConfig destination() { return DestinationConfig::presetFilesystem(FilesystemPreset::fat, false); }

    // Starts monitoring and waits until the first scan (and what follows it)
    // has finished and its results are written.
    void startAndWait(const LogWatcher& log)
    {
        m_coordinator->startMonitoring(m_tree.path(), destination());
        ASSERT_TRUE(waitUntil([&] { return log.contains("MonitorCoordinator: Scan complete, ready for user review"); }));
        m_database->waitForPendingWrites();
        settle();
    }

    static inline std::unique_ptr<QCoreApplication> s_app;

    TempDir m_tree;
    TempDir m_configDir;
    TempDir m_dbDir;
    const std::string m_dbPath = m_dbDir / "tessaline.db";
    std::unique_ptr<SettingsManager> m_settings;
    std::shared_ptr<FileIndexDatabase> m_database;
    std::unique_ptr<MonitorCoordinator> m_coordinator;
    Received m_received;
};

TEST_F(MonitorCoordinatorTest, FirstScanPublishesOnTheMainThreadInOrder)
{
    EXPECT_EQ(m_coordinator->status(), MonitoringStatus::idle());
    EXPECT_FALSE(m_coordinator->lastScan().has_value());
    LogWatcher log;
    startAndWait(log);

    EXPECT_FALSE(m_received.offMainThread);
    ASSERT_GE(m_received.statuses.size(), 3U);
    EXPECT_EQ(m_received.statuses.front(), MonitoringStatus::monitoring());
    EXPECT_TRUE(m_received.statuses[1].isScanning());
    EXPECT_EQ(m_received.statuses[1].progress().currentPhase, ScanPhase::enumerating);
    EXPECT_EQ(m_received.statuses.back(), MonitoringStatus::monitoring());
    EXPECT_EQ(m_coordinator->status(), MonitoringStatus::monitoring());

    ASSERT_EQ(m_received.results.size(), 1U);
    ASSERT_EQ(m_received.results[0].size(), 1U);
    EXPECT_EQ(m_received.results[0][0].relativePath, "bad:name.txt");
    EXPECT_EQ(m_received.totals, (std::vector<int> {4}));
    EXPECT_EQ(m_received.issueCounts, (std::vector<int> {1}));
    ASSERT_EQ(m_received.summaries.size(), 1U);
    EXPECT_EQ(m_received.summaries[0].newFiles, 4);
    EXPECT_EQ(m_coordinator->issueCount(), 1);
    EXPECT_EQ(m_coordinator->totalIndexed(), 4);
    ASSERT_TRUE(m_coordinator->lastScan().has_value());
    EXPECT_EQ(m_coordinator->lastScan()->totalFilesScanned, 4);

    EXPECT_TRUE(log.contains("MonitorCoordinator: Started scan of " + m_tree.path()));
    EXPECT_TRUE(log.contains("MonitorCoordinator: All 4 files analyzed fresh, skipping redundant reanalysis"));
    EXPECT_FALSE(log.contains("reanalyzeAllFiles() entered"));
    EXPECT_EQ(scanStatuses(m_dbPath), (std::vector<std::string> {"completed"}));
}

// Counts the calls posted to the application object as they are delivered.
class PostedCalls : public QObject {
public:
    PostedCalls() { QCoreApplication::instance()->installEventFilter(this); }
    ~PostedCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
    PostedCalls(const PostedCalls&) = delete;
    PostedCalls& operator=(const PostedCalls&) = delete;

    int delivered = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == QEvent::MetaCall) {
            ++delivered;
        }
        return false;
    }
};

// A list and its counts come in one delivery: posted apart, the list could be
// delivered and shown (its preparation on the main thread ending) before its
// counts were even posted, beside the counts of the list before.
TEST_F(MonitorCoordinatorTest, AListAndItsCountsArriveInOneDelivery)
{
    const PostedCalls calls;
    std::vector<std::string> deliveries;
    const auto note = [&calls, &deliveries](const char* what) { deliveries.push_back(std::string(what) + " " + std::to_string(calls.delivered)); };
    QObject::connect(m_coordinator.get(), &MonitorCoordinator::analysisResultsShared, [&note] { note("list"); });
    QObject::connect(m_coordinator.get(), &MonitorCoordinator::totalIndexedChanged, [&note] { note("total"); });
    QObject::connect(m_coordinator.get(), &MonitorCoordinator::issueCountChanged, [&note] { note("count"); });
    LogWatcher log;
    startAndWait(log);
    const int first = calls.delivered;
    m_coordinator->reanalyze();
    ASSERT_TRUE(waitUntil([&] { return log.contains("MonitorCoordinator: Re-analysis complete."); }));
    settle();

    ASSERT_EQ(deliveries.size(), 6U);
    for (std::size_t i = 0; i < 6; i += 3) {
        const std::string at = deliveries[i].substr(deliveries[i].find(' '));
        EXPECT_EQ(deliveries[i + 1], "total" + at);
        EXPECT_EQ(deliveries[i + 2], "count" + at);
    }
    EXPECT_GT(std::stoi(deliveries[3].substr(5)), first);  // the re-analysis published again
    EXPECT_EQ(m_received.issueCounts, (std::vector<int> {1, 1}));
}

TEST_F(MonitorCoordinatorTest, SuppressedRequestsReplayOneScanAndOneReanalysis)
{
    LogWatcher log;
    startAndWait(log);

    m_coordinator->suppressScans();
    m_coordinator->scanNow();
    m_coordinator->scanNow();
    m_coordinator->reanalyze();
    m_coordinator->resumeScans();
    ASSERT_TRUE(waitUntil([&] { return log.count("MonitorCoordinator: Re-analysis complete.") == 1; }));
    m_database->waitForPendingWrites();
    settle();

    EXPECT_TRUE(log.contains("MonitorCoordinator: Scans suppressed for rename operation"));
    EXPECT_EQ(log.count("Scans suppressed (rename in progress), deferring Manual trigger"), 2U);
    EXPECT_EQ(log.count("Scans suppressed (rename in progress), deferring reanalysis"), 3U);
    EXPECT_TRUE(log.contains("MonitorCoordinator: Scans resumed after rename"));
    EXPECT_EQ(log.count("MonitorCoordinator: Executing deferred post-rename scan"), 1U);
    EXPECT_EQ(log.count("Scan complete (Manual)"), 2U);  // the first scan and the replay
    EXPECT_EQ(log.count("reanalyzeAllFiles() entered"), 1U);
    EXPECT_EQ(m_coordinator->issueCount(), 1);
}

TEST_F(MonitorCoordinatorTest, SettingsChangesReachTheNextScan)
{
    LogWatcher log;
    startAndWait(log);
    m_settings->updateSettings([](AppSettings& settings) {
        settings.preferences.excludePatterns = {"clean.*"};
        settings.preferences.workerCount = 1000;  // clamped
    });
    m_coordinator->scanNow();
    ASSERT_TRUE(waitUntil([&] { return log.contains("MonitorCoordinator: Re-analysis complete."); }));
    EXPECT_TRUE(log.contains("Enumeration complete: 3 files (1 dirs) (0 new, 0 changed, 3 unchanged)"));
    EXPECT_TRUE(log.contains("workers=64]"));
    // The excluded item's row goes with the scan's write.
    m_database->waitForPendingWrites();
    EXPECT_TRUE(log.contains("MonitorCoordinator: Removed 1 stale paths from DB"));
}

TEST_F(MonitorCoordinatorTest, CoordinatorMadeOnABackgroundThreadLivesOnTheMainThread)
{
    std::unique_ptr<MonitorCoordinator> made;
    std::thread maker([&] { made = std::make_unique<MonitorCoordinator>(m_database, *m_settings); });
    maker.join();
    EXPECT_EQ(made->thread(), QCoreApplication::instance()->thread());
    connectRecorder(*made);
    m_settings->updateSettings([](AppSettings& settings) { settings.preferences.workerCount = 3; });
    LogWatcher log;
    made->startMonitoring(m_tree.path(), destination());
    ASSERT_TRUE(waitUntil([&] { return log.contains("MonitorCoordinator: Scan complete, ready for user review"); }));
    EXPECT_TRUE(log.contains("workers=3]"));
    ASSERT_TRUE(waitUntil([&] { return made->issueCount() == 1; }));
    EXPECT_FALSE(m_received.offMainThread);
}

TEST_F(MonitorCoordinatorTest, ConfigurePublishesNothingAndReanalyzeReadsTheIndex)
{
    {
        LogWatcher log;
        startAndWait(log);
    }
    m_coordinator.reset();
    m_received = {};
    m_coordinator = std::make_unique<MonitorCoordinator>(m_database, *m_settings);
    connectRecorder(*m_coordinator);

    LogWatcher log;
    m_coordinator->configure(m_tree.path(), destination());
    ASSERT_TRUE(waitUntil([&] { return log.contains("MonitorCoordinator: Configured for " + m_tree.path() + " (no enumeration)"); }));
    settle();
    EXPECT_TRUE(m_received.statuses.empty());

    m_coordinator->reanalyze();
    ASSERT_TRUE(waitUntil([&] { return m_received.results.size() == 1 && m_coordinator->status() == MonitoringStatus::monitoring(); }));
    EXPECT_EQ(m_received.results[0].size(), 1U);
    EXPECT_EQ(m_coordinator->totalIndexed(), 4);
    EXPECT_FALSE(log.contains("Enumeration complete"));
}

// An analysis of an index that this run has not checked yet waits for the
// check and says so: the status reaches the main thread in its own phase,
// whose text the window shows.
TEST_F(MonitorCoordinatorTest, AnAnalysisThatWaitsForTheIndexCheckSaysSo)
{
    {
        LogWatcher log;
        startAndWait(log);
    }
    m_coordinator.reset();
    m_database->close();
    IndexVerdictCache::shared().forget(IndexVerdictCache::FileState::of(m_dbPath).identity());  // as an earlier run left it
    auto opened = FileIndexDatabase::open(m_dbPath, {FileIndexDatabase::kQuickCheckLimit, std::chrono::hours(1)});
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    m_database = opened.value();
    ASSERT_FALSE(m_database->fullCheckFinished());
    m_received = {};
    m_coordinator = std::make_unique<MonitorCoordinator>(m_database, *m_settings);
    connectRecorder(*m_coordinator);

    LogWatcher log;
    m_coordinator->configure(m_tree.path(), destination());
    m_coordinator->reanalyze();
    ASSERT_TRUE(waitUntil([&] { return m_received.results.size() == 1 && m_coordinator->status() == MonitoringStatus::monitoring(); }));
    const auto checking = std::find_if(m_received.statuses.begin(), m_received.statuses.end(), [](const MonitoringStatus& status) {
        return status.isScanning() && status.progress().currentPhase == ScanPhase::checkingIndex;
    });
    ASSERT_NE(checking, m_received.statuses.end());
    EXPECT_EQ(MonitorViewModel::statusTextFor(*checking, 4, 1), "Checking the index...");
    EXPECT_TRUE(m_database->fullCheckFinished());
    EXPECT_TRUE(log.contains("FileIndexDatabase: full integrity check passed in "));
    EXPECT_EQ(m_received.results[0].size(), 1U);
}

TEST_F(MonitorCoordinatorTest, StopMonitoringCancelsTheRunningScanAndDropsItsResults)
{
    for (int i = 0; i < 30; ++i) {
        m_tree.writeFile("many/d" + std::to_string(i) + "/f.txt");
    }
    std::atomic<bool> walking {false};
    m_coordinator->setWalkObserver([&] {
        walking = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    LogWatcher log;
    m_coordinator->startMonitoring(m_tree.path(), destination());
    ASSERT_TRUE(waitUntil([&] { return walking.load(); }));
    m_coordinator->stopMonitoring();  // returns once the scan has given up
    EXPECT_TRUE(log.contains("MonitorCoordinator: Scan cancelled during enumeration"));
    EXPECT_TRUE(log.contains("MonitorCoordinator: Stopped monitoring"));
    ASSERT_TRUE(waitUntil([&] { return m_coordinator->status() == MonitoringStatus::idle(); }));
    settle();
    EXPECT_TRUE(m_received.results.empty());
    EXPECT_TRUE(m_received.summaries.empty());
    EXPECT_EQ(m_received.statuses.back(), MonitoringStatus::idle());
    EXPECT_EQ(scanStatuses(m_dbPath), (std::vector<std::string> {"cancelled"}));

    // A second stop finds nothing to stop and publishes nothing.
    const std::size_t published = m_received.statuses.size();
    m_coordinator->stopMonitoring();
    settle();
    EXPECT_TRUE(log.contains("MonitorCoordinator: stopMonitoring() — already stopped (scanRoot is nil)"));
    EXPECT_EQ(m_received.statuses.size(), published);

    // Work queued before the stop never runs for the old source.
    m_coordinator->scanNow();
    EXPECT_TRUE(waitUntil([&] { return log.contains("⚠️ Cannot scan: source or destination not configured"); }));
}

TEST_F(MonitorCoordinatorTest, StopAnalysisDuringFirstScanSkipsReanalysis)
{
    m_tree.writeFile("sub/more/deeper.txt");
    m_coordinator->setWalkObserver([this] { m_coordinator->stopAnalysis(); });
    LogWatcher log;
    m_coordinator->startMonitoring(m_tree.path(), destination());
    ASSERT_TRUE(waitUntil([&] { return log.contains("MonitorCoordinator: Scan cancelled, not proceeding to reanalysis"); }));
    settle();
    EXPECT_TRUE(log.contains("MonitorCoordinator: stopAnalysis() — cancellation requested"));
    EXPECT_FALSE(log.contains("ready for user review"));
    EXPECT_EQ(m_coordinator->status(), MonitoringStatus::monitoring());
}

TEST_F(MonitorCoordinatorTest, DestroyedCoordinatorDropsQueuedStatus)
{
    std::atomic<bool> walking {false};
    m_coordinator->setWalkObserver([&] { walking = true; });
    LogWatcher log;
    m_coordinator->startMonitoring(m_tree.path(), destination());
    ASSERT_TRUE(waitUntil([&] { return walking.load(); }));
    const std::size_t delivered = m_received.statuses.size();
    m_coordinator.reset();  // stops synchronously; the statuses it queued find no coordinator
    settle();
    EXPECT_TRUE(log.contains("MonitorCoordinator: deinit called on thread "));
    EXPECT_TRUE(log.contains("MonitorCoordinator: deinit completed"));
    EXPECT_TRUE(log.contains("MonitorCoordinator: publishStatus — self deallocated before main queue dispatch"));
    EXPECT_EQ(m_received.statuses.size(), delivered);
}

// A write the index refuses (another connection holds its write lock) makes
// the status an error with the reason, in place of "monitoring", until
// monitoring starts again; the next start writes the index.
TEST_F(MonitorCoordinatorTest, AFailedIndexWriteIsShownAsAnErrorUntilMonitoringStartsAgain)
{
    m_database->execute("PRAGMA busy_timeout = 50");
    auto holder = std::make_unique<test::RawDatabase>(m_dbPath);
    holder->exec("BEGIN IMMEDIATE");
    std::size_t changes = 0;
    QObject::connect(m_coordinator.get(), &MonitorCoordinator::indexErrorChanged, [&] { ++changes; });
    {
        LogWatcher log;
        startAndWait(log);
    }
    ASSERT_TRUE(waitUntil([&] { return m_coordinator->indexError().has_value(); }));
    const std::string message = "Failed to save analysis results to the index: database is locked";
    EXPECT_EQ(*m_coordinator->indexError(), message);
    EXPECT_EQ(m_coordinator->status(), MonitoringStatus::error(message));
    EXPECT_EQ(m_received.statuses.back(), MonitoringStatus::error(message));
    EXPECT_GE(changes, 1U);

    // A later scan that would end "monitoring" keeps showing the error.
    LogWatcher rescan;
    m_coordinator->scanNow();
    // The scan's write fails; its re-analysis ends the job "monitoring".
    ASSERT_TRUE(waitUntil([&] {
        return rescan.contains("MonitorCoordinator: Background DB persistence failed") && rescan.contains("MonitorCoordinator: Re-analysis complete.");
    }));
    m_database->waitForPendingWrites();
    settle();
    EXPECT_EQ(m_coordinator->status(), MonitoringStatus::error(message));
    EXPECT_NE(m_received.statuses.back(), MonitoringStatus::monitoring());

    holder->exec("ROLLBACK");
    holder.reset();
    const std::size_t before = changes;
    m_coordinator->stopMonitoring();
    EXPECT_FALSE(m_coordinator->indexError().has_value());
    EXPECT_EQ(changes, before + 1);
    LogWatcher log;
    startAndWait(log);
    EXPECT_FALSE(m_coordinator->indexError().has_value());
    EXPECT_EQ(m_coordinator->status(), MonitoringStatus::monitoring());
    EXPECT_EQ(m_database->totalCount(m_tree.path()), 4);
}

// An index found damaged when it is opened is replaced by a fresh one, and
// the next scan fills it again.
TEST_F(MonitorCoordinatorTest, ADamagedIndexIsReplacedAndTheNextScanRebuildsIt)
{
    {
        LogWatcher log;
        startAndWait(log);
    }
    m_coordinator.reset();
    m_database->close();
    {
        std::FILE* file = std::fopen(m_dbPath.c_str(), "r+b");
        ASSERT_NE(file, nullptr);
        std::fputs("Not an index at!", file);
        std::fclose(file);
    }
    auto opened = FileIndexDatabase::open(m_dbPath);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    m_database = opened.value();
    ASSERT_TRUE(m_database->recoveryNotice().has_value());
    EXPECT_EQ(m_database->totalCount(m_tree.path()), 0);

    m_received = {};
    m_coordinator = std::make_unique<MonitorCoordinator>(m_database, *m_settings);
    connectRecorder(*m_coordinator);
    LogWatcher log;
    startAndWait(log);
    EXPECT_EQ(m_coordinator->status(), MonitoringStatus::monitoring());
    EXPECT_EQ(m_database->totalCount(m_tree.path()), 4);
    EXPECT_EQ(m_database->issueCount(m_tree.path()), 1);
    ASSERT_EQ(m_received.results.size(), 1U);
    EXPECT_EQ(m_received.results[0].size(), 1U);
    EXPECT_EQ(scanStatuses(m_dbPath), (std::vector<std::string> {"completed"}));
}

// An index file's bytes with its change counters (header bytes 24 to 27 and
// 92 to 95) zeroed: the open's commit that changes no row, made to prove the
// file can be written, moves them once it is checkpointed. Equal texts mean
// that no row, page or schema was written.
std::string withoutChangeCounters(std::string bytes)
{
    for (const std::size_t at : {std::size_t {24}, std::size_t {92}}) {
        if (bytes.size() >= at + 4) {
            bytes.replace(at, 4, 4, '\0');
        }
    }
    return bytes;
}

struct HiddenDamageCase {
    test::HiddenDamage damage;
    bool fileRemoved;  // the scan finds one file gone
};

// Index fixtures damaged where the quick check at open does not look: the
// scan has the full check run beside its walk and waits for it before it
// reads or writes the index (the idle one would wait an hour here), so the
// damaged file is moved aside as it was found, once, and that scan rebuilds
// the fresh index whole: the notice comes and goes, and no write is shown as
// an error.
TEST_F(MonitorCoordinatorTest, AScanWaitsForTheFullCheckSoADamagedIndexIsKeptAsFoundAndRebuilt)
{
    // Enough rows that the index spans several pages.
    for (int i = 0; i < 300; ++i) {
        m_tree.writeFile("many/file " + std::to_string(i) + " " + std::string(40, 'n') + ".txt");
    }
    {
        LogWatcher log;
        startAndWait(log);
    }
    const std::int64_t total = m_database->totalCount(m_tree.path());
    m_coordinator.reset();
    m_database->close();
    const std::string sound = m_dbDir / "sound.db";
    std::filesystem::copy_file(m_dbPath, sound);

    const std::vector<HiddenDamageCase> cases = {
        {test::HiddenDamage::missingIndexEntries, false},
        {test::HiddenDamage::copiedIndexPage, false},
        {test::HiddenDamage::missingIndexEntries, true},
    };
    for (const HiddenDamageCase& c : cases) {
        SCOPED_TRACE(std::string(test::nameOf(c.damage)) + (c.fileRemoved ? ", one file removed" : ""));
        std::filesystem::copy_file(sound, m_dbPath, std::filesystem::copy_options::overwrite_existing);
        test::damageUnseen(m_dbPath, c.damage);
        // In write-ahead-log mode, as the index keeps its file (copying a
        // page took it out of it).
        test::RawDatabase(m_dbPath).exec("PRAGMA journal_mode = WAL");
        const std::string found = m_dbDir.readFile("tessaline.db");
        const std::string removed = "many/file 299 " + std::string(40, 'n') + ".txt";
        if (c.fileRemoved) {
            std::filesystem::remove(m_tree / removed);
        }
        auto opened = FileIndexDatabase::open(m_dbPath, {FileIndexDatabase::kQuickCheckLimit, std::chrono::hours(1)});
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        m_database = opened.value();
        ASSERT_FALSE(m_database->recoveryNotice().has_value());
        std::atomic<int> told {0};
        m_database->setRecoveryNoticeObserver([&told] { ++told; });
        m_received = {};
        m_coordinator = std::make_unique<MonitorCoordinator>(m_database, *m_settings);
        connectRecorder(*m_coordinator);

        LogWatcher log;
        startAndWait(log);
        ASSERT_TRUE(waitUntil([&] { return log.contains("MonitorCoordinator: Background DB persistence completed"); }));
        m_database->waitForPendingWrites();
        ASSERT_TRUE(waitUntil([&] { return told.load() == 2; }));  // set, then cleared by this scan
        EXPECT_FALSE(m_database->recoveryNotice().has_value());
        EXPECT_EQ(m_database->replacementCount(), 1U);
        EXPECT_EQ(log.count("is damaged (the full integrity check found: "), 1U);
        EXPECT_FALSE(m_coordinator->indexError().has_value());
        EXPECT_EQ(m_coordinator->status(), MonitoringStatus::monitoring());
        EXPECT_EQ(m_database->totalCount(m_tree.path()), total - (c.fileRemoved ? 1 : 0));
        ASSERT_EQ(m_received.results.size(), 1U);
        EXPECT_EQ(scanStatuses(m_dbPath), (std::vector<std::string> {"completed"}));

        m_coordinator.reset();
        m_database->close();
        EXPECT_EQ(test::integrityCheckOf(m_dbPath), "ok");
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(m_dbDir.path())) {
            if (entry.path().filename().string().starts_with("tessaline.db.damaged-")) {
                aside.push_back(entry.path());
            }
        }
        const auto kept = std::find_if(aside.begin(), aside.end(), [](const std::filesystem::path& file) {
            return !file.string().ends_with("-wal") && !file.string().ends_with("-shm");
        });
        ASSERT_NE(kept, aside.end());
        EXPECT_EQ(std::count_if(aside.begin(), aside.end(),
                      [](const auto& file) { return !file.string().ends_with("-wal") && !file.string().ends_with("-shm"); }),
            1);
        // Nothing of the scan went into it: byte for byte as it was found, but
        // for its change counters.
        EXPECT_TRUE(withoutChangeCounters(m_dbDir.readFile(kept->filename().string())) == withoutChangeCounters(found));
        for (const auto& file : aside) {
            std::filesystem::remove(file);
        }
        if (c.fileRemoved) {
            m_tree.writeFile(removed);
        }
    }
}

}  // namespace
}  // namespace tess
