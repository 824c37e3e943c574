// Opening, schema and migration, closing, background writes, statistics and
// reset of the index database file.

#include "Gate.h"
#include "IndexTestSupport.h"
#include "TempDir.h"
#include "index/FileIndexDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <ostream>
#include <thread>

namespace tess {
namespace {

using test::Gate;
using test::LogWatcher;
using test::RawDatabase;
using test::TempDir;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

const std::vector<std::string> kCurrentColumns = {"id", "path", "path_key", "relative_path", "is_directory",
    "has_issues", "issue_count", "issue_types", "proposed_rename", "needs_rename", "shortened_components",
    "first_seen", "last_scanned", "scan_root"};

// A failed open counts as a failed expectation carrying the error's message, and nullptr comes
// back, so callers follow with ASSERT_TRUE on the pointer to stop the test. error() is read only
// when the open did not succeed.
std::shared_ptr<FileIndexDatabase> openOrFail(const std::string& path)
{
    auto opened = FileIndexDatabase::open(path);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().message);
    return opened.ok() ? opened.value() : nullptr;
}

// The index at `path` with a write of "late.txt" under "/r" queued, held
// until `release` opens.
std::shared_ptr<FileIndexDatabase> openWithHeldWrite(const std::string& path, Gate& release)
{
    auto database = openOrFail(path);
    if (database) {
        // The queued job blocks on the gate, so the write to late.txt stays pending until the
        // caller opens it. This lets tests watch close and a second connection wait for it.
        database->performAsync([&release, database] {
            release.wait();
            database->upsertFiles({test::makeResult("/r", "late.txt")}, "/r", test::atSeconds(100));
        });
    }
    return database;
}

// The table name is pasted into the SQL text, so it must be a plain name; the callers here pass
// only fixed table names.
std::vector<std::string> columnsOf(RawDatabase& raw, const std::string& table)
{
    return raw.column("SELECT name FROM pragma_table_info('" + table + "')");
}

TEST(FileIndexDatabaseStorage, FreshOpenCreatesFolderFileTablesAndIndexes)
{
    TempDir dir;
    // The nested folders do not exist yet, so the open has to create them before the file.
    const std::string path = dir / "nested/data/tessaline.db";
    LogWatcher log;
    auto database = openOrFail(path);
    ASSERT_TRUE(database);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(log.waitFor("FileIndexDatabase opened at " + path));

    RawDatabase raw(path);
    EXPECT_EQ(columnsOf(raw, "file_index"), kCurrentColumns);
    EXPECT_THAT(columnsOf(raw, "scan_history"),
        ElementsAre("id", "scan_root", "start_time", "end_time", "total_files", "new_files", "changed_files",
            "deleted_files", "issues_found", "trigger", "status"));
    EXPECT_THAT(raw.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
        ElementsAre("idx_last_scanned", "idx_scan_root_issues"));
    EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master WHERE name = 'idx_scan_root_issues'"),
        std::vector<std::string> {"CREATE INDEX idx_scan_root_issues ON file_index(scan_root, has_issues, relative_path)"});
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string> {"wal"});
    // path_key is the row's identity.
    raw.exec("INSERT INTO file_index (path, path_key, relative_path, first_seen, last_scanned, scan_root) VALUES ('/a', 'k', 'a', 0, 0, '/')");
    // sqlite3_exec on the raw handle returns the failure as a code. The second row reuses path_key
    // 'k' with a different path, so only the UNIQUE key on path_key can reject it.
    EXPECT_NE(sqlite3_exec(raw.handle(), "INSERT INTO file_index (path, path_key, relative_path, first_seen, last_scanned, scan_root) VALUES ('/b', 'k', 'b', 0, 0, '/')", nullptr, nullptr, nullptr), SQLITE_OK);
    // A new scan record starts as "running".
    EXPECT_GT(database->startScanRecord("/root", "Manual"), 0);
    EXPECT_EQ(raw.column("SELECT status FROM scan_history"), std::vector<std::string> {"running"});
}

// One column as PRAGMA table_info describes it.
struct ColumnDefinition {
    std::string name;
    std::string type;
    bool notNull;
    std::string defaultValue;  // "NULL" when none
    int primaryKeyPosition;
    friend bool operator==(const ColumnDefinition&, const ColumnDefinition&) = default;
    friend std::ostream& operator<<(std::ostream& out, const ColumnDefinition& c)
    {
        return out << c.name << " " << c.type << (c.notNull ? " NOT NULL" : "") << " DEFAULT " << c.defaultValue << " pk=" << c.primaryKeyPosition;
    }
};

