// An exception in the middle of a scan or re-analysis ends that job only:
// the scanning state is cleared, the scan record is closed as failed, the
// failure is logged, and the next scan runs.

#include "scan/ScanEngine.h"

#include "ScanTestSupport.h"
#include "TempDir.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace tess {
namespace {

using test::LogWatcher;
using test::TempDir;

// Publishes nothing but throws once, at the status with the given position.
class ThrowingListener {
public:
    // throwAt counts status publications from zero, and -1 never matches because the counter
    // starts at 0 and only grows. badAlloc chooses std::bad_alloc over std::system_error.
    ThrowingListener(int throwAt, bool badAlloc)
        : m_throwAt(throwAt)
        , m_badAlloc(badAlloc)
    {
    }

    ScanEngine::Listener listener()
    {
        ScanEngine::Listener listener;
        // The callback captures this, so the ThrowingListener must outlive every engine that holds
        // the listener. The tests declare it before the Harness, so it is destroyed after.
        listener.status = [this](const MonitoringStatus&, ScanEngine::Generation) {
            // The post-increment compares the count before this publication. With throwAt 2, the
            // third status throws (positions 0, 1, 2). Later statuses only count past it, so it
            // throws once.
            if (m_published++ == m_throwAt) {
                if (m_badAlloc) {
                    throw std::bad_alloc();
                }
                // std::thread reports a thread it cannot start with this error code, so this
                // imitates a failed thread start.
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
            }
        };
        return listener;
    }

    // -1 is never reached by the counter, so no later status throws.
    void disarm() { m_throwAt = -1; }
    void armAt(int throwAt)
    {
        // Resetting the counter makes throwAt count from the next publication, not from the start
        // of the test.
        m_published = 0;
        m_throwAt = throwAt;
    }

private:
    int m_throwAt;
    bool m_badAlloc;
    int m_published = 0;
};

// A fresh source tree and index holding two files, one with a colon in its name. The engine is
// configured on that tree before any test scan.
struct Harness {
    TempDir tree;
    TempDir dbDir;
    std::shared_ptr<FileIndexDatabase> database;
    std::unique_ptr<ScanEngine> engine;

    explicit Harness(ScanEngine::Listener listener)
    {
        tree.writeFile("a.txt");
        tree.writeFile("b:c.txt");
        database = FileIndexDatabase::open(dbDir / "tessaline.db").value();
        engine = std::make_unique<ScanEngine>(database, TransformationSettings::make(FilesystemPreset::fat, false, {OSPreset::windows}),
            std::vector<std::string> {}, 2, std::move(listener));
        engine->runJobUnconditionally([&] { engine->configure(tree.path(), DestinationConfig::presetFilesystem(FilesystemPreset::fat, false)); });
    }
    // The engine goes first, so nothing it still runs reaches the database after close().
    ~Harness()
    {
        engine.reset();
        database->close();
    }
    std::vector<std::string> statuses() const
    {
        // The query reads the index file directly, and ordering by id lists the scan records
        // oldest first.
        return test::queryColumn(dbDir / "tessaline.db", "SELECT status FROM scan_history ORDER BY id");
    }
};

TEST(ScanException, ScanEndedByAnExceptionIsFailedAndTheNextScanRuns)
{
    struct Case {
        const char* where;
        int throwAt;  // position of the status whose publication throws
        bool badAlloc;
        bool recorded;  // the scan's record was started (it starts after the walk)
    };
    // A scan of two new items publishes: start, after the comparison batch,
    // after the comparison, before and after the analysis, monitoring.
    const Case cases[] = {
        {"before the walk", 0, true, false},
        {"inside the comparison on the database queue", 1, false, true},
        {"after the comparison", 2, true, true},
        {"after the analysis", 4, false, true},
    };
    // Each case builds its own thrower and harness, so the counter, the index and scan_history
    // start empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        ThrowingListener thrower(c.throwAt, c.badAlloc);
        Harness harness(thrower.listener());
        const LogWatcher log;

        ScanEngine::Counts counts;
        EXPECT_NO_THROW(harness.engine->runJobUnconditionally([&] { counts = harness.engine->requestScan(ScanTrigger::manual); }));
        EXPECT_EQ(counts, ScanEngine::Counts {});
        EXPECT_FALSE(harness.engine->isScanning());
        EXPECT_TRUE(log.waitFor("❌ MonitorCoordinator: Job failed: "));
        // Scan records are written in the background, so pending writes must land before
        // scan_history is read.
        harness.database->waitForPendingWrites();
        // The record starts only after the walk, so a throw at position 0 leaves no row.
        const std::vector<std::string> failed = c.recorded ? std::vector<std::string> {"failed"} : std::vector<std::string> {};
        EXPECT_EQ(harness.statuses(), failed);

        thrower.disarm();
        EXPECT_NO_THROW(harness.engine->runJobUnconditionally([&] { counts = harness.engine->requestScan(ScanTrigger::manual); }));
        harness.database->waitForPendingWrites();
        EXPECT_EQ(counts.total, 2);
        // This message would appear if the failed job had left the scanning state set.
        EXPECT_FALSE(log.contains("Scan already in progress"));
        std::vector<std::string> both = failed;
        both.push_back("completed");
        EXPECT_EQ(harness.statuses(), both);
        EXPECT_EQ(harness.database->totalCount(harness.tree.path()), 2);
    }
}

TEST(ScanException, ReanalysisEndedByAnExceptionLeavesNoScanningState)
{
    // Built disarmed, so the first scan runs through and indexes both files.
    ThrowingListener thrower(-1, true);
    Harness harness(thrower.listener());
    ScanEngine::Counts counts;
    harness.engine->runJobUnconditionally([&] { counts = harness.engine->requestScan(ScanTrigger::manual); });
    harness.database->waitForPendingWrites();
    ASSERT_EQ(counts.total, 2);

    thrower.armAt(1);  // the status before the analysis
    const LogWatcher log;
    EXPECT_NO_THROW(harness.engine->runJobUnconditionally([&] { harness.engine->requestReanalysis(); }));
    EXPECT_FALSE(harness.engine->isScanning());
    EXPECT_TRUE(log.waitFor("❌ MonitorCoordinator: Job failed: "));
    EXPECT_FALSE(log.contains("Re-analysis complete"));

    thrower.disarm();
    harness.engine->runJobUnconditionally([&] { counts = harness.engine->requestScan(ScanTrigger::manual); });
    // The clean scan counts the two items the first scan already indexed.
    EXPECT_EQ(counts, (ScanEngine::Counts {2, 0, 0, 2}));
    harness.engine->runJobUnconditionally([&] { harness.engine->requestReanalysis(); });
    // The re-analysis now completes and reports the single issue.
    EXPECT_TRUE(log.waitFor("Re-analysis complete. 1 issues found"));
}

}  // namespace
}  // namespace tess
