// The full check's scans of every table and index beside the quick check:
// they agree on every sound file whatever its values hold, disagree on each
// kind of damage the quick check passes (and the verdict is then SQLite's
// own; on bytes changed at random the verdict is integrity_check's), leave
// to integrity_check the schemas they do not model, stop when asked, and
// never turn another connection's writes into a damaged verdict.

#include "index/IndexContentCheck.h"
#include "DamagedIndex.h"
#include "IndexTestSupport.h"
#include "RawDatabase.h"
#include "TempDir.h"
#include "index/IndexFileCheck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

namespace tess {
namespace {

using Outcome = IndexContentCheck::Finding::Outcome;
using Verdict = IndexFileCheck::Integrity::Verdict;
using test::RawDatabase;
using test::TempDir;
using ::testing::HasSubstr;

constexpr int kBusyTimeout = 5000;
constexpr int kRows = 2000;

const std::function<bool()> kNever = [] { return false; };

// Numbers of every kind and size, text, blobs and NULLs, one per `i`.
std::string mixedValue(int i)
{
    const std::string n = std::to_string(i);
    switch (i % 12) {
    case 0:
        return n;
    case 1:
        return n + ".5";
    case 2:
        return n + ".0";
    case 3:
        return "'" + n + "'";
    case 4: {
        char blob[16];
        std::snprintf(blob, sizeof blob, "x'%04x'", static_cast<unsigned>(i) & 0xFFFFU);
        return blob;
    }
    case 5:
        return "NULL";
    case 6:
        return "9223372036854775807 - " + n;
    case 7:
        return "9.2233720368547758e18 + " + n;
    case 8:
        return "-9.2233720368547758e18 - " + n;
    case 9:
        return "1e300 * " + n;
    case 10:
        return "-0.0";
    default:
        return n + " % 7";
    }
}

// A read-only connection of its own, as the idle check opens one.
class Reader {
public:
    explicit Reader(const std::string& path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr), SQLITE_OK);
    }
    ~Reader() { sqlite3_close_v2(m_db); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

Outcome scanOutcome(const std::string& path, std::string* detail = nullptr)
{
    const Reader reader(path);
    const std::optional<IndexContentCheck> check = IndexContentCheck::plan(reader.handle());
    if (!check) {
        ADD_FAILURE() << "no plan for " << path;
        return Outcome::stopped;
    }
    const IndexContentCheck::Finding finding = check->run(
        path, kBusyTimeout, [] {}, kNever);
    if (detail != nullptr) {
        *detail = finding.detail;
    }
    return finding.outcome;
}

IndexFileCheck::Integrity fullCheckOf(const std::string& path, const std::function<bool()>& shouldStop = kNever)
{
    const Reader reader(path);
    return IndexFileCheck::fullCheck(reader.handle(), path, kBusyTimeout, shouldStop);
}

TEST(IndexContentCheck, EveryDamageTheQuickCheckPassesIsFoundAndTheVerdictIsSqlitesOwn)
{
    for (const test::HiddenDamage damage : test::allHiddenDamages()) {
        SCOPED_TRACE(test::nameOf(damage));
        const TempDir dir;
        const std::string path = dir.path() + "/tessaline.db";
        test::makeIndex(path, kRows);
        {
            const Reader reader(path);
            const std::optional<IndexContentCheck> check = IndexContentCheck::plan(reader.handle());
            ASSERT_TRUE(check.has_value());
            EXPECT_EQ(check->tableCount(), 1U);
            EXPECT_EQ(check->indexCount(), 3U);
        }
        EXPECT_EQ(scanOutcome(path), Outcome::agrees);
        test::damageUnseen(path, damage);  // checks that the quick check passes it

        std::string detail;
        EXPECT_EQ(scanOutcome(path, &detail), Outcome::disagrees);
        EXPECT_THAT(detail, HasSubstr("idx_scan_root_issues"));
        const IndexFileCheck::Integrity integrity = fullCheckOf(path);
        EXPECT_EQ(integrity.verdict, Verdict::damaged);
        const std::string sqliteSays = test::integrityCheckOf(path);
        EXPECT_THAT(integrity.detail, HasSubstr(sqliteSays.substr(0, sqliteSays.find("; "))));
    }
}

// Values as SQLite orders them across kinds: integers and reals by value
// (reals without a fraction stored as integers), text, blobs, NULLs (many
// in a UNIQUE index), descending keys, ties settled by later keys and the
// row id, several tables, one without an index.
// SQLite's own verdict: damage when its check `pragma` answers anything but
// "ok", or cannot run to its end.
bool sqliteFindsDamage(const std::string& path, const char* pragma)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    bool damaged = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db, pragma, -1, &statement, nullptr) != SQLITE_OK;
    int rc = SQLITE_ROW;
    while (!damaged && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        damaged = answer == nullptr || std::string_view(answer) != "ok";
    }
    damaged = damaged || rc != SQLITE_DONE;
    sqlite3_finalize(statement);
    sqlite3_close_v2(db);
    return damaged;
}

