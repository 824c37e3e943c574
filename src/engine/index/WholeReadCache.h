#pragma once

struct sqlite3;

namespace tess {

// Holds the page cache of a connection small while it lives. A statement
// that reads every row, reads or deletes rows all over the index, or writes
// many rows keeps none of the pages it has met; in a full cache they would
// take memory the next statements' pages, and whatever the process
// allocates beside them, cannot reuse. Changed pages beyond the small cache
// go to the WAL before the commit, as SQLite spills them.
class WholeReadCache {
public:
    // The cache of every statement, and the one of a read of every row, in KiB.
    static constexpr int kCacheKiB = 64000;
    static constexpr int kWholeReadKiB = 2000;

    explicit WholeReadCache(sqlite3* db);
    ~WholeReadCache();
    WholeReadCache(const WholeReadCache&) = delete;
    WholeReadCache& operator=(const WholeReadCache&) = delete;

    // Sets the cache of `db` to `kibibytes`; its unused pages beyond that
    // are freed at once.
    static void setCacheSize(sqlite3* db, int kibibytes);

private:
    sqlite3* m_db;
};

}  // namespace tess
