#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace tess {

// Whether every index holds exactly the rows of its table: one entry per
// row, with the row's values and row id, in the index's order, and no two
// equal keys in a UNIQUE index. PRAGMA integrity_check finds the same by
// looking every row up in every index of its table, one after the other;
// here each table and each index is read once, all at the same time, on
// read-only connections of their own, and order-free sums of the entries'
// hashes are compared. Together with PRAGMA quick_check (the structure of
// every page, NOT NULL) it looks at what integrity_check looks at, for the
// schemas it plans.
//
// Each connection reads the state of the file its statement started on: a
// file written meanwhile can make them disagree. A disagreement is therefore
// a reason to run integrity_check, never a verdict of its own.
class IndexContentCheck {
public:
    struct Finding {
        enum class Outcome {
            agrees,  // every index holds its table's rows, in order
            disagrees,  // something differs, or a scan failed (see detail)
            stopped,  // stopped before the end
        };
        Outcome outcome = Outcome::agrees;
        std::string detail;  // what differed or failed first, one line
    };

    // The scans for the schema of `db`, or nothing where the schema holds
    // what they do not model (an index on an expression, a partial index, a
    // collation other than BINARY, a table without row ids, one with CHECK
    // constraints, generated columns or a column named like the row id) or
    // cannot be read: there only integrity_check can tell.
    static std::optional<IndexContentCheck> plan(sqlite3* db);

    // The tables that have indexes, and their indexes.
    std::size_t tableCount() const { return m_tables.size(); }
    std::size_t indexCount() const;

    // Runs every scan on a thread and connection of its own, opened on
    // `path` (waiting up to `busyTimeoutMilliseconds` for a lock), while
    // `alongside` runs on the calling thread. Stopped once `shouldStop`
    // (asked from another thread every few milliseconds) answers true.
    Finding run(const std::string& path, int busyTimeoutMilliseconds, const std::function<void()>& alongside,
        const std::function<bool()>& shouldStop) const;

private:
    struct Index {
        std::string name;
        std::string select;  // its key columns, then the row id, in its order
        std::vector<int> fields;  // where its key columns stand in the table's select
        std::vector<bool> descending;
        bool unique = false;
    };
    struct Table {
        std::string name;
        std::string select;  // the row id, then every column an index holds
        std::size_t fieldCount = 0;
        std::vector<Index> indexes;
    };
    struct Scan;

    // What the finished scans tell: stopped when any was, else the first
    // failure or difference.
    static Finding findingOf(const std::vector<Scan>& scans);
    static std::optional<Table> planTable(sqlite3* db, const std::string& name);
    // The key columns of `index` among the table's `columns`, each given its
    // place in the table's select by `fieldOf`; false for an index the scans
    // do not model.
    static bool planIndex(sqlite3* db, Index& index, const std::vector<std::string>& columns, const std::function<int(std::size_t)>& fieldOf);

    std::vector<Table> m_tables;
};

}  // namespace tess
