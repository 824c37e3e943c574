// The row operations of FileIndexDatabase: comparison, pages, counts, scan
// records and the bulk writes.

#include "index/FileIndexDatabase.h"

#include "core/Concurrency.h"
#include "core/ReleasePages.h"

#include "index/IssueTypesText.h"
#include "index/PathKey.h"
#include "index/ShortenedComponentsJson.h"
#include "index/SqliteStatement.h"
#include "index/SqliteTransaction.h"
#include "index/WholeReadCache.h"
#include "log/AppLogger.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace tess {

namespace {

// How many results are written between two returns of freed pages.
constexpr std::size_t kReleaseEvery = 8192;
// An upsert of at least this many rows runs with a small page cache.
constexpr std::size_t kManyRows = 100000;

// Fourteen parameters: the first ten fill the columns in order, 11 is the path key again for the
// subquery, 12 is the first_seen used when no row has that key, 13 is last_scanned and 14 the scan
// root. The subquery is evaluated before the row is replaced, so a path seen before keeps its
// first_seen while every other column is rewritten.
constexpr const char* kUpsertSql = "INSERT OR REPLACE INTO file_index\n"
                                   "        (path, path_key, relative_path, is_directory,\n"
                                   "         has_issues, issue_count, issue_types, proposed_rename, needs_rename,\n"
                                   "         shortened_components,\n"
                                   "         first_seen, last_scanned, scan_root)\n"
                                   "    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?,\n"
                                   "            COALESCE((SELECT first_seen FROM file_index WHERE path_key = ?), ?),\n"
                                   "            ?, ?)";

// The column order is the one decodeIndexedFile reads by index. Ordering by relative_path gives
// LIMIT and OFFSET a fixed sequence, so consecutive pages neither skip nor repeat rows while the
// table is unchanged. Parameters are the scan root, limit and offset.
constexpr const char* kFetchWithIssuesSql = "SELECT id, path, relative_path, is_directory,\n"
                                            "           has_issues, issue_count, issue_types, proposed_rename, needs_rename,\n"
                                            "           shortened_components, first_seen, last_scanned, scan_root\n"
                                            "    FROM file_index\n"
                                            "    WHERE scan_root = ? AND has_issues = 1\n"
                                            "    ORDER BY relative_path ASC\n"
                                            "    LIMIT ? OFFSET ?";

// Same columns, order and parameters as the query above, but every row of the root is returned,
// not only those with issues.
constexpr const char* kFetchSql = "SELECT id, path, relative_path, is_directory,\n"
                                  "           has_issues, issue_count, issue_types, proposed_rename, needs_rename,\n"
                                  "           shortened_components, first_seen, last_scanned, scan_root\n"
                                  "    FROM file_index\n"
                                  "    WHERE scan_root = ?\n"
                                  "    ORDER BY relative_path ASC\n"
                                  "    LIMIT ? OFFSET ?";

// Parameter 1 is the end time, 2 to 6 the five counts, 7 the status and 8 the record id, in the
// order finishScanRecord binds them.
constexpr const char* kFinishScanSql = "UPDATE scan_history\n"
                                       "    SET end_time = ?, total_files = ?, new_files = ?, changed_files = ?,\n"
                                       "        deleted_files = ?, issues_found = ?, status = ?\n"
                                       "    WHERE id = ?";

// The newest record by start time among the root's completed scans; running or other statuses are
// never returned.
constexpr const char* kLastCompletedScanSql = "SELECT id, scan_root, start_time, end_time, total_files, new_files,\n"
                                              "           changed_files, deleted_files, issues_found, trigger, status\n"
                                              "    FROM scan_history\n"
                                              "    WHERE scan_root = ? AND status = 'completed'\n"
                                              "    ORDER BY start_time DESC\n"
                                              "    LIMIT 1";

// 32-bit columns take counts clamped into their range.
std::int32_t clampToInt32(std::int64_t value)
{
    // For example, 3,000,000,000 becomes 2,147,483,647, while -5 passes through unchanged.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Indexes 0 to 12 follow the SELECT lists above. A NULL shortened_components leaves the field at
// its default, and both dates are stored as seconds since 1970 in a double.
IndexedFile decodeIndexedFile(const SqliteStatement& row)
{
    IndexedFile file;
    file.id = row.columnInt64(0);
    file.path = row.columnText(1);
    file.relativePath = row.columnText(2);
    file.isDirectory = row.columnInt(3) != 0;
    file.hasIssues = row.columnInt(4) != 0;
    file.issueCount = row.columnInt(5);
    file.issueTypes = row.columnOptionalText(6);
    file.proposedRename = row.columnOptionalText(7);
    file.needsRename = row.columnInt(8) != 0;
    if (!row.isNull(9)) {
        file.shortenedComponents = ShortenedComponentsJson::decode(row.columnText(9));
    }
    file.firstSeen = dateFromSecondsSince1970(row.columnDouble(10));
    file.lastScanned = dateFromSecondsSince1970(row.columnDouble(11));
    file.scanRoot = row.columnText(12);
    return file;
}

// For example, a count of 3 gives "?,?,?" and a count of 0 gives an empty string.
std::string placeholders(std::size_t count)
{
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        if (i != 0) {
            out += ',';
        }
        out += '?';
    }
    return out;
}

}  // namespace

