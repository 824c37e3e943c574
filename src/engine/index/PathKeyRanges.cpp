/*
 * Splits the file index's rows by path key into ranges and reads each range on its own read-only
 * connection, the ranges in parallel. boundsOf sorts an even sample of the keys and takes its
 * quantiles as bounds, so ranges come out about equal in size. The constructor opens one
 * connection per range, prepares the range query, binds its bounds and steps once, so every read
 * starts before read() is called. read() continues each range from the row already fetched, and a
 * failure or cancellation in one range stops the others at their next check.
 */
#include "index/PathKeyRanges.h"

#include "core/Concurrency.h"
#include "index/ItemKeys.h"
#include "index/ReadOnlyConnection.h"
#include "index/SqliteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>

namespace tess {

namespace {

// A sample of about this many keys is enough for the bounds. For example, 100000 keys give a step
// of 24 and 4167 samples.
constexpr std::size_t kSamples = 4096;
// Rows start at 0, so the first row of every range is also checked.
constexpr std::size_t kRowsBetweenCancelChecks = 16384;

// Each row lies in one range: NOT NULL keys compared with BINARY, the first
// range open below, the last open above.
std::string rangeQuery(bool hasLower, bool hasUpper)
{
    // Naming the index makes SQLite read through it, and fail to prepare if it is missing, so each
    // range's rows come in key order.
    std::string sql = "SELECT path_key, id FROM file_index INDEXED BY sqlite_autoindex_file_index_1";
    if (hasLower && hasUpper) {
        sql += " WHERE path_key >= ?1 AND path_key < ?2";
    } else if (hasLower) {
        sql += " WHERE path_key >= ?1";
    } else if (hasUpper) {
        // The placeholders keep their numbers ?1 and ?2 in every form of the query, so the
        // constructor binds the upper bound at 2 even for the first range, which has no ?1.
        sql += " WHERE path_key < ?2";
    }
    return sql;
}

}  // namespace

struct PathKeyRanges::Range {
    ReadOnlyConnection reader;
    int rc = SQLITE_ERROR;  // of the last step
};

std::vector<std::string> PathKeyRanges::boundsOf(const ItemKeys& keys, std::size_t count)
{
    std::vector<std::string> bounds;
    if (count < 2 || keys.size() == 0) {
        return bounds;
    }
    std::vector<std::string_view> sample;
    const std::size_t step = std::max<std::size_t>(1, keys.size() / kSamples);
    sample.reserve(keys.size() / step + 1);
    for (std::size_t i = 0; i < keys.size(); i += step) {
        sample.push_back(keys[i]);
    }
    // std::string_view compares bytes as unsigned char, shorter first on a
    // tie: SQLite's BINARY order.
    std::sort(sample.begin(), sample.end());
    for (std::size_t range = 1; range < count; ++range) {
        // With 4167 samples and count 4, the bounds are samples 1041, 2083 and 3125.
        const std::string_view bound = sample[range * sample.size() / count];
        // Skipping a repeated sample keeps the bounds strictly ascending, which avoids empty
        // ranges, so fewer than count - 1 bounds may come back.
        if (bounds.empty() || std::string_view(bounds.back()) < bound) {
            bounds.emplace_back(bound);
        }
    }
    return bounds;
}

PathKeyRanges::PathKeyRanges(const std::string& path, const std::vector<std::string>& bounds, int busyTimeoutMilliseconds)
{
    // There is one range more than there are bounds. With no bounds, a single range reads the
    // whole table with no WHERE.
    for (std::size_t i = 0; i <= bounds.size(); ++i) {
        auto range = std::make_unique<Range>();
        const bool hasLower = i > 0;
        const bool hasUpper = i < bounds.size();
        if (!range->reader.open(path, busyTimeoutMilliseconds) || !range->reader.prepare(rangeQuery(hasLower, hasUpper))) {
            // m_started stays false, so read() returns false; the ranges already opened close with
            // the object.
            return;
        }
        SqliteStatement& statement = range->reader.statement();
        if (hasLower) {
            statement.bindText(1, bounds[i - 1]);
        }
        if (hasUpper) {
            statement.bindText(2, bounds[i]);
        }
        // The first step begins this connection's read, and the row it gives stays in rc for
        // read().
        range->rc = statement.step();
        if (range->rc != SQLITE_ROW && range->rc != SQLITE_DONE) {
            return;
        }
        m_ranges.push_back(std::move(range));
    }
    m_started = true;
}

PathKeyRanges::~PathKeyRanges() = default;

bool PathKeyRanges::read(const Visit& visit, const std::function<bool()>& isCancelled)
{
    if (!m_started) {
        return false;
    }
    std::atomic<bool> failed {false};
    parallelFor(m_ranges.size(), [&](std::size_t index) {
        Range& range = *m_ranges[index];
        SqliteStatement& statement = range.reader.statement();
        std::size_t rows = 0;
        for (; range.rc == SQLITE_ROW; range.rc = statement.step()) {
            // failed is shared, so one range's error or cancellation ends the others soon after.
            if (rows++ % kRowsBetweenCancelChecks == 0
                && (failed.load(std::memory_order_relaxed) || (isCancelled && isCancelled()))) {
                failed.store(true, std::memory_order_relaxed);
                return;
            }
            // The key view is valid only until the next step, so visit must copy it to keep it.
            visit(index, statement.columnTextView(0), statement.columnInt64(1));
        }
        // SQLITE_DONE is the only clean end; an interrupt or error makes the whole read report
        // failure.
        if (range.rc != SQLITE_DONE) {
            failed.store(true, std::memory_order_relaxed);
        }
    });
    return !failed.load();
}

}  // namespace tess
