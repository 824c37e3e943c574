/*
 * Opens a read-only SQLite connection without a per-call mutex, sets its busy timeout and a 256
 * KiB page cache, and owns one prepared statement on it.
 */
#include "index/ReadOnlyConnection.h"

#include <sqlite3.h>

namespace tess {

namespace {

// In KiB.
constexpr const char* kSmallCache = "PRAGMA cache_size = -256";

}  // namespace

ReadOnlyConnection::~ReadOnlyConnection()
{
    // The statement is finalized first, so the close finds none left open.
    m_statement.reset();
    sqlite3_close_v2(m_connection);
}

bool ReadOnlyConnection::open(const std::string& path, int busyTimeoutMilliseconds)
{
    // SQLite may hand back a handle even on failure; the destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &m_connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_busy_timeout(m_connection, busyTimeoutMilliseconds);
    sqlite3_exec(m_connection, kSmallCache, nullptr, nullptr, nullptr);
    return true;
}

bool ReadOnlyConnection::prepare(std::string_view sql)
{
    m_statement = std::make_unique<SqliteStatement>(m_connection, sql);
    return m_statement->ok();
}

}  // namespace tess