std::vector<ColumnDefinition> definitionsOf(RawDatabase& raw, const std::string& table)
{
    std::vector<ColumnDefinition> columns;
    const auto field = [&](const char* name) { return raw.column(std::string("SELECT ") + name + " FROM pragma_table_info('" + table + "') ORDER BY cid"); };
    const auto names = field("name");
    const auto types = field("type");
    const auto notNull = field("\"notnull\"");
    const auto defaults = field("dflt_value");
    const auto primaryKey = field("pk");
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The notnull flag comes back as text, so "1" means NOT NULL. pk is 0 for a column outside
        // the primary key, else its 1-based position in it.
        columns.push_back({names[i], types[i], notNull[i] == "1", defaults[i], std::stoi(primaryKey[i])});
    }
    return columns;
}

TEST(FileIndexDatabaseStorage, SchemaHasTheStoredColumnTypesConstraintsAndDefaults)
{
    TempDir dir;
    const std::string path = dir / "tessaline.db";
    ASSERT_TRUE(openOrFail(path));
    RawDatabase raw(path);

    // The default values are the text of each DEFAULT clause, so the 'running' default of
    // scan_history keeps its quotes.
    EXPECT_EQ(definitionsOf(raw, "file_index"),
        (std::vector<ColumnDefinition> {
            {"id", "INTEGER", false, "NULL", 1},
            {"path", "TEXT", true, "NULL", 0},
            {"path_key", "TEXT", true, "NULL", 0},
            {"relative_path", "TEXT", true, "NULL", 0},
            {"is_directory", "INTEGER", true, "0", 0},
            {"has_issues", "INTEGER", true, "0", 0},
            {"issue_count", "INTEGER", true, "0", 0},
            {"issue_types", "TEXT", false, "NULL", 0},
            {"proposed_rename", "TEXT", false, "NULL", 0},
            {"needs_rename", "INTEGER", true, "0", 0},
            {"shortened_components", "TEXT", false, "NULL", 0},
            {"first_seen", "REAL", true, "NULL", 0},
            {"last_scanned", "REAL", true, "NULL", 0},
            {"scan_root", "TEXT", true, "NULL", 0},
        }));
    EXPECT_EQ(definitionsOf(raw, "scan_history"),
        (std::vector<ColumnDefinition> {
            {"id", "INTEGER", false, "NULL", 1},
            {"scan_root", "TEXT", true, "NULL", 0},
            {"start_time", "REAL", true, "NULL", 0},
            {"end_time", "REAL", false, "NULL", 0},
            {"total_files", "INTEGER", false, "0", 0},
            {"new_files", "INTEGER", false, "0", 0},
            {"changed_files", "INTEGER", false, "0", 0},
            {"deleted_files", "INTEGER", false, "0", 0},
            {"issues_found", "INTEGER", false, "0", 0},
            {"trigger", "TEXT", true, "NULL", 0},
            {"status", "TEXT", true, "'running'", 0},
        }));
    // Both ids are AUTOINCREMENT (never reused), and path_key carries a
    // UNIQUE constraint, whose index is the only one on the key.
    for (const char* table : {"file_index", "scan_history"}) {
        // at(0) throws if sqlite_master has no row for the table, which fails the test instead of
        // reading past an empty result.
        EXPECT_THAT(raw.column(std::string("SELECT sql FROM sqlite_master WHERE name = '") + table + "'").at(0),
            ::testing::HasSubstr("id INTEGER PRIMARY KEY AUTOINCREMENT"))
            << table;
    }
    // Origin 'u' marks an index SQLite made for a UNIQUE constraint, so "u:1" is such an index
    // that is unique.
    EXPECT_THAT(raw.column("SELECT origin || ':' || \"unique\" FROM pragma_index_list('file_index')"), ::testing::Contains("u:1"));
    const std::vector<std::pair<std::string, std::string>> indexes = {
        {"idx_scan_root_issues", "CREATE INDEX idx_scan_root_issues ON file_index(scan_root, has_issues, relative_path)"},
        {"idx_last_scanned", "CREATE INDEX idx_last_scanned ON file_index(last_scanned)"},
    };
    // The full CREATE INDEX text must match, so the column order of each index is checked, not
    // only its name.
    for (const auto& [name, sql] : indexes) {
        EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master WHERE name = '" + name + "'"), std::vector<std::string> {sql});
    }
}

