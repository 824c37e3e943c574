// The walk runs beside the index's full check; the first read of the index
// and every write wait for its verdict, so a damaged index is never read as
// true nor written into, and a scan or re-analysis that waits says so.

#include "scan/ScanEngine.h"

#include "DamagedIndex.h"
#include "RawDatabase.h"
#include "ScanTestSupport.h"
#include "TempDir.h"
#include "index/IndexVerdictCache.h"
#include "rules/FilesystemPreset.h"
#include "rules/OSPreset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tess {
namespace {

using namespace std::chrono_literals;
using test::LogWatcher;
using test::Recorder;
using test::TempDir;

TransformationSettings fatSettings()
{
    return TransformationSettings::make(FilesystemPreset::fat, false, {OSPreset::windows});
}

DestinationConfig fat()
{
    return DestinationConfig::presetFilesystem(FilesystemPreset::fat, false);
}

// The file's bytes without its change counters (header bytes 24 to 27 and 92
// to 95), which the open's commit that changes no row moves: equal texts mean
// that no row, page or schema was written.
std::string bytesWithoutCounters(const TempDir& dir, std::string_view name)
{
    std::string bytes = dir.readFile(name);
    for (const std::size_t at : {std::size_t {24}, std::size_t {92}}) {
        if (bytes.size() >= at + 4) {
            bytes.replace(at, 4, 4, '\0');
        }
    }
    return bytes;
}

// An index of `tree` written and closed, as an earlier run left it: opening
// it has it checked whole, and the idle check would wait an hour.
std::shared_ptr<FileIndexDatabase> indexLeftByAnEarlierRun(const TempDir& tree, const std::string& path,
    std::optional<test::HiddenDamage> damage)
{
    {
        auto database = FileIndexDatabase::open(path).value();
        ScanEngine engine(database, fatSettings(), {}, 2, {});
        engine.runJobUnconditionally([&] { engine.runInitialScan(tree.path(), fat()); });
        // Rows of another source, which a "Scan now" keeps: enough that the
        // check takes a while.
        std::vector<FileTransformationResult> others;
        for (int i = 0; i < 30000; ++i) {
            FileTransformationResult result;
            result.originalRelativePath = "folder " + std::to_string(i / 50) + "/" + std::string(60, 'o') + std::to_string(i);
            result.originalFile.path = "/elsewhere/" + result.originalRelativePath;
            result.finalRelativePath = result.originalRelativePath;
            others.push_back(std::move(result));
        }
        EXPECT_TRUE(database->upsertFiles(std::move(others), "/elsewhere", database->now()));
        database->close();
    }
    if (damage) {
        test::damageUnseen(path, *damage);
        test::RawDatabase(path).exec("PRAGMA journal_mode = WAL");
    }
    IndexVerdictCache::shared().forget(IndexVerdictCache::FileState::of(path).identity());
    auto opened = FileIndexDatabase::open(path, {FileIndexDatabase::kQuickCheckLimit, 1h});
    EXPECT_TRUE(opened.ok()) << opened.error().message;
    return opened.ok() ? opened.value() : nullptr;
}

bool publishedPhase(const Recorder& recorder, ScanPhase phase)
{
    const auto progress = recorder.progress();
    return std::any_of(progress.begin(), progress.end(), [phase](const ScanProgress& p) { return p.currentPhase == phase; });
}

// The check has not answered when the walk lists its first folder (it has
// far more to read), and the walk waits there until it does: it can only
// answer while the walk runs when the scan had it run beside the walk. The
// index is read and written only after the verdict: a damaged file is found
// by the check, never by a statement, is kept as it was found, and the scan
// fills the fresh index whole.
TEST(ScanBesideCheck, TheWalkRunsBesideTheCheckAndADamagedIndexIsNeverReadBeforeItsVerdict)
{
    const std::vector<std::optional<test::HiddenDamage>> cases = {
        std::nullopt, test::HiddenDamage::missingIndexEntries, test::HiddenDamage::copiedIndexPage};
    for (const auto& damage : cases) {
        SCOPED_TRACE(damage ? test::nameOf(*damage) : "sound");
        TempDir tree;
        TempDir dbDir;
        for (int i = 0; i < 300; ++i) {
            tree.writeFile("many/file " + std::to_string(i) + " " + std::string(40, 'n') + ".txt");
        }
        const std::string path = dbDir / "tessaline.db";
        auto database = indexLeftByAnEarlierRun(tree, path, damage);
        ASSERT_TRUE(database);
        ASSERT_FALSE(database->fullCheckFinished());
        const std::string found = bytesWithoutCounters(dbDir, "tessaline.db");
        const std::int64_t total = 301;
        std::filesystem::remove(tree / ("many/file 0 " + std::string(40, 'n') + ".txt"));

        Recorder recorder;
        ScanEngine engine(database, fatSettings(), {}, 2, recorder.listener());
        std::atomic<bool> waited {false};
        std::atomic<bool> answeredBeforeWalk {true};
        std::atomic<bool> answeredDuringWalk {false};
        engine.setWalkObserver([&] {
            if (waited.exchange(true)) {
                return;
            }
            answeredBeforeWalk = database->fullCheckFinished();
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!database->fullCheckFinished() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(2ms);
            }
            answeredDuringWalk = database->fullCheckFinished();
        });
        LogWatcher log;
        engine.runJobUnconditionally([&] { engine.configure(tree.path(), fat()); });
        engine.runJobUnconditionally([&] { engine.scanNow(); });
        database->waitForPendingWrites();

        EXPECT_FALSE(answeredBeforeWalk);
        EXPECT_TRUE(answeredDuringWalk);
        EXPECT_FALSE(publishedPhase(recorder, ScanPhase::checkingIndex));  // the walk hid the check
        EXPECT_FALSE(log.contains("a statement met"));
        EXPECT_EQ(database->totalCount(tree.path()), total - 1);
        EXPECT_EQ(test::queryColumn(path, "SELECT status FROM scan_history ORDER BY id DESC LIMIT 1"),
            (std::vector<std::string> {"completed"}));
        if (!damage) {
            EXPECT_EQ(database->replacementCount(), 0U);
            database->close();
            continue;
        }
        EXPECT_EQ(log.count("is damaged (the full integrity check found: "), 1U);
        EXPECT_EQ(database->replacementCount(), 1U);
        EXPECT_FALSE(database->recoveryNotice().has_value());  // this scan rebuilt it
        database->close();
        std::vector<std::string> kept;
        for (const auto& entry : std::filesystem::directory_iterator(dbDir.path())) {
            const std::string name = entry.path().filename();
            if (name.starts_with("tessaline.db.damaged-") && !name.ends_with("-wal") && !name.ends_with("-shm")) {
                kept.push_back(name);
            }
        }
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_TRUE(bytesWithoutCounters(dbDir, kept[0]) == found) << "the damaged file was written into";
    }
}