// Builds the twin keys from the same items, then compares with them.
FileIndexDatabase::Comparison FileIndexDatabase::compareBatch(const std::vector<FileItem>& items)
{
    return compareBatch(items, TwinKeys::of(items));
}

// Sorts each item into new, changed or unchanged by its key. With no items or no connection, every
// item is new. If a chunk fails to prepare, the result is reset to all items new, nothing changed
// and zero unchanged, discarding what earlier chunks found.
FileIndexDatabase::Comparison FileIndexDatabase::compareBatch(const std::vector<FileItem>& items, const TwinKeys& twins)
{
    Comparison comparison;
    readOnQueue([&] {
        if (items.empty() || m_db == nullptr) {
            comparison.newItems = items;
            return;
        }
        std::vector<std::string> keys;
        keys.reserve(items.size());
        for (const auto& item : items) {
            keys.push_back(twins.keyOf(item.path));
        }

        // One IN query per chunk that fits the connection's parameter limit.
        const auto limit = static_cast<std::size_t>(std::max(1, sqlite3_limit(m_db, SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
        // Path key of each indexed item -> whether its row holds a folder,
        // and its stored path when that is not the key.
        struct Row {
            // Holds the kind of entry stored, to catch a file replaced by a folder or the reverse.
            bool isDirectory = false;
            // Set only when the stored path differs from its key, so the common case copies no
            // second string.
            std::optional<std::string> otherPath;
        };
        // Keyed by path key. emplace keeps the first row if a key comes back twice.
        std::unordered_map<std::string, Row> indexed;
        // Example: with a limit of 32,766 and 70,000 keys, the chunks are 32,766, 32,766 and
        // 4,468. The statement is prepared per chunk because the placeholder count changes.
        for (std::size_t begin = 0; begin < keys.size(); begin += limit) {
            const std::size_t count = std::min(limit, keys.size() - begin);
            SqliteStatement statement(m_db,
                "SELECT path_key, is_directory, path FROM file_index WHERE path_key IN (" + placeholders(count) + ")");
            if (!statement) {
                TESS_LOG_ERROR("❌ Failed to prepare compareBatch statement: " + errorMessage());
                comparison = Comparison {items, {}, 0};
                return;
            }
            for (std::size_t i = 0; i < count; ++i) {
                statement.bindText(static_cast<int>(i + 1), keys[begin + i]);
            }
            // A step error ends this loop like the end of rows does, so items whose keys were not
            // read are counted as new.
            while (statement.step() == SQLITE_ROW) {
                Row row {statement.columnInt(1) != 0, std::nullopt};
                // Compares views before copying, so only a differing path is allocated.
                if (const std::string_view path = statement.columnTextView(2); path != statement.columnTextView(0)) {
                    row.otherPath = std::string(path);
                }
                indexed.emplace(statement.columnText(0), std::move(row));
            }
        }

        // An indexed path whose kind changed (a file replaced by a folder of
        // the same name, or back), or whose row holds other bytes (a name
        // renamed only in its normalisation, or the row of its twin), is a
        // changed item: analysed and written again.
        for (std::size_t i = 0; i < items.size(); ++i) {
            // keys[i] was built from items[i], so both lists share one index.
            const auto row = indexed.find(keys[i]);
            if (row == indexed.end()) {
                comparison.newItems.push_back(items[i]);
            } else if (row->second.isDirectory != items[i].isDirectory
                || (row->second.otherPath ? *row->second.otherPath : row->first) != items[i].path) {
                // Same key but a different kind or different stored bytes; see the rule above.
                comparison.changedItems.push_back(items[i]);
            } else {
                ++comparison.unchangedCount;
            }
        }
    });
    return comparison;
}

// The same stale rows, with their ids dropped.
std::vector<std::string> FileIndexDatabase::findDeletedPaths(const std::string& scanRoot, IndexDate cutoff)
{
    std::vector<std::string> paths;
    for (auto& row : findStaleRows(scanRoot, cutoff)) {
        paths.push_back(std::move(row.path));
    }
    return paths;
}

// Returns rows of the root whose last_scanned is earlier than the cutoff, that is, rows that
// upsertFiles or touchPaths have not stamped since. All rows are gathered in memory. No connection
// or a prepare failure gives an empty list.
std::vector<FileIndexDatabase::StaleRow> FileIndexDatabase::findStaleRows(const std::string& scanRoot, IndexDate cutoff)
{
    std::vector<StaleRow> rows;
    readOnQueue([&] {
        if (m_db == nullptr) {
            return;
        }
        // Dates are compared as seconds since 1970, the form in which the writes store them.
        SqliteStatement statement(m_db, "SELECT id, path FROM file_index WHERE scan_root = ? AND last_scanned < ?");
        if (!statement) {
            TESS_LOG_ERROR("❌ Failed to prepare findDeletedPaths: " + errorMessage());
            return;
        }
        statement.bindText(1, scanRoot);
        statement.bindDouble(2, secondsSince1970(cutoff));
        while (statement.step() == SQLITE_ROW) {
            rows.push_back(StaleRow {statement.columnInt64(0), statement.columnText(1)});
        }
    });
    return rows;
}

// An empty list reports success. With ids but no connection, the result stays false.
bool FileIndexDatabase::deleteRows(const std::vector<std::int64_t>& ids)
{
    // Row ids are never reused, so they need no match.
    bool deleted = ids.empty();
    onQueue([&] {
        if (m_db != nullptr && !ids.empty()) {
            deleted = deleteIds("deleteRows", ids);
        }
    });
    return deleted;
}

// Runs on the statement queue. One prepared DELETE is executed once per id inside a single
// transaction through writeRows.
bool FileIndexDatabase::deleteIds(std::string_view operation, const std::vector<std::int64_t>& ids)
{
    SqliteStatement statement(m_db, "DELETE FROM file_index WHERE id = ?");
    if (!statement) {
        TESS_LOG_ERROR("❌ Failed to prepare " + std::string(operation) + ": " + errorMessage());
        return false;
    }
    return writeRows(operation, statement, ids.size(), [&](SqliteStatement& row, std::size_t i) { row.bindInt64(1, ids[i]); });
}

// Rows are found by pathKey of each path, not by a TwinKeys set. An empty list reports success,
// while no connection or a prepare failure reports false.
bool FileIndexDatabase::deletePaths(const std::vector<std::string>& paths)
{
    bool deleted = paths.empty();
    onQueue([&] {
        if (m_db == nullptr || paths.empty()) {
            return;
        }
        SqliteStatement statement(m_db, "DELETE FROM file_index WHERE path_key = ?");
        if (!statement) {
            TESS_LOG_ERROR("❌ Failed to prepare deletePaths: " + errorMessage());
            return;
        }
        deleted = writeRows("deletePaths", statement, paths.size(),
            [&](SqliteStatement& row, std::size_t i) { row.bindText(1, pathKey(paths[i])); });
    });
    return deleted;
}

// Binds and steps the statement once per row inside one transaction. The first failed step, or a
// failed begin or commit, is logged and returns false without committing, so the batch never lands
// in part.
bool FileIndexDatabase::writeRows(std::string_view operation, SqliteStatement& statement, std::size_t rows,
    const std::function<void(SqliteStatement&, std::size_t)>& bind)
{
    SqliteTransaction transaction(m_db);
    if (!transaction) {
        logRolledBack(operation, transaction.error());
        return false;
    }
    for (std::size_t i = 0; i < rows; ++i) {
        // Reset comes before the bind, so the single prepared statement can run again for each
        // row.
        statement.reset();
        bind(statement, i);
        if (statement.step() != SQLITE_DONE) {
            logRolledBack(operation, errorMessage());
            return false;
        }
    }
    if (!transaction.commit()) {
        logRolledBack(operation, transaction.error());
        return false;
    }
    return true;
}

// Must run on the statement queue. No connection, a prepare failure or no result row all read as
// 0, so a failure looks like an empty count.
std::int64_t FileIndexDatabase::countRows(const char* sql, const std::string* scanRoot)
{
    if (m_db == nullptr) {
        return 0;
    }
    SqliteStatement statement(m_db, sql);
    if (!statement) {
        return 0;
    }
    if (scanRoot != nullptr) {
        statement.bindText(1, *scanRoot);
    }
    return statement.step() == SQLITE_ROW ? statement.columnInt64(0) : 0;
}

std::int64_t FileIndexDatabase::issueCount(const std::string& scanRoot)
{
    std::int64_t count = 0;
    // Issues are counted from the has_issues flag, not from issue_count.
    readOnQueue([&] { count = countRows("SELECT COUNT(*) FROM file_index WHERE scan_root = ? AND has_issues = 1", &scanRoot); });
    return count;
}

std::int64_t FileIndexDatabase::totalCount(const std::string& scanRoot)
{
    std::int64_t count = 0;
    readOnQueue([&] { count = countRows("SELECT COUNT(*) FROM file_index WHERE scan_root = ?", &scanRoot); });
    return count;
}

// True only when stepping reached SQLITE_DONE. No connection, a prepare failure or a step error
// gives false, after the rows read so far have been visited.
bool FileIndexDatabase::visitRows(const char* sql, const std::string& scanRoot, std::int64_t limit, std::int64_t offset,
    const std::function<void(IndexedFile&)>& visit)
{
    bool whole = false;
    readOnQueue([&] {
        if (m_db == nullptr) {
            return;
        }
        SqliteStatement statement(m_db, sql);
        if (!statement) {
            return;
        }
        statement.bindText(1, scanRoot);
        // The maximum value stands for "no limit" and is sent as -1, which SQLite's LIMIT treats
        // as unbounded.
        statement.bindInt64(2, limit == std::numeric_limits<std::int64_t>::max() ? -1 : limit);
        statement.bindInt64(3, offset);
        int rc = SQLITE_ROW;
        while ((rc = statement.step()) == SQLITE_ROW) {
            // Each row is decoded into a new object, so the visitor may move out of it.
            IndexedFile file = decodeIndexedFile(statement);
            visit(file);
        }
        whole = rc == SQLITE_DONE;
    });
    return whole;
}

// Drops the completeness flag: a page cut short by an error simply comes back shorter.
std::vector<IndexedFile> FileIndexDatabase::fetchPage(const char* sql, const std::string& scanRoot, std::int64_t limit, std::int64_t offset)
{
    std::vector<IndexedFile> files;
    visitRows(sql, scanRoot, limit, offset, [&files](IndexedFile& file) { files.push_back(std::move(file)); });
    return files;
}

std::vector<IndexedFile> FileIndexDatabase::fetchFilesWithIssues(const std::string& scanRoot, std::int64_t limit, std::int64_t offset)
{
    return fetchPage(kFetchWithIssuesSql, scanRoot, limit, offset);
}

bool FileIndexDatabase::forEachFileWithIssues(const std::string& scanRoot, const std::function<void(const IndexedFile&)>& visit)
{
    // Visits every matching row of the root at once, through the no-limit value, with no page kept
    // in memory.
    return visitRows(kFetchWithIssuesSql, scanRoot, std::numeric_limits<std::int64_t>::max(), 0, [&visit](IndexedFile& file) { visit(file); });
}

std::vector<IndexedFile> FileIndexDatabase::fetchFiles(const std::string& scanRoot, std::int64_t limit, std::int64_t offset)
{
    return fetchPage(kFetchSql, scanRoot, limit, offset);
}

// Returns the new record's id, or -1 if there is no connection or the prepare or insert fails.
// isCurrent is asked before the insert; when it held, keptCurrent takes readState() after the
// insert.
std::int64_t FileIndexDatabase::startScanRecord(const std::string& scanRoot, const std::string& trigger, std::optional<IndexDate> startTime,
    FolderRows* keptCurrent)
{
    std::int64_t id = -1;
    onQueue([&] {
        if (m_db == nullptr) {
            return;
        }
        const bool restamp = keptCurrent != nullptr && isCurrent(*keptCurrent);
        SqliteStatement statement(m_db, "INSERT INTO scan_history (scan_root, start_time, trigger, status) VALUES (?, ?, ?, 'running')");
        if (!statement) {
            return;
        }
        statement.bindText(1, scanRoot);
        statement.bindDouble(2, secondsSince1970(startTime.value_or(now())));
        statement.bindText(3, trigger);
        if (statement.step() == SQLITE_DONE) {
            // The id of the row this insert added on this connection.
            id = sqlite3_last_insert_rowid(m_db);
            // Only ever raised. recordReplacementOnQueue seeds a fresh index's numbering from this
            // value, so record ids keep rising across a replacement.
            m_lastScanRecordId = std::max(m_lastScanRecordId, id);
            noteScanRecordStarted(id);
        }
        if (restamp) {
            keptCurrent->state = readState();
        }
    });
    return id;
}

// Counts are clamped into 32-bit range. noteScanRecordEnded runs before the prepare, so it happens
// even when the update cannot run.
bool FileIndexDatabase::finishScanRecord(std::int64_t id, std::int64_t totalFiles, std::int64_t newFiles, std::int64_t changedFiles,
    std::int64_t deletedFiles, std::int64_t issuesFound, const std::string& status)
{
    bool finished = false;
    onQueue([&] {
        if (m_db == nullptr) {
            return;
        }
        noteScanRecordEnded(id);
        SqliteStatement statement(m_db, kFinishScanSql);
        if (!statement) {
            return;
        }
        // A scan completed on a fresh index that replaced a damaged one has
        // rebuilt it: the replacement is forgotten with the same commit.
        std::optional<SqliteTransaction> rebuilding;
        // A transaction is opened only when a completed scan might clear a pending replacement, so
        // the record update and the clearing commit together.
        if (m_replacementPending && status == "completed") {
            rebuilding.emplace(m_db);
            if (!*rebuilding) {
                logRolledBack("finishScanRecord", rebuilding->error());
                return;
            }
        }
        statement.bindDouble(1, secondsSince1970(now()));
        statement.bindInt(2, clampToInt32(totalFiles));
        statement.bindInt(3, clampToInt32(newFiles));
        statement.bindInt(4, clampToInt32(changedFiles));
        statement.bindInt(5, clampToInt32(deletedFiles));
        statement.bindInt(6, clampToInt32(issuesFound));
        statement.bindText(7, status);
        statement.bindInt64(8, id);
        // The step is DONE even when no row had this id; the change count below tells the two
        // cases apart.
        finished = statement.step() == SQLITE_DONE;
        if (!finished) {
            TESS_LOG_ERROR("❌ Failed to finish scan record " + std::to_string(id) + " as " + status + ": " + errorMessage());
            return;
        }
        // The record of a scan that began before the replacement is not in
        // this file: that scan did not rebuild it.
        if (rebuilding && sqlite3_changes(m_db) > 0) {
            finished = clearReplacementOnQueue() && rebuilding->commit();
            if (!finished) {
                logRolledBack("finishScanRecord", errorMessage());
                return;
            }
            m_replacementPending = false;
            TESS_LOG_INFO("FileIndexDatabase: the scan has rebuilt the index that replaced a damaged one");
            setRecoveryNotice(std::nullopt);
        } else if (rebuilding) {
            finished = rebuilding->commit();
        }
    });
    return finished;
}

// Empty if there is no connection, the prepare fails or the root has no completed scan. A NULL
// end_time leaves endTime unset.
std::optional<ScanRecord> FileIndexDatabase::lastCompletedScan(const std::string& scanRoot)
{
    std::optional<ScanRecord> record;
    readOnQueue([&] {
        if (m_db == nullptr) {
            return;
        }
        SqliteStatement statement(m_db, kLastCompletedScanSql);
        if (!statement) {
            return;
        }
        statement.bindText(1, scanRoot);
        if (statement.step() != SQLITE_ROW) {
            return;
        }
        ScanRecord row;
        row.id = statement.columnInt64(0);
        row.scanRoot = statement.columnText(1);
        row.startTime = dateFromSecondsSince1970(statement.columnDouble(2));
        if (!statement.isNull(3)) {
            row.endTime = dateFromSecondsSince1970(statement.columnDouble(3));
        }
        row.totalFiles = statement.columnInt(4);
        row.newFiles = statement.columnInt(5);
        row.changedFiles = statement.columnInt(6);
        row.deletedFiles = statement.columnInt(7);
        row.issuesFound = statement.columnInt(8);
        row.trigger = statement.columnText(9);
        row.status = statement.columnText(10);
        record = std::move(row);
    });
    return record;
}

// Reads the results in order through an advancing index and frees nothing, so the caller's list
// stays whole.
bool FileIndexDatabase::upsertFiles(const std::vector<FileTransformationResult>& results, const std::string& scanRoot, IndexDate scanTime,
    const TwinKeys& twins)
{
    std::size_t next = 0;
    return writeUpserts(
        results.size(), scanRoot, scanTime, twins, [&]() -> const FileTransformationResult& { return results[next++]; },
        [] {});
}

bool FileIndexDatabase::upsertFiles(std::vector<FileTransformationResult>&& results, const std::string& scanRoot, IndexDate scanTime,
    const TwinKeys& twins)
{
    // Written from the end of the reversed list, in the list's order, each
    // result freed once written: the list gives back its pages as it
    // shrinks, and the memory of the written paths serves the page cache.
    const std::size_t n = results.size();
    // Example: [a, b, c] becomes [c, b, a]. back() then yields a, b, c in turn, and each pop_back
    // frees the result just written.
    reverseInParallel(results);
    const bool written = writeUpserts(
        n, scanRoot, scanTime, twins, [&]() -> const FileTransformationResult& { return results.back(); },
        [&] {
            results.pop_back();
            // Runs whenever the remaining count reaches a multiple of 8,192, including the moment
            // it reaches zero.
            if (results.size() % kReleaseEvery == 0) {
                releaseUnusedPages(results);
            }
        });
    // Frees the storage whether or not the write succeeded. After a failure, the unwritten results
    // are dropped too, so the caller's list is always consumed.
    std::vector<FileTransformationResult>().swap(results);
    return written;
}

// Calls next() once per row in order, and calls written() only after that row has stepped. Every
// row goes in one transaction, so any failure commits none of them. A count of 0 reports success
// with no work done.
bool FileIndexDatabase::writeUpserts(std::size_t count, const std::string& scanRoot, IndexDate scanTime, const TwinKeys& twins,
    const std::function<const FileTransformationResult&()>& next, const std::function<void()>& written)
{
    bool done = count == 0;
    onQueue([&] {
        if (m_db == nullptr || count == 0) {
            return;
        }
        SqliteStatement statement(m_db, kUpsertSql);
        if (!statement) {
            TESS_LOG_ERROR("❌ Failed to prepare upsert statement: " + errorMessage());
            return;
        }
        const double time = secondsSince1970(scanTime);
        // Many rows: their pages are written once and not read again, and the
        // list being written holds what memory the process has; the changed
        // pages beyond a small cache go to the WAL before the commit.
        std::optional<WholeReadCache> cache;
        // Emplaced before the transaction, so the small cache is destroyed after the transaction
        // ends, in reverse order of declaration.
        if (count >= kManyRows) {
            cache.emplace(m_db);
        }
        SqliteTransaction transaction(m_db);
        if (!transaction) {
            logRolledBack("upsertFiles", transaction.error());
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const FileTransformationResult& result = next();
            statement.reset();
            // The same key fills parameter 2 and the first_seen lookup in parameter 11, so the row
            // found and the row written agree.
            const std::string key = twins.keyOf(result.originalFile.path);
            // A result has issues exactly when it has transformations. issue_count is their
            // number, clamped.
            const bool hasIssues = !result.transformations.empty();
            statement.bindText(1, result.originalFile.path);
            statement.bindText(2, key);
            statement.bindText(3, result.originalRelativePath);
            statement.bindInt(4, result.originalFile.isDirectory ? 1 : 0);
            statement.bindInt(5, hasIssues ? 1 : 0);
            statement.bindInt(6, clampToInt32(static_cast<std::int64_t>(result.transformations.size())));
            statement.bindOptionalText(7, IssueTypesText::join(result.transformations));
            // A proposed rename is stored only when one is needed; otherwise the column is NULL.
            if (result.needsRename) {
                statement.bindText(8, result.finalRelativePath);
            } else {
                statement.bindNull(8);
            }
            statement.bindInt(9, result.needsRename ? 1 : 0);
            statement.bindOptionalText(10, ShortenedComponentsJson::encode(result.shortenedComponents));
            statement.bindText(11, key);
            statement.bindDouble(12, time);
            statement.bindDouble(13, time);
            statement.bindText(14, scanRoot);
            if (statement.step() != SQLITE_DONE) {
                const std::string message = errorMessage();
                TESS_LOG_ERROR("❌ Failed to upsert file " + result.originalFile.path + ": " + message);
                logRolledBack("upsertFiles", message);
                return;
            }
            // Must come last in the iteration: in the overload that takes a moved list, this pops
            // the result that `result` refers to.
            written();
        }
        done = transaction.commit();
        if (!done) {
            logRolledBack("upsertFiles", transaction.error());
        }
    });
    return done;
}

// Stamps last_scanned for each path's twin key in one transaction. A path without a row matches
// nothing and still counts as done. An empty list reports success.
bool FileIndexDatabase::touchPaths(const std::vector<std::string>& paths, IndexDate scanTime, const TwinKeys& twins)
{
    bool touched = paths.empty();
    onQueue([&] {
        if (m_db == nullptr || paths.empty()) {
            return;
        }
        SqliteStatement statement(m_db, "UPDATE file_index SET last_scanned = ? WHERE path_key = ?");
        if (!statement) {
            TESS_LOG_ERROR("❌ Failed to prepare touchPaths: " + errorMessage());
            return;
        }
        const double time = secondsSince1970(scanTime);
        touched = writeRows("touchPaths", statement, paths.size(), [&](SqliteStatement& row, std::size_t i) {
            row.bindDouble(1, time);
            row.bindText(2, twins.keyOf(paths[i]));
        });
    });
    return touched;
}

void FileIndexDatabase::pruneOtherRoots(const std::string& scanRoot)
{
    // Queued and not waited for. The weak reference skips the work if the object is gone, and
    // runJob applies damage watching to it.
    m_queue.async([weak = weak_from_this(), scanRoot] {
        if (const auto self = weak.lock()) {
            self->runJob([&] { self->pruneOtherRootsOnQueue(scanRoot); });
        }
    });
}

// Removes rows of every other scan root. Example: 500 rows with 200 under this root deletes 300;
// with 0 under this root, the table is dropped and recreated instead of deleting every row; with
// 500 under this root, nothing is done.
void FileIndexDatabase::pruneOtherRootsOnQueue(const std::string& scanRoot)
{
    if (m_db == nullptr) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    // Both counts read 0 on failure, which leaves stale at 0 below, so nothing is removed.
    const std::int64_t kept = countRows("SELECT COUNT(*) FROM file_index WHERE scan_root = ?", &scanRoot);
    const std::int64_t total = countRows("SELECT COUNT(*) FROM file_index", nullptr);
    const std::int64_t stale = total - kept;
    if (stale < 1) {
        return;
    }
    if (kept == 0) {
        execute("DROP TABLE IF EXISTS file_index");
        createTables();
        TESS_LOG_INFO("FileIndexDatabase: Dropped and recreated file_index (" + std::to_string(stale) + " stale records) in " + formatSeconds(elapsed(), 3) + "s");
        return;
    }
    SqliteStatement statement(m_db, "DELETE FROM file_index WHERE scan_root != ?");
    if (!statement) {
        return;
    }
    statement.bindText(1, scanRoot);
    // sqlite3_changes is read straight after the step, so it reports the rows this delete removed.
    if (statement.step() == SQLITE_DONE) {
        TESS_LOG_INFO("FileIndexDatabase: Deleted " + std::to_string(sqlite3_changes(m_db)) + " stale records (kept " + std::to_string(kept) + " for current root) in " + formatSeconds(elapsed(), 2) + "s");
    }
}

}  // namespace tess