// The test environment must set XDG_DATA_HOME, and the ASSERT stops the test if it does not. The
// default path is a fixed folder and file name under it.
TEST(FileIndexDatabaseStorage, DefaultLocationIsInTheDataFolder)
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    EXPECT_EQ(FileIndexDatabase::defaultPath(), std::string(dataHome) + "/app.quenby.Tessaline/tessaline.db");
}

TEST(FileIndexDatabaseStorage, OpenFailureIsAnAppErrorWithTheSqliteCode)
{
    TempDir dir;
    // A folder in place of the database file makes SQLite's open fail. The error keeps the SQLite
    // code SQLITE_CANTOPEN, the app's own domain and SQLite's message.
    dir.makeDir("tessaline.db");  // a folder where the file should be
    auto opened = FileIndexDatabase::open(dir / "tessaline.db");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().domain, "app.quenby.Tessaline.Error");
    EXPECT_EQ(opened.error().code, SQLITE_CANTOPEN);
    EXPECT_EQ(opened.error().message, "Failed to open database: unable to open database file");
}

TEST(FileIndexDatabaseStorage, FolderThatCannotBeCreatedFailsWithTheFileSystemError)
{
    TempDir dir;
    // A regular file used as a parent folder makes creating the folders fail before SQLite is
    // reached. The error then comes from the file system (ENOTDIR) and not from the app's domain.
    dir.writeFile("plain-file");
    auto opened = FileIndexDatabase::open(dir / "plain-file/sub/tessaline.db");
    ASSERT_FALSE(opened.ok());
    EXPECT_NE(opened.error().domain, "app.quenby.Tessaline.Error");
    EXPECT_EQ(opened.error().code, ENOTDIR);
    EXPECT_FALSE(opened.error().message.empty());
}

// One old shape of file_index. hasPathKey picks the INSERT that this table can accept.
struct MigrationCase {
    const char* name;
    const char* fileIndexSql;
    bool hasPathKey;
    const char* expectedLog;  // nullptr: the table is kept
};

// The case as test names and failure messages show it (the same on every run).
void PrintTo(const MigrationCase& c, std::ostream* out)
{
    *out << c.name;
}

// The fixture that feeds each MigrationCase to the parameterised test.
class FileIndexMigration : public ::testing::TestWithParam<MigrationCase> { };

// The old table gets one row, and scan_history gets one completed scan of 7 files and one left
// "running". After the open, file_index has the current columns, both scan rows remain, and
// lastCompletedScan passes over the running record to return the completed one.
TEST_P(FileIndexMigration, OldTablesAreReplacedAndScanHistorySurvives)
{
    const MigrationCase& param = GetParam();
    TempDir dir;
    const std::string path = dir / "tessaline.db";
    {
        RawDatabase raw(path);
        raw.exec(param.fileIndexSql);
        raw.exec(param.hasPathKey
                ? "INSERT INTO file_index (path, path_key, relative_path, scan_root, first_seen, last_scanned) VALUES ('/r/a', '/r/a', 'a', '/r', 1, 1)"
                : "INSERT INTO file_index (path, relative_path, scan_root, first_seen, last_scanned) VALUES ('/r/a', 'a', '/r', 1, 1)");
        // scan_history is made in its current form, so only file_index differs between the cases.
        raw.exec("CREATE TABLE scan_history (id INTEGER PRIMARY KEY AUTOINCREMENT, scan_root TEXT NOT NULL, start_time REAL NOT NULL, end_time REAL,"
                 " total_files INTEGER DEFAULT 0, new_files INTEGER DEFAULT 0, changed_files INTEGER DEFAULT 0, deleted_files INTEGER DEFAULT 0,"
                 " issues_found INTEGER DEFAULT 0, trigger TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'running')");
        raw.exec("INSERT INTO scan_history (scan_root, start_time, end_time, total_files, trigger, status) VALUES ('/r', 10, 20, 7, 'Manual', 'completed')");
        // No status is given, so the column default makes this scan "running", and
        // lastCompletedScan must skip it.
        raw.exec("INSERT INTO scan_history (scan_root, start_time, trigger) VALUES ('/r', 30, 'Manual')");
    }
    LogWatcher log;
    auto database = openOrFail(path);
    ASSERT_TRUE(database);

    RawDatabase raw(path);
    EXPECT_EQ(columnsOf(raw, "file_index"), kCurrentColumns);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM scan_history"), 2);
    const auto last = database->lastCompletedScan("/r");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->totalFiles, 7);
    // A log line expected means the table was dropped and made again. The old row is then gone and
    // both idx_ indexes have been recreated; otherwise the row is kept and nothing logs a drop.
    if (param.expectedLog != nullptr) {
        EXPECT_TRUE(log.waitFor(param.expectedLog));
        EXPECT_EQ(database->totalCount("/r"), 0);
        EXPECT_THAT(raw.column("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"),
            IsSupersetOf({"idx_scan_root_issues", "idx_last_scanned"}));
    } else {
        EXPECT_EQ(database->totalCount("/r"), 1);
        EXPECT_THAT(log.logged(), ::testing::Not(::testing::HasSubstr("Dropping")));
    }
}

