// Scan records left "running" by a process that ended before its scan did:
// closed as "interrupted" when the index is next opened and may be written.

#include "index/FileIndexDatabase.h"

#include "index/SqliteStatement.h"
#include "log/AppLogger.h"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace tess {

namespace {

using Identity = std::pair<std::uint64_t, std::uint64_t>;

// One mutex for the map below, shared by every FileIndexDatabase object of the process.
std::mutex& liveRecordsLock()
{
    static std::mutex lock;
    return lock;
}

// The records that scans of this process started and have not finished, by
// the identity of their index file.
std::map<Identity, std::set<std::int64_t>>& liveRecords()
{
    static std::map<Identity, std::set<std::int64_t>> records;
    return records;
}

}  // namespace

void FileIndexDatabase::noteScanRecordStarted(std::int64_t id)
{
    std::lock_guard lock(liveRecordsLock());
    // Keyed by the file's identity, not by the object, so objects that open the same file see one
    // another's live records.
    liveRecords()[m_identity].insert(id);
}

void FileIndexDatabase::noteScanRecordEnded(std::int64_t id)
{
    std::lock_guard lock(liveRecordsLock());
    const auto file = liveRecords().find(m_identity);
    // The file's entry goes once its last id is erased, so the map never keeps an empty set.
    if (file != liveRecords().end() && file->second.erase(id) != 0 && file->second.empty()) {
        liveRecords().erase(file);
    }
}

void FileIndexDatabase::closeInterruptedScansOnQueue()
{
    if (m_db == nullptr) {
        return;
    }
    std::string live;
    {
        std::lock_guard lock(liveRecordsLock());
        if (const auto file = liveRecords().find(m_identity); file != liveRecords().end()) {
            for (const std::int64_t id : file->second) {
                // Ids are joined as 3,7,12 for the NOT IN list; with no live record the list is
                // empty, which SQLite accepts, and every running row is then closed.
                live += (live.empty() ? "" : ",") + std::to_string(id);
            }
        }
    }
    // Rows whose scans this process still runs stay running; only rows that no scan of this
    // process owns become interrupted.
    SqliteStatement statement(m_db, "UPDATE scan_history SET status = 'interrupted', end_time = ? WHERE status = 'running' AND id NOT IN (" + live + ")");
    if (!statement) {
        TESS_LOG_ERROR("❌ FileIndexDatabase: cannot close the scan records left running: " + errorMessage());
        return;
    }
    statement.bindDouble(1, secondsSince1970(now()));
    if (statement.step() != SQLITE_DONE) {
        TESS_LOG_ERROR("❌ FileIndexDatabase: cannot close the scan records left running: " + errorMessage());
        return;
    }
    // sqlite3_changes gives the number of rows the UPDATE just changed on this connection.
    if (const int closed = sqlite3_changes(m_db); closed > 0) {
        TESS_LOG_INFO("FileIndexDatabase: " + std::to_string(closed)
            + " scan records left running by a run that ended before its scan did are closed as interrupted");
    }
}

void FileIndexDatabase::closeInterruptedScansLater()
{
    // The weak pointer keeps the queued job from holding the database alive; if the object is gone
    // by the time the job runs, the job does nothing.
    m_queue.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->runJob([&self] { self->closeInterruptedScansOnQueue(); });
        }
    });
}

}  // namespace tess
