/*
 * Checks that each index of a SQLite file's plain tables holds exactly the entries its table's
 * rows call for, and that each index's entries lie in the index's order. plan() reads the schema
 * once and builds two kinds of SELECT. For each table, one reads the row id and every indexed
 * column without an index; for each index, one reads its key columns and the row id through that
 * index. A table or index the plan cannot model leaves no plan at all. run() reads every table and
 * index at once, each on its own connection and thread. Each scan sums one hash per entry,
 * whatever the order of the entries, so findingOf() can compare the counts and sums of a table's
 * rows with those of each of its indexes.
 */
#include "index/IndexContentCheck.h"

#include "index/ReadOnlyConnection.h"
#include "index/SqliteInterrupter.h"
#include "index/SqliteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

namespace tess {

namespace {

// Starting value of the hash chain of every index entry, shared by table and index scans so that
// the same entry hashes alike in both.
constexpr std::uint64_t kEntrySeed = 0x9E3779B97F4A7C15ULL;
// Doubles from -2^63 up to (not including) 2^63 convert to a 64-bit integer.
constexpr double kInt64Bound = 9223372036854775808.0;

// One value of a row or of an index entry, as SQLite compares them: NULL
// first, then numbers (integers and reals by value), text, blobs.
struct Value {
    // The enumerators follow SQLite's order of storage classes; compare() orders values of
    // different kinds by this declaration order.
    enum class Kind { null,
        number,
        text,
        blob };
    Kind kind = Kind::null;
    bool integral = true;  // `integer` holds the number, else `real`
    std::int64_t integer = 0;
    double real = 0.0;
    std::string bytes;  // text or blob
};

void readValue(sqlite3_stmt* statement, int column, Value& value)
{
    // Each case sets only the members its kind uses, and compare() and hashOf() read only those,
    // so values left from an earlier row are never read.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        value.kind = Value::Kind::number;
        value.integral = true;
        value.integer = sqlite3_column_int64(statement, column);
        return;
    case SQLITE_FLOAT: {
        // A real with no fraction is the integer it equals: tables may store
        // it as one, and SQLite orders 3 and 3.0 as equal.
        const double real = sqlite3_column_double(statement, column);
        value.kind = Value::Kind::number;
        // The range test comes first because converting a double outside the int64 range is
        // undefined: 3.0 becomes integer 3, while 2.5 and 1e19 stay real.
        value.integral = real >= -kInt64Bound && real < kInt64Bound && real == static_cast<double>(static_cast<std::int64_t>(real));
        value.integer = value.integral ? static_cast<std::int64_t>(real) : 0;
        value.real = real;
        return;
    }
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        value.kind = Value::Kind::text;
        // The length comes from sqlite3_column_bytes, so text holding zero bytes is kept whole.
        value.bytes.assign(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        return;
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement, column));
        value.kind = Value::Kind::blob;
        value.bytes.assign(blob != nullptr ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        return;
    }
    default:
        value.kind = Value::Kind::null;
        return;
    }
}