// The generator names each test after its case, so case names must be valid test-name characters.
INSTANTIATE_TEST_SUITE_P(Schemas, FileIndexMigration,
    ::testing::Values(
        // file_size wins even when the other two columns are present.
        MigrationCase {"WithFileSize",
            "CREATE TABLE file_index (id INTEGER PRIMARY KEY, path TEXT, path_key TEXT, relative_path TEXT, file_size INTEGER,"
            " shortened_components TEXT, scan_root TEXT, first_seen REAL, last_scanned REAL)",
            true, "FileIndexDatabase: Dropping stale file_index table (old schema with file_size)"},
        MigrationCase {"WithoutPathKey",
            "CREATE TABLE file_index (id INTEGER PRIMARY KEY, path TEXT UNIQUE, relative_path TEXT, shortened_components TEXT,"
            " scan_root TEXT, first_seen REAL, last_scanned REAL)",
            false, "FileIndexDatabase: Dropping file_index table (missing path_key column)"},
        MigrationCase {"WithoutShortenedComponents",
            "CREATE TABLE file_index (id INTEGER PRIMARY KEY, path TEXT, path_key TEXT UNIQUE, relative_path TEXT,"
            " scan_root TEXT, first_seen REAL, last_scanned REAL)",
            true, "FileIndexDatabase: Dropping file_index table (missing shortened_components column)"},
        MigrationCase {"Current",
            "CREATE TABLE file_index (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL, path_key TEXT NOT NULL UNIQUE,"
            " relative_path TEXT NOT NULL, is_directory INTEGER NOT NULL DEFAULT 0, has_issues INTEGER NOT NULL DEFAULT 0,"
            " issue_count INTEGER NOT NULL DEFAULT 0, issue_types TEXT, proposed_rename TEXT, needs_rename INTEGER NOT NULL DEFAULT 0,"
            " shortened_components TEXT, first_seen REAL NOT NULL, last_scanned REAL NOT NULL, scan_root TEXT NOT NULL)",
            true, nullptr}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Databases written before carry a second index on path_key; opening drops it
// and keeps every row, and the one-pass comparison still finds them.
TEST(FileIndexDatabaseStorage, DuplicateKeyIndexOfOlderDatabasesIsDroppedAndRowsKept)
{
    TempDir dir;
    const std::string path = dir / "tessaline.db";
    {
        auto database = openOrFail(path);
        ASSERT_TRUE(database);
        ASSERT_TRUE(database->upsertFiles({test::makeResult("/r", "a"), test::makeResult("/r", "b/c")}, "/r", test::atSeconds(5)));
        database->close();
        RawDatabase raw(path);
        // The extra index is added through a raw connection after close, which reproduces an older
        // database on the next open.
        raw.exec("CREATE INDEX idx_path_key ON file_index(path_key)");
    }
    auto database = openOrFail(path);
    ASSERT_TRUE(database);
    RawDatabase raw(path);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_path_key'"), 0);
    // Only the index made by the UNIQUE constraint on path_key is left.
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM pragma_index_list('file_index') WHERE origin = 'u'"), 1);
    EXPECT_EQ(database->totalCount("/r"), 2);
    // The rows a and b/c were written before. The path /r/a matches a row and /r/new matches none,
    // giving the flags {1, 0}, one per path passed and in the same order. The single unseen row id
    // expected is for b/c, the indexed row that was not passed in.
    const auto match = database->matchIndexedPaths({{"/r/a", false}, {"/r/new", false}}, {});
    ASSERT_TRUE(match.valid);
    EXPECT_EQ(match.indexed, (std::vector<std::uint8_t> {1, 0}));
    EXPECT_EQ(match.unseenRowIds.size(), 1u);
}

TEST(FileIndexDatabaseStorage, CloseTwiceSaysAlreadyClosedAndLaterOperationsDoNothing)
{
    TempDir dir;
    auto database = openOrFail(dir / "tessaline.db");
    ASSERT_TRUE(database);
    LogWatcher log;
    database->close();
    EXPECT_TRUE(log.waitFor("FileIndexDatabase closed"));
    database->close();
    // The second close finds no connection and logs that instead of failing. Each close also logs
    // the thread it was called on.
    EXPECT_TRUE(log.waitFor("FileIndexDatabase: close() — already closed (db is nil)"));
    EXPECT_TRUE(log.waitFor("FileIndexDatabase: close() called on thread "));
    EXPECT_FALSE(database->isOpen());
    // After close, each call gives its empty answer: -1 for a record id, 0 for a count, no rows
    // for a fetch.
    EXPECT_EQ(database->startScanRecord("/r", "Manual"), -1);
    EXPECT_EQ(database->totalCount("/r"), 0);
    EXPECT_TRUE(database->fetchFiles("/r", 10, 0).empty());
}

TEST(FileIndexDatabaseStorage, PendingCountIsOneWhileAJobRunsAndZeroAfter)
{
    TempDir dir;
    auto database = openOrFail(dir / "tessaline.db");
    ASSERT_TRUE(database);
    EXPECT_EQ(database->pendingWorkCount(), 0);
    Gate started;
    Gate release;
    database->performAsync([&] {
        started.open();
        release.wait();
    });
    // Waiting for started makes sure the job is already running, so the count of 1 includes a
    // running job and not only queued ones.
    started.wait();
    EXPECT_EQ(database->pendingWorkCount(), 1);
    // This is the only database with work in the process at that moment, so the count across all
    // databases is also 1.
    EXPECT_EQ(FileIndexDatabase::pendingWorkCountOfAllDatabases(), 1);
    release.open();
    database->waitForPendingWrites();
    EXPECT_EQ(database->pendingWorkCount(), 0);
}

TEST(FileIndexDatabaseStorage, JobsRunInSubmissionOrder)
{
    TempDir dir;
    auto database = openOrFail(dir / "tessaline.db");
    ASSERT_TRUE(database);
    std::vector<int> order;
    // The vector has no lock around it. The check relies on the jobs running one at a time, and
    // the sorted order shows they ran in the order they were submitted.
    for (int i = 0; i < 20; ++i) {
        database->performAsync([&order, i] { order.push_back(i); });
    }
    FileIndexDatabase::waitForAllDatabases();
    ASSERT_EQ(order.size(), 20U);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(database->pendingWorkCount(), 0);
}

TEST(FileIndexDatabaseStorage, WriteQueuedBeforeCloseIsNotLost)
{
    TempDir dir;
    const std::string path = dir / "tessaline.db";
    Gate release;
    auto database = openWithHeldWrite(path, release);
    ASSERT_TRUE(database);
    // The gate opens after 100 ms from another thread, while close is already waiting on the held
    // write.
    std::thread opener([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.open();
    });
    database->close();  // lets the queued write finish first
    opener.join();
    EXPECT_EQ(database->pendingWorkCount(), 0);

    // A job queued after close finds no connection and writes nothing.
    database->performAsync([database] {
        database->upsertFiles({test::makeResult("/r", "after-close.txt")}, "/r", test::atSeconds(100));
    });
    database->waitForPendingWrites();
    EXPECT_EQ(database->pendingWorkCount(), 0);

    RawDatabase raw(path);
    // Only the write queued before close reached the file; the job queued after close changed
    // nothing.
    EXPECT_EQ(raw.column("SELECT relative_path FROM file_index"), std::vector<std::string> {"late.txt"});
}

// An object opened on a file that another one still has writes queued to
// (one closing in the background after a scan, say) reads the file as those
// writes leave it, not as it was before them.
TEST(FileIndexDatabaseStorage, AnotherObjectOfTheFileReadsItAsTheQueuedWritesLeaveIt)
{
    TempDir dir;
    const std::string path = dir / "tessaline.db";
    Gate release;
    const auto writer = openWithHeldWrite(path, release);
    ASSERT_TRUE(writer);
    const LogWatcher log;
    // The open runs on its own thread, because it blocks until the writer's held job has finished.
    auto reading = std::async(std::launch::async, [&path] {
        const auto reader = openOrFail(path);
        return reader ? reader->totalCount("/r") : -1;
    });
    // The gate opens only after this log line appears (or the wait gives up), so the reader must
    // have waited and then counted the row the write added.
    const bool waited = log.waitFor("FileIndexDatabase: waiting for the writes another connection queued to " + path);
    release.open();
    EXPECT_TRUE(waited);
    EXPECT_EQ(reading.get(), 1);
    writer->waitForPendingWrites();  // the held write ends before its gate goes
}

TEST(FileIndexDatabaseStorage, ReadsWaitForWritesQueuedBeforeThem)
{
    TempDir dir;
    auto database = openOrFail(dir / "tessaline.db");
    ASSERT_TRUE(database);
    Gate release;
    database->performAsync([&release, database] {
        release.wait();
        // One file with one Collision issue, so both the total and the issue count become 1 once
        // this job runs.
        database->upsertFiles({test::makeResult("/r", "a.txt", false, {FileTransformationIssue::Collision {"b"}})}, "/r", test::atSeconds(5));
    });
    std::thread opener([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.open();
    });
    // The job is still blocked on its gate when this read starts, so a count of 1 shows the read
    // waited behind the queued write rather than reading 0.
    EXPECT_EQ(database->totalCount("/r"), 1);
    opener.join();
    EXPECT_EQ(database->issueCount("/r"), 1);
    // Several steps in one job see the same ordering.
    Gate second;
    database->performAsync([&second, database] {
        second.wait();
        database->touchPaths({"/r/a.txt"}, test::atSeconds(9));
    });
    second.open();
    std::vector<IndexedFile> rows;
    // sync runs the lambda on the queue after the touchPaths job, so the fetched row already has
    // the later scan time of 9 seconds.
    database->sync([&] { rows = database->fetchFiles("/r", 10, 0); });
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].lastScanned, test::atSeconds(9));
}