// Bytes changed in any page but the first, a few at a time: wherever SQLite's
// integrity_check finds damage the full check does too, and nowhere else.
TEST(IndexContentCheck, OnRandomlyChangedBytesItsVerdictIsTheIntegrityChecks)
{
    constexpr int kRounds = 80;
    const TempDir dir;
    const std::string pristine = dir.path() + "/pristine.db";
    const std::string path = dir.path() + "/changed.db";
    test::makeIndex(pristine, kRows);
    ASSERT_EQ(test::integrityCheckOf(pristine), "ok");
    constexpr std::uintmax_t kPageSize = 4096;
    const std::uintmax_t pages = std::filesystem::file_size(pristine) / kPageSize;
    int damagedRounds = 0;
    int hiddenRounds = 0;  // damage that only the full check finds
    for (int round = 0; round < kRounds; ++round) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(path + suffix);
        }
        std::filesystem::copy_file(pristine, path);
        std::mt19937 random(static_cast<std::mt19937::result_type>(round));
        const std::uintmax_t page = 1 + random() % (pages - 1);  // any page but the first (the header)
        {
            std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
            for (std::uint32_t change = 0, changes = 1 + random() % 4; change < changes; ++change) {
                const auto offset = static_cast<std::streamoff>(page * kPageSize + random() % kPageSize);
                char byte = 0;
                file.seekg(offset);
                file.get(byte);
                file.seekp(offset);
                file.put(static_cast<char>(byte ^ static_cast<char>(1 + random() % 255)));
            }
            ASSERT_TRUE(file.good());
        }
        const bool expected = sqliteFindsDamage(path, "PRAGMA integrity_check");
        hiddenRounds += expected && !sqliteFindsDamage(path, "PRAGMA quick_check") ? 1 : 0;
        const IndexFileCheck::Integrity integrity = fullCheckOf(path);
        const bool found = integrity.verdict == Verdict::damaged || integrity.verdict == Verdict::unreadable;
        EXPECT_EQ(found, expected) << "round " << round << ", page " << page + 1 << ": " << integrity.detail;
        damagedRounds += expected ? 1 : 0;
    }
    // Most changes are found, most of them by the full check alone (3,000
    // rounds: 2,710 found, 2,231 of them missed by the quick check).
    EXPECT_GE(damagedRounds, kRounds / 2);
    EXPECT_GE(hiddenRounds, kRounds / 3);
}

TEST(IndexContentCheck, ASoundFileAgreesWhateverItsValuesHold)
{
    const TempDir dir;
    const std::string path = dir.path() + "/values.db";
    {
        RawDatabase raw(path);
        raw.exec("PRAGMA journal_mode = WAL;"
                 "CREATE TABLE t (a INTEGER PRIMARY KEY, b, c REAL, d TEXT UNIQUE, e BLOB);"
                 "CREATE INDEX t_b ON t(b DESC, c);"
                 "CREATE INDEX t_c ON t(c);"
                 "CREATE UNIQUE INDEX t_de ON t(e, d DESC);"
                 "CREATE TABLE u (x TEXT NOT NULL, y INTEGER);"
                 "CREATE INDEX u_xy ON u(x, y);"
                 "CREATE TABLE plain (z);");
        raw.exec("BEGIN");
        for (int i = 0; i < kRows; ++i) {
            const std::string c = std::to_string(i / 4) + (i % 3 == 0 ? "" : ".25");
            const std::string d = i % 5 == 0 ? "NULL" : "'" + std::string(static_cast<std::size_t>(i % 40), 'n') + std::to_string(i) + "'";
            const std::string e = i % 2 == 0 ? "NULL" : "x'" + std::string(static_cast<std::size_t>(2 * (i % 3 + 1)), 'a') + "'";
            raw.exec("INSERT INTO t (b, c, d, e) VALUES (" + mixedValue(i) + ", " + c + ", " + d + ", " + e + ")");
            raw.exec("INSERT INTO u VALUES ('name " + std::to_string(i % 97) + "', " + (i % 4 == 0 ? "NULL" : std::to_string(i % 11)) + ")");
            raw.exec("INSERT INTO plain VALUES (" + std::to_string(i) + ")");
        }
        raw.exec("COMMIT");
    }
    ASSERT_EQ(test::integrityCheckOf(path), "ok");
    {
        const Reader reader(path);
        const std::optional<IndexContentCheck> check = IndexContentCheck::plan(reader.handle());
        ASSERT_TRUE(check.has_value());
        EXPECT_EQ(check->tableCount(), 2U);
        EXPECT_EQ(check->indexCount(), 5U);  // d's own, t_b, t_c, t_de, u_xy
    }
    std::string detail;
    EXPECT_EQ(scanOutcome(path, &detail), Outcome::agrees) << detail;
    EXPECT_EQ(fullCheckOf(path).verdict, Verdict::sound);
}