int sign(auto difference)
{
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

// An integer against a real, exactly (the real has a fraction or lies
// beyond the integers).
int compareIntegerWithReal(std::int64_t integer, double real)
{
    if (real < -kInt64Bound) {
        return 1;
    }
    if (real >= kInt64Bound) {
        return -1;
    }
    // Example: integer 3 against 2.5 truncates to 2 and returns 1 at once; integer 2 against 2.5
    // truncates to an equal 2, so the sign of 2 - 2.5 gives -1.
    const auto truncated = static_cast<std::int64_t>(real);
    if (integer != truncated) {
        return integer < truncated ? -1 : 1;
    }
    return sign(static_cast<double>(integer) - real);
}

int compareNumbers(const Value& a, const Value& b)
{
    if (a.integral && b.integral) {
        return a.integer < b.integer ? -1 : (a.integer > b.integer ? 1 : 0);
    }
    if (a.integral) {
        return compareIntegerWithReal(a.integer, b.real);
    }
    if (b.integral) {
        // Swapping the operands and negating the result lets one helper serve both mixed cases.
        return -compareIntegerWithReal(b.integer, a.real);
    }
    return a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
}

// SQLite's order with the BINARY collation.
int compare(const Value& a, const Value& b)
{
    // Values of different kinds never compare by content: a number lies below any text, whatever
    // its value.
    if (a.kind != b.kind) {
        return a.kind < b.kind ? -1 : 1;
    }
    switch (a.kind) {
    case Value::Kind::null:
        return 0;
    case Value::Kind::number:
        return compareNumbers(a, b);
    default:
        // char_traits compares bytes as unsigned char, so bytes above 0x7F sort after ASCII, which
        // matches the bytewise order of BINARY.
        return sign(std::string_view(a.bytes).compare(b.bytes));
    }
}

std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::uint64_t hashOf(const Value& value)
{
    switch (value.kind) {
    case Value::Kind::null:
        return mix(1);
    case Value::Kind::number:
        // Each kind is tagged with its own small constant before mixing. Integral reals arrive
        // here as integers, so 3 stored in a table and 3.0 read from an index hash alike.
        return value.integral ? mix(2 ^ mix(static_cast<std::uint64_t>(value.integer))) : mix(3 ^ mix(std::bit_cast<std::uint64_t>(value.real)));
    case Value::Kind::text:
        return mix(4 ^ std::hash<std::string_view> {}(value.bytes));
    default:
        return mix(5 ^ std::hash<std::string_view> {}(value.bytes));
    }
}

std::string quoted(std::string_view name)
{
    // Doubles each inner quote: a"b becomes "a""b".
    std::string text = "\"";
    for (const char c : name) {
        text += c;
        if (c == '"') {
            text += c;
        }
    }
    return text + "\"";
}

std::string upper(std::string_view text)
{
    std::string result(text);
    // Only ASCII letters change, whatever the locale; every keyword and row id name searched for
    // is ASCII.
    std::transform(result.begin(), result.end(), result.begin(), [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return result;
}

// An ordinary table with row ids and no CHECK constraints, as far as its
// CREATE statement tells (any doubt counts against it).
bool isPlainTable(std::string_view sql)
{
    const std::string text = upper(sql);
    // The search covers the whole statement, so a name that merely contains one of these words
    // also rejects the table.
    return text.starts_with("CREATE TABLE") && text.find("WITHOUT") == std::string::npos && text.find("CHECK") == std::string::npos
        && text.find("STRICT") == std::string::npos;
}

bool namesTheRowId(std::string_view name)
{
    const std::string text = upper(name);
    // With a column of one of these names, rowid in the scans' SELECTs would mean that column
    // rather than the row id.
    return text == "ROWID" || text == "_ROWID_" || text == "OID";
}

// Hands each row of `sql` (its ?1 bound to `name` unless empty) to `row`;
// false when the statement failed or `row` answered false.
bool forEachRow(sqlite3* db, const char* sql, const std::string& name, const std::function<bool(const SqliteStatement&)>& row)
{
    SqliteStatement statement(db, sql);
    if (!statement) {
        return false;
    }
    if (!name.empty()) {
        statement.bindText(1, name);
    }
    int rc = SQLITE_ROW;
    while ((rc = statement.step()) == SQLITE_ROW) {
        // A false from row ends the walk at once, and the caller sees the same false as for a
        // failed statement.
        if (!row(statement)) {
            return false;
        }
    }
    // Any code other than SQLITE_DONE after the last row, such as an error mid-walk, counts as
    // failure.
    return rc == SQLITE_DONE;
}

std::string messageOf(sqlite3* db)
{
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    return message != nullptr ? message : "Unknown error";
}

}  // namespace

// One table or one index read from start to end on a connection of its own.
struct IndexContentCheck::Scan {
    Scan(const Table& ofTable, const Index* ofIndex)
        : table(&ofTable)
        , index(ofIndex)
    {
    }

    const Table* table;
    const Index* index;  // none: the table's own rows
    // Closed with the scan, after the thread that uses it.
    std::unique_ptr<ReadOnlyConnection> reader = std::make_unique<ReadOnlyConnection>();
    sqlite3* connection = nullptr;  // the reader's

    bool started = false;
    bool stopped = false;
    bool failed = false;
    std::string detail;
    std::int64_t count = 0;
    // In a table scan, sums[i] adds up the entry hashes that index i should hold; an index scan
    // keeps one sum of the entries it actually holds.
    std::vector<std::uint64_t> sums;  // per index of the table, or the index's own

    void run() noexcept
    {
        try {
            if (index == nullptr) {
                sums.assign(table->indexes.size(), 0);
                finish(readTable());
            } else {
                sums.assign(1, 0);
                finish(readIndex());
            }
        } catch (...) {
            failed = true;
            detail = "the scan of " + (index != nullptr ? index->name : table->name) + " stopped on an unexpected failure";
        }
    }

private:
    void finish(int rc)
    {
        // A failure already recorded, such as an out-of-order entry that returned SQLITE_DONE,
        // keeps its own detail.
        if (failed || rc == SQLITE_DONE) {
            return;
        }
        // An interrupted read counts as stopped, not as a disagreement.
        if (rc == SQLITE_INTERRUPT) {
            stopped = true;
            return;
        }
        failed = true;
        detail = "reading " + (index != nullptr ? index->name : table->name) + ": " + messageOf(connection);
    }

    int readTable()
    {
        SqliteStatement statement(connection, table->select);
        if (!statement) {
            return sqlite3_errcode(connection);
        }
        Value value;
        std::vector<std::uint64_t> hashes(table->fieldCount);  // of each field of the row, once
        int rc = SQLITE_ROW;
        while ((rc = statement.step()) == SQLITE_ROW) {
            for (std::size_t field = 0; field < hashes.size(); ++field) {
                readValue(statement.handle(), static_cast<int>(field), value);
                hashes[field] = hashOf(value);
            }
            for (std::size_t i = 0; i < table->indexes.size(); ++i) {
                std::uint64_t entry = kEntrySeed;
                // Chains the hashes of the index's key fields in key order, then the row id (field
                // 0), the same chain readIndex builds; for index (b) and row 7 with b 'x', both
                // give mix(mix(seed ^ h('x')) ^ h(7)).
                for (const int field : table->indexes[i].fields) {
                    entry = mix(entry ^ hashes[static_cast<std::size_t>(field)]);
                }
                // Addition makes the sum independent of order, so rows read in row id order can
                // match entries read in key order.
                sums[i] += mix(entry ^ hashes[0]);
            }
            ++count;
        }
        return rc;
    }

    int readIndex()
    {
        SqliteStatement statement(connection, index->select);
        if (!statement) {
            return sqlite3_errcode(connection);
        }
        const std::size_t keys = index->fields.size();
        // The key columns plus the row id, which the index's SELECT lists last.
        std::vector<Value> entry(keys + 1);
        std::vector<Value> previous(keys + 1);
        int rc = SQLITE_ROW;
        while ((rc = statement.step()) == SQLITE_ROW) {
            std::uint64_t hash = kEntrySeed;
            for (std::size_t column = 0; column <= keys; ++column) {
                readValue(statement.handle(), static_cast<int>(column), entry[column]);
                hash = mix(hash ^ hashOf(entry[column]));
            }
            // The first entry has nothing to follow; an entry out of order ends the scan as
            // failed, with the detail follows() wrote.
            if (count > 0 && !follows(entry, previous)) {
                failed = true;
                return SQLITE_DONE;
            }
            sums[0] += hash;
            ++count;
            // After the swap, previous holds this entry, and the next row overwrites the older
            // one.
            entry.swap(previous);
        }
        return rc;
    }

    // Whether `entry` may come after `previous`: later in the index's order,
    // and with another key in a UNIQUE index (NULLs are never equal there).
    bool follows(const std::vector<Value>& entry, const std::vector<Value>& previous)
    {
        const std::size_t keys = index->fields.size();
        bool anyNull = false;
        for (std::size_t column = 0; column < keys; ++column) {
            anyNull = anyNull || entry[column].kind == Value::Kind::null;
            if (const int order = compare(entry[column], previous[column]); order != 0) {
                // Example: in an ascending column, order -1 (entry below previous) makes false ==
                // false, so the entry is out of order; in a descending column, order 1 is.
                if ((order > 0) == index->descending[column]) {
                    detail = "entry " + std::to_string(count + 1) + " of " + index->name + " is out of order";
                    return false;
                }
                return true;
            }
        }
        // All keys are equal: a UNIQUE index allows that only when one of the keys is NULL.
        if (index->unique && !anyNull) {
            detail = "entries " + std::to_string(count) + " and " + std::to_string(count + 1) + " of the unique " + index->name
                + " hold one key";
            return false;
        }
        // Equal keys must then be ordered by a strictly rising row id, so a repeated entry also
        // fails here.
        if (compare(entry[keys], previous[keys]) <= 0) {
            detail = "entry " + std::to_string(count + 1) + " of " + index->name + " is out of order";
            return false;
        }
        return true;
    }
};

std::size_t IndexContentCheck::indexCount() const
{
    std::size_t count = 0;
    for (const Table& table : m_tables) {
        count += table.indexes.size();
    }
    return count;
}

std::optional<IndexContentCheck> IndexContentCheck::plan(sqlite3* db)
{
    std::vector<std::string> names;
    // A false for a table that is not plain ends the listing, so one such table leaves no plan at
    // all rather than a partial one.
    const bool listed = forEachRow(db, "SELECT name, sql FROM sqlite_schema WHERE type = 'table'", {}, [&](const SqliteStatement& row) {
        names.push_back(row.columnText(0));
        return isPlainTable(row.columnTextView(1));
    });
    if (!listed) {
        return std::nullopt;
    }
    IndexContentCheck check;
    for (const std::string& name : names) {
        std::optional<Table> table = planTable(db, name);
        if (!table) {
            return std::nullopt;
        }
        // A table with no index has nothing to compare and gets no scans.
        if (!table->indexes.empty()) {
            check.m_tables.push_back(std::move(*table));
        }
    }
    return check;
}

std::optional<IndexContentCheck::Table> IndexContentCheck::planTable(sqlite3* db, const std::string& name)
{
    std::vector<std::string> columns;  // by column id
    const bool plainColumns = forEachRow(db, "SELECT name, hidden FROM pragma_table_xinfo(?1) ORDER BY cid", name, [&](const SqliteStatement& row) {
        columns.push_back(row.columnText(0));
        return row.columnInt(1) == 0 && !namesTheRowId(columns.back());  // not generated or hidden, not the row id's name
    });
    Table table;
    table.name = name;
    std::vector<std::string> selected {"rowid"};
    std::vector<int> fieldOfColumn(columns.size(), -1);
    // Adds a column to the table's SELECT the first time an index needs it; t(a, b, c) with
    // indexes (c) and (a, c) selects rowid, "c", "a" and gives fields [1] and [2, 1].
    const auto fieldOf = [&](std::size_t column) {
        if (fieldOfColumn[column] < 0) {
            fieldOfColumn[column] = static_cast<int>(selected.size());
            selected.push_back(quoted(columns[column]));
        }
        return fieldOfColumn[column];
    };
    const bool plainIndexes = plainColumns
        && forEachRow(db, "SELECT name, \"unique\", partial FROM pragma_index_list(?1)", name, [&](const SqliteStatement& row) {
               Index index;
               index.name = row.columnText(0);
               index.unique = row.columnInt(1) != 0;
               // A partial index covers only some rows, so its sum could never match the table's;
               // it rejects the table.
               if (row.columnInt(2) != 0 || !planIndex(db, index, columns, fieldOf)) {
                   return false;
               }
               // planIndex left the SELECT ending in its key columns and a comma; INDEXED BY makes
               // SQLite read the entries through this index.
               index.select += "rowid FROM " + quoted(name) + " INDEXED BY " + quoted(index.name);
               table.indexes.push_back(std::move(index));
               return true;
           });
    if (!plainIndexes) {
        return std::nullopt;
    }
    table.fieldCount = selected.size();
    table.select = "SELECT ";
    for (std::size_t i = 0; i < selected.size(); ++i) {
        table.select += (i == 0 ? "" : ", ") + selected[i];
    }
    // NOT INDEXED keeps SQLite from reading the rows through an index, so the table's own rows are
    // what get compared.
    table.select += " FROM " + quoted(name) + " NOT INDEXED";
    return table;
}

bool IndexContentCheck::planIndex(sqlite3* db, Index& index, const std::vector<std::string>& columns,
    const std::function<int(std::size_t)>& fieldOf)
{
    index.select = "SELECT ";
    const bool plain = forEachRow(db, "SELECT cid, \"desc\", coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno", index.name,
        [&](const SqliteStatement& row) {
            const int column = row.columnInt(0);
            // Only BINARY is accepted because follows() orders values with compare(), which knows
            // no other collation.
            if (column < 0 || static_cast<std::size_t>(column) >= columns.size() || upper(row.columnTextView(2)) != "BINARY") {
                return false;  // an expression, the row id, or another collation
            }
            index.fields.push_back(fieldOf(static_cast<std::size_t>(column)));
            index.descending.push_back(row.columnInt(1) != 0);
            index.select += quoted(columns[static_cast<std::size_t>(column)]) + ", ";
            return true;
        });
    return plain && !index.fields.empty();
}

IndexContentCheck::Finding IndexContentCheck::run(const std::string& path, int busyTimeoutMilliseconds,
    const std::function<void()>& alongside, const std::function<bool()>& shouldStop) const
{
    // Every scan is built before any thread starts, because the threads hold references into this
    // vector, which must not reallocate afterwards.
    std::vector<Scan> scans;
    for (const Table& table : m_tables) {
        scans.emplace_back(table, nullptr);
        for (const Index& index : table.indexes) {
            scans.emplace_back(table, &index);
        }
    }
    std::vector<sqlite3*> connections;
    for (Scan& scan : scans) {
        // Every connection is opened before any scan starts, so a file that cannot be opened fails
        // the run before anything is read.
        const bool opened = scan.reader->open(path, busyTimeoutMilliseconds);
        scan.connection = scan.reader->handle();
        if (!opened) {
            // alongside is still called on this early return, so it runs once on every path.
            alongside();
            return Finding {Finding::Outcome::disagrees, "cannot open " + path + ": " + messageOf(scan.connection)};
        }
        connections.push_back(scan.connection);
    }
    {
        const SqliteInterrupter watchdog(connections, SqliteInterrupter::kRepeat, shouldStop);
        // Declared after the watchdog, so the threads are joined when the block ends, while the
        // watchdog still exists.
        std::vector<std::jthread> threads;  // joined before the watchdog goes
        threads.reserve(scans.size());
        try {
            for (Scan& scan : scans) {
                threads.emplace_back([&scan] { scan.run(); });
                // started is set only after its thread exists, so a scan whose thread could not be
                // created stays unstarted.
                scan.started = true;
            }
        } catch (...) {
            // No thread for the rest: they count as failed below.
        }
        // The caller's own work runs while the scans read; leaving the block then waits for every
        // thread.
        alongside();
    }

    return findingOf(scans);
}

IndexContentCheck::Finding IndexContentCheck::findingOf(const std::vector<Scan>& scans)
{
    Finding finding;
    const auto disagree = [&finding](std::string detail) {
        if (finding.outcome == Finding::Outcome::agrees) {
            finding = Finding {Finding::Outcome::disagrees, std::move(detail)};
        }
    };
    for (const Scan& scan : scans) {
        // A stop in any scan outweighs every failure, since the counts of an interrupted scan are
        // incomplete.
        if (scan.stopped) {
            return Finding {Finding::Outcome::stopped, {}};
        }
        if (!scan.started) {
            disagree("no thread could be started for the scan of " + (scan.index != nullptr ? scan.index->name : scan.table->name));
        } else if (scan.failed) {
            disagree(scan.detail);
        }
    }
    // Scans are laid out as each table's row scan followed by its index scans; tables with 2
    // indexes and 1 index give row scans at 0 and 3.
    for (std::size_t first = 0; first < scans.size() && finding.outcome == Finding::Outcome::agrees; first += scans[first].table->indexes.size() + 1) {
        const Scan& rows = scans[first];
        for (std::size_t i = 0; i < rows.table->indexes.size(); ++i) {
            const Scan& entries = scans[first + 1 + i];
            // The sums are compared only when the counts agree.
            if (entries.count != rows.count) {
                disagree(entries.index->name + " holds " + std::to_string(entries.count) + " entries for " + std::to_string(rows.count) + " rows");
            } else if (entries.sums[0] != rows.sums[i]) {
                disagree("the entries of " + entries.index->name + " differ from the rows of " + rows.table->name);
            }
        }
    }
    return finding;
}

}  // namespace tess