TEST(FileIndexDatabaseStorage, WaitsForALockHeldByAnotherConnection)
{
    TempDir dir;
    const std::string path = dir / "tessaline.db";
    auto database = openOrFail(path);
    ASSERT_TRUE(database);
    RawDatabase other(path);
    // BEGIN IMMEDIATE takes the write lock on the other connection and keeps it for 200 ms, until
    // the committer thread commits.
    other.exec("BEGIN IMMEDIATE");
    std::thread committer([&other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        other.exec("COMMIT");
    });
    // Without a busy timeout this write would fail at once with SQLITE_BUSY.
    const auto id = database->startScanRecord("/r", "Manual");
    committer.join();
    EXPECT_GT(id, 0);
}

TEST(FileIndexDatabaseStorage, CurrentFollowsTheLatestOpenAndEmptiesWhenItGoes)
{
    TempDir dir;
    auto first = openOrFail(dir / "one.db");
    auto second = openOrFail(dir / "two.db");
    ASSERT_TRUE(first && second);
    // current() follows the object opened last.
    EXPECT_EQ(FileIndexDatabase::current(), second);
    second.reset();
    // Once the second object is gone, current() is null even though the first one is still open;
    // it does not fall back to the first.
    EXPECT_EQ(FileIndexDatabase::current(), nullptr);
    EXPECT_EQ(first->path(), dir / "one.db");
}