TEST(IndexContentCheck, SchemasItDoesNotModelAreLeftToTheIntegrityCheck)
{
    const struct {
        const char* name;
        const char* schema;
    } cases[] = {
        {"an index on an expression", "CREATE TABLE t (a TEXT); CREATE INDEX t_a ON t(lower(a));"},
        {"a partial index", "CREATE TABLE t (a TEXT); CREATE INDEX t_a ON t(a) WHERE a > 'm';"},
        {"another collation", "CREATE TABLE t (a TEXT); CREATE INDEX t_a ON t(a COLLATE NOCASE);"},
        {"a column's collation", "CREATE TABLE t (a TEXT COLLATE RTRIM); CREATE INDEX t_a ON t(a);"},
        {"no row ids", "CREATE TABLE t (a TEXT PRIMARY KEY, b) WITHOUT ROWID; CREATE INDEX t_b ON t(b);"},
        {"a CHECK constraint", "CREATE TABLE t (a TEXT CHECK (length(a) < 100)); CREATE INDEX t_a ON t(a);"},
        {"a generated column", "CREATE TABLE t (a TEXT, b TEXT AS (upper(a))); CREATE INDEX t_a ON t(a);"},
        {"a column named like the row id", "CREATE TABLE t (oid TEXT, a TEXT); CREATE INDEX t_a ON t(a);"},
    };
    for (const auto& [name, schema] : cases) {
        SCOPED_TRACE(name);
        const TempDir dir;
        const std::string path = dir.path() + "/schema.db";
        {
            RawDatabase raw(path);
            raw.exec(schema);
            raw.exec("INSERT INTO t (a) VALUES ('one'), ('Two'), ('three  ')");
        }
        {
            const Reader reader(path);
            EXPECT_FALSE(IndexContentCheck::plan(reader.handle()).has_value());
        }
        EXPECT_EQ(fullCheckOf(path).verdict, Verdict::sound);
    }
}

TEST(IndexContentCheck, AStopEndsTheScansAndTheCheckUnfinished)
{
    const TempDir dir;
    const std::string path = dir.path() + "/tessaline.db";
    test::makeIndex(path, 30000);
    const Reader reader(path);
    const std::optional<IndexContentCheck> check = IndexContentCheck::plan(reader.handle());
    ASSERT_TRUE(check.has_value());
    const std::function<bool()> always = [] { return true; };
    EXPECT_EQ(check->run(
                       path, kBusyTimeout, [] {}, always)
                  .outcome,
        Outcome::stopped);
    EXPECT_EQ(fullCheckOf(path, always).verdict, Verdict::unfinished);
}

// The scans' connections start their reads one after the other: a commit in
// between shows them different rows. That must never read as damage.
TEST(IndexContentCheck, AnotherConnectionsWritesDuringTheCheckNeverMakeItDamaged)
{
    const TempDir dir;
    const std::string path = dir.path() + "/tessaline.db";
    test::makeIndex(path, kRows);
    std::atomic<bool> done {false};
    std::atomic<int> commits {0};
    std::latch firstCommit(1);
    std::thread writer([&] {
        RawDatabase raw(path);
        raw.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF");  // commits close together
        sqlite3_busy_timeout(raw.handle(), kBusyTimeout);
        for (int i = 0; !done; ++i) {
            raw.exec("UPDATE file_index SET has_issues = 1 - has_issues, relative_path = relative_path || 'x', last_scanned = "
                + std::to_string(i) + " WHERE id = " + std::to_string(1 + i % kRows));
            if (++commits == 1) {
                firstCommit.count_down();
            }
        }
    });
    firstCommit.wait();
    for (int round = 0; round < 20; ++round) {
        const IndexFileCheck::Integrity integrity = fullCheckOf(path);
        EXPECT_EQ(integrity.verdict, Verdict::sound) << integrity.detail;
    }
    done = true;
    writer.join();
    EXPECT_GT(commits.load(), 20);
}

}  // namespace
}  // namespace tess
