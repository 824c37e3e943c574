// Whether the index file needs its full check: the verdict of an earlier
// check, moved on with this process's own writes and forgotten at anyone
// else's (IndexVerdictCache).

#include "index/FileIndexDatabase.h"

#include "index/SqliteStatement.h"
#include "log/AppLogger.h"

#include <sqlite3.h>

namespace tess {

std::int64_t FileIndexDatabase::dataVersionOnQueue()
{
    if (m_db == nullptr) {
        return -1;
    }
    return SqliteStatement::integerOf(m_db, "PRAGMA data_version");
}

bool FileIndexDatabase::adoptFileOnQueue(const IndexVerdictCache::FileState& found, bool verdict, bool created)
{
    IndexVerdictCache& cache = IndexVerdictCache::shared();
    const IndexVerdictCache::FileState state = IndexVerdictCache::FileState::of(m_dbPath);
    bool holds = false;
    if (created || m_replacements > 0) {
        cache.recordPassed(state);  // made by this object: nothing to check
        holds = true;
    } else if (verdict) {
        // The open's own writes (the proof that the file can be written).
        holds = cache.advance(found, state);
    }
    std::lock_guard lock(m_stateLock);
    m_ownState = state;
    m_dataVersion = dataVersionOnQueue();
    m_verdictUpdates = cache.updatesOf(state);
    m_changedByOthers = false;
    m_stateKnown = true;
    return holds;
}

void FileIndexDatabase::noteChangesBeforeJob()
{
    // m_stateKnown is written on this queue only.
    if (m_db == nullptr || !m_stateKnown) {
        return;
    }
    IndexVerdictCache& cache = IndexVerdictCache::shared();
    const IndexVerdictCache::FileState state = IndexVerdictCache::FileState::of(m_dbPath);
    const std::int64_t dataVersion = dataVersionOnQueue();
    std::lock_guard lock(m_stateLock);
    if (state == m_ownState && dataVersion == m_dataVersion) {
        return;
    }
    // Changed since this object's last job: by another object of this
    // process when that one moved the verdict on to exactly this state.
    const std::optional<std::uint64_t> updates = cache.updatesOf(state);
    const bool byThisProcess = cache.hasPassed(state) && updates != m_verdictUpdates;
    if (!byThisProcess) {
        if (!m_changedByOthers) {
            TESS_LOG_INFO("FileIndexDatabase: the index at " + m_dbPath
                + " was changed by another program; its next open checks it whole again");
        }
        m_changedByOthers = true;
        cache.forget(m_ownState.identity());
        cache.forget(state.identity());
    }
    m_ownState = state;
    m_dataVersion = dataVersion;
    m_verdictUpdates = cache.updatesOf(state);
}

void FileIndexDatabase::noteChangesAfterJob()
{
    if (!m_stateKnown) {
        return;
    }
    IndexVerdictCache& cache = IndexVerdictCache::shared();
    const IndexVerdictCache::FileState state = IndexVerdictCache::FileState::of(m_dbPath);
    // Closed by the job: no other connection can have committed through it.
    const std::int64_t dataVersion = m_db != nullptr ? dataVersionOnQueue() : m_dataVersion;
    std::lock_guard lock(m_stateLock);
    if (dataVersion != m_dataVersion) {
        // Another connection committed while the job ran.
        m_changedByOthers = true;
        cache.forget(m_ownState.identity());
        cache.forget(state.identity());
    } else if (!m_changedByOthers) {
        cache.advance(m_ownState, state);
    }
    m_ownState = state;
    m_dataVersion = dataVersion;
    m_verdictUpdates = cache.updatesOf(state);
}

void FileIndexDatabase::recordCheckPassed()
{
    IndexVerdictCache& cache = IndexVerdictCache::shared();
    std::lock_guard lock(m_stateLock);
    // The check read the file as this object's jobs left it (or as they
    // leave it: a job that runs now moves the verdict on when it ends).
    if (m_stateKnown && !m_changedByOthers) {
        cache.recordPassed(m_ownState);
        m_verdictUpdates = cache.updatesOf(m_ownState);
    }
}

}  // namespace tess