// With no walk to hide it (a re-analysis), the wait for the check is
// published as its own phase, between the start and the analysis.
TEST(ScanBesideCheck, AReanalysisThatWaitsForTheCheckSaysSo)
{
    TempDir tree;
    TempDir dbDir;
    tree.writeFile("a:b.txt");
    tree.writeFile("plain.txt");
    auto database = indexLeftByAnEarlierRun(tree, dbDir / "tessaline.db", std::nullopt);
    ASSERT_TRUE(database);
    Recorder recorder;
    ScanEngine engine(database, fatSettings(), {}, 2, recorder.listener());
    engine.runJobUnconditionally([&] { engine.configure(tree.path(), fat()); });
    engine.runJobUnconditionally([&] { engine.requestReanalysis(); });

    const auto progress = recorder.progress();
    ASSERT_GE(progress.size(), 3U);
    EXPECT_EQ(progress[0].currentPhase, ScanPhase::analyzing);
    EXPECT_EQ(progress[1].currentPhase, ScanPhase::checkingIndex);
    EXPECT_EQ(progress[2].currentPhase, ScanPhase::analyzing);
    ASSERT_EQ(recorder.results().size(), 1U);
    EXPECT_EQ(recorder.results()[0].issueCount, 1);
    EXPECT_EQ(recorder.statuses().back(), MonitoringStatus::monitoring());
    database->close();
}

}  // namespace
}  // namespace tess
