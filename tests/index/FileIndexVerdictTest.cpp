// The full check runs once per state of the index file, not once per open: a
// later open of a file that nothing but this process's own writes changed
// since a check passed on it uses the verdict; a change by another
// connection or another program has the file checked again.

#include "IndexTestSupport.h"
#include "TempDir.h"
#include "index/FileIndexDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tess {
namespace {

using namespace std::chrono_literals;
using test::LogWatcher;
using test::TempDir;

constexpr int kRows = 500;

// The idle check would wait an hour: only a wait for the verdict runs it.
std::shared_ptr<FileIndexDatabase> openIndex(const std::string& path)
{
    auto opened = FileIndexDatabase::open(path, {FileIndexDatabase::kQuickCheckLimit, 1h});
    EXPECT_TRUE(opened.ok()) << opened.error().message;
    return opened.ok() ? opened.value() : nullptr;
}

bool writeRows(FileIndexDatabase& database, int first)
{
    std::vector<FileTransformationResult> results;
    for (int i = first; i < first + 5; ++i) {
        results.push_back(test::makeResult("/r", "written " + std::to_string(i) + ".txt"));
    }
    return database.upsertFiles(results, "/r", test::atSeconds(7));
}

TEST(FileIndexVerdict, APassedCheckHoldsUntilSomeoneElseChangesTheFile)
{
    struct Case {
        const char* name;
        // Runs with the checked file open as `database` (or not), then closes it.
        std::function<void(const std::string& path, std::shared_ptr<FileIndexDatabase>& database)> meanwhile;
        bool checkedAgain;
    };
    const std::vector<Case> cases = {
        {"written and closed by this process",
            [](const std::string&, std::shared_ptr<FileIndexDatabase>& database) {
                EXPECT_TRUE(writeRows(*database, 0));
                database->close();
            },
            false},
        {"written by two objects of this process at once",
            [](const std::string& path, std::shared_ptr<FileIndexDatabase>& database) {
                auto other = openIndex(path);
                ASSERT_TRUE(other);
                EXPECT_TRUE(other->fullCheckFinished());
                EXPECT_TRUE(writeRows(*other, 0));
                EXPECT_TRUE(writeRows(*database, 10));
                EXPECT_TRUE(writeRows(*other, 20));
                other->close();
                EXPECT_EQ(database->totalCount("/r"), kRows + 15);
                database->close();
            },
            false},
        {"another connection committed while it was open",
            [](const std::string& path, std::shared_ptr<FileIndexDatabase>& database) {
                test::RawDatabase(path).exec("UPDATE file_index SET last_scanned = 1 WHERE id = 1");
                EXPECT_TRUE(writeRows(*database, 0));
                database->close();
            },
            true},
        {"another connection committed after it was closed",
            [](const std::string& path, std::shared_ptr<FileIndexDatabase>& database) {
                database->close();
                test::RawDatabase(path).exec("UPDATE file_index SET last_scanned = 1 WHERE id = 1");
            },
            true},
        {"another program changed the file's times",
            [](const std::string& path, std::shared_ptr<FileIndexDatabase>& database) {
                database->close();
                const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "tessaline.db";
        test::makeIndex(path, kRows);
        auto database = openIndex(path);
        ASSERT_TRUE(database);
        EXPECT_FALSE(database->fullCheckFinished());
        ASSERT_TRUE(database->waitForFullCheck());

        c.meanwhile(path, database);
        database.reset();

        LogWatcher log;
        auto reopened = openIndex(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->fullCheckFinished(), !c.checkedAgain);
        if (c.checkedAgain) {
            ASSERT_TRUE(reopened->waitForFullCheck());
            EXPECT_TRUE(log.waitFor("FileIndexDatabase: full integrity check passed in "));
        } else {
            EXPECT_TRUE(log.waitFor("FileIndexDatabase: the full integrity check passed on this file as it is; not checked again"));
        }
        reopened->close();
    }
}

// A file this process made needs no check, and nor does it when it opens it
// again; one it found damaged and replaced is made by it too.
TEST(FileIndexVerdict, AFileThisProcessMadeIsNotChecked)
{
    TempDir dir;
    const std::string path = dir / "tessaline.db";
    {
        auto database = openIndex(path);
        ASSERT_TRUE(database);
        EXPECT_TRUE(database->fullCheckFinished());
        EXPECT_TRUE(writeRows(*database, 0));
        database->close();
    }
    auto database = openIndex(path);
    ASSERT_TRUE(database);
    EXPECT_TRUE(database->fullCheckFinished());
    EXPECT_EQ(database->totalCount("/r"), 5);
}

// A scan record left "running" by a run that ended before its scan did is
// closed as "interrupted" by the next open, once the check has passed; the
// record of a scan this process is running is left alone.
TEST(FileIndexVerdict, ARecordLeftRunningByAnEndedRunIsClosedOnceTheIndexIsChecked)
{
    TempDir dir;
    const std::string path = dir / "tessaline.db";
    auto running = openIndex(path);
    ASSERT_TRUE(running);
    const std::int64_t live = running->startScanRecord("/r", "Manual");
    ASSERT_GT(live, 0);
    // What a killed process left (written by another connection, so the
    // next open checks the file).
    test::RawDatabase(path).exec(
        "INSERT INTO scan_history (scan_root, start_time, trigger, status) VALUES ('/r', 1, 'Manual', 'running')");
    const auto statuses = [&] {
        return test::RawDatabase(path, test::RawDatabase::Mode::readOnly).column("SELECT status FROM scan_history ORDER BY id");
    };

    auto opened = openIndex(path);
    ASSERT_TRUE(opened);
    EXPECT_EQ(statuses(), (std::vector<std::string> {"running", "running"}));  // not before the verdict
    ASSERT_TRUE(opened->waitForFullCheck());
    EXPECT_EQ(statuses(), (std::vector<std::string> {"running", "interrupted"}));

    EXPECT_TRUE(running->finishScanRecord(live, 0, 0, 0, 0, 0, "completed"));
    EXPECT_EQ(statuses(), (std::vector<std::string> {"completed", "interrupted"}));
    opened->close();
    running->close();
}

}  // namespace
}  // namespace tess