TEST(FileIndexDatabaseStorage, VacuumRunsOnTheQueueWhenThereIsSpaceToReclaimAndTheCheckpointAlways)
{
    TempDir dir;
    auto database = openOrFail(dir / "tessaline.db");
    ASSERT_TRUE(database);
    std::vector<FileTransformationResult> results;
    std::vector<std::string> paths;
    // 2000 long names spread the table over many pages, so deleting most of them frees enough
    // pages for a VACUUM to run.
    for (int i = 0; i < 2000; ++i) {
        results.push_back(test::makeResult("/r", "folder/a file with a long enough name " + std::to_string(i) + ".txt"));
        paths.push_back(results.back().originalFile.path);
    }
    ASSERT_TRUE(database->upsertFiles(results, "/r", test::atSeconds(1)));
    {
        // Nothing was freed: only the checkpoint runs.
        LogWatcher log;
        database->scheduleVacuum();
        EXPECT_TRUE(log.waitFor("FileIndexDatabase: VACUUM skipped (0 of "));
        EXPECT_TRUE(log.waitFor(" pages free) + checkpoint completed in "));
        EXPECT_EQ(log.logged().find("VACUUM + checkpoint completed"), std::string::npos);
        // A checkpoint run in TRUNCATE mode empties the write-ahead log, leaving its file at zero
        // bytes.
        EXPECT_EQ(std::filesystem::file_size(dir / "tessaline.db-wal"), 0U);  // truncated by the checkpoint
    }
    const auto fullSize = std::filesystem::file_size(dir / "tessaline.db");
    paths.resize(1800);
    // 1800 of the 2000 paths are deleted, leaving 200 rows, which the count below checks.
    ASSERT_TRUE(database->deletePaths(paths));  // most pages become free
    {
        LogWatcher log;
        database->scheduleVacuum();
        EXPECT_TRUE(log.waitForTimedLine("FileIndexDatabase: VACUUM + checkpoint completed in ", 2));
        EXPECT_EQ(std::filesystem::file_size(dir / "tessaline.db-wal"), 0U);
        // After VACUUM the main file is under half its earlier size, since most of its pages were
        // freed.
        EXPECT_LT(std::filesystem::file_size(dir / "tessaline.db"), fullSize / 2);
        EXPECT_EQ(database->totalCount("/r"), 200);
    }
}

