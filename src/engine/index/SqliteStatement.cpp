/*
 * Wraps one sqlite3_stmt, which it prepares, binds by position, steps, reads and finalizes on
 * destruction. A failed prepare, and any step whose result code SqliteDamageWatch counts as
 * damage, is reported there with the connection and code. A statement that could not be prepared
 * holds a null handle, which ok() reports.
 */
#include "index/SqliteStatement.h"

#include "index/SqliteDamageWatch.h"

#include <sqlite3.h>

namespace tess {

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql)
{
    // With no connection nothing is prepared and ok() is false.
    if (db == nullptr) {
        return;
    }
    // Passing the size lets sql be a view without a terminating zero.
    if (const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr); rc != SQLITE_OK) {
        SqliteDamageWatch::note(db, rc);  // a schema that cannot be read
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

std::int64_t SqliteStatement::integerOf(sqlite3* db, std::string_view sql)
{
    SqliteStatement statement(db, sql);
    // Gives -1 for a failed prepare, a step with no row, or a failed step. The statement is
    // finalized on return.
    return statement && statement.step() == SQLITE_ROW ? statement.columnInt64(0) : -1;
}

void SqliteStatement::bindText(int position, std::string_view value)
{
    // A non-null pointer even for an empty text, so it binds '' and not NULL.
    sqlite3_bind_text64(m_stmt, position, value.empty() ? "" : value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqliteStatement::bindOptionalText(int position, const std::optional<std::string>& value)
{
    if (value) {
        bindText(position, *value);
    } else {
        bindNull(position);
    }
}

void SqliteStatement::bindInt(int position, std::int32_t value)
{
    sqlite3_bind_int(m_stmt, position, value);
}

void SqliteStatement::bindInt64(int position, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, position, value);
}

void SqliteStatement::bindDouble(int position, double value)
{
    sqlite3_bind_double(m_stmt, position, value);
}

void SqliteStatement::bindNull(int position)
{
    sqlite3_bind_null(m_stmt, position);
}

int SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    // Only damage codes are reported; busy, interrupt and other codes go back to the caller alone.
    if (SqliteDamageWatch::meansDamage(rc)) {
        SqliteDamageWatch::note(sqlite3_db_handle(m_stmt), rc);
    }
    return rc;
}

void SqliteStatement::reset()
{
    // sqlite3_reset keeps the old bindings, so clearing them makes every parameter of the next use
    // NULL until it is bound again.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string SqliteStatement::columnText(int column) const
{
    // The text is read before its byte count, so the count is that of the text form, a number
    // column being converted first.
    const auto* bytes = sqlite3_column_text(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    // A NULL and an empty text both give an empty string; columnOptionalText tells them apart
    // through isNull.
    if (bytes == nullptr || size <= 0) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::string_view SqliteStatement::columnTextView(int column) const
{
    const auto* bytes = sqlite3_column_text(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    if (bytes == nullptr || size <= 0) {
        return {};
    }
    return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::optional<std::string> SqliteStatement::columnOptionalText(int column) const
{
    // The type is checked before the text is read, because reading it may convert the value and
    // change the type SQLite reports.
    if (isNull(column)) {
        return std::nullopt;
    }
    return columnText(column);
}

std::int32_t SqliteStatement::columnInt(int column) const
{
    return sqlite3_column_int(m_stmt, column);
}

std::int64_t SqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::columnDouble(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

}  // namespace tess
