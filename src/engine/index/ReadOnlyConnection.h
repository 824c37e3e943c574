#pragma once

#include "index/SqliteStatement.h"

#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace tess {

// A read-only connection of its own to an index file, for a read beside the
// index's own connection, with one statement on it; both are closed with
// the object. Its page cache is small: a read in key or row order meets
// each page once. It has no mutex around every call: one thread uses it
// (another may interrupt it, which SQLite allows).
class ReadOnlyConnection {
public:
    ReadOnlyConnection() = default;
    ~ReadOnlyConnection();
    ReadOnlyConnection(const ReadOnlyConnection&) = delete;
    ReadOnlyConnection& operator=(const ReadOnlyConnection&) = delete;

    // False when the file could not be opened.
    bool open(const std::string& path, int busyTimeoutMilliseconds);
    // Prepares the statement; false when that failed.
    bool prepare(std::string_view sql);

    sqlite3* handle() const { return m_connection; }
    SqliteStatement& statement() { return *m_statement; }

private:
    sqlite3* m_connection = nullptr;
    std::unique_ptr<SqliteStatement> m_statement;
};

}  // namespace tess