TEST(FileIndexDatabaseStorage, DatabaseInfoCountsRowsAndSumsTheThreeFiles)
{
    TempDir dir;
    // A path with no file gives no info at all, rather than zero counts.
    EXPECT_FALSE(FileIndexDatabase::databaseInfo(dir / "missing.db").has_value());

    const std::string bare = dir / "bare.db";
    {
        RawDatabase raw(bare);
        // A WAL database with no file_index table. The raw connection stays open, so the -wal and
        // -shm files still exist while their sizes are summed.
        raw.exec("PRAGMA journal_mode=WAL; CREATE TABLE other (x); INSERT INTO other VALUES (1)");
        const auto info = FileIndexDatabase::databaseInfo(bare);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->rowCount, 0);
        const auto sum = std::filesystem::file_size(bare) + std::filesystem::file_size(bare + "-wal") + std::filesystem::file_size(bare + "-shm");
        EXPECT_EQ(info->totalSize, sum);
        EXPECT_GT(std::filesystem::file_size(bare + "-wal"), 0U);
    }

    const std::string indexed = dir / "tessaline.db";
    auto database = openOrFail(indexed);
    ASSERT_TRUE(database);
    // The three rows lie under two roots, and rowCount counts all of them, not only those of /r.
    database->upsertFiles({test::makeResult("/r", "a"), test::makeResult("/r", "b"), test::makeResult("/s", "c")}, "/r", test::atSeconds(1));
    const auto info = FileIndexDatabase::databaseInfo(indexed);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->rowCount, 3);
    EXPECT_GE(info->totalSize, std::filesystem::file_size(indexed));
}

TEST(FileIndexDatabaseStorage, ResetRemovesTheFilesAfterPendingWritesAndClosesOpenDatabases)
{
    TempDir dir;
    const std::string path = dir / "tessaline.db";
    auto database = openOrFail(path);
    ASSERT_TRUE(database);
    std::atomic<bool> jobRan {false};
    // The job sleeps 50 ms before setting the flag, so a reset that did not wait for queued work
    // would see it still false.
    database->performAsync([&jobRan] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        jobRan = true;
    });
    LogWatcher log;
    // The reset waits for the queued job, closes the open object, and only then deletes the main,
    // -wal and -shm files.
    FileIndexDatabase::resetDatabase(path);
    EXPECT_TRUE(jobRan);
    EXPECT_FALSE(database->isOpen());
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_FALSE(std::filesystem::exists(path + suffix)) << suffix;
    }
    EXPECT_TRUE(log.waitFor("Database reset: deleted files at " + path));
}

TEST(FileIndexDatabaseStorage, ResetWithOnlyTheMainFileStillLogs)
{
    TempDir dir;
    // The file holds a single byte that is not a database, and there is no -wal or -shm beside it.
    // The reset still deletes it and logs.
    dir.writeFile("only.db", "x");
    LogWatcher log;
    FileIndexDatabase::resetDatabase(dir / "only.db");
    EXPECT_FALSE(dir.exists("only.db"));
    EXPECT_TRUE(log.waitFor("Database reset: deleted files at " + dir / "only.db"));
}
}  // namespace
}  // namespace tess
