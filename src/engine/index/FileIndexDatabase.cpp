/*
 * Creates, sets up, closes and maintains the SQLite connection of one index file, and keeps a
 * process-wide registry of the objects opened so that writes to a file can be waited for across
 * objects. open() waits for other objects' queued writes to the same path and takes the open lock.
 * It then gets a checked handle and runs the set-up, the replacement bookkeeping and the verdict
 * adoption as synchronous jobs on the statement queue, before registering the object. Every
 * statement goes through onQueue on the statement queue. Background writes are counted in the
 * shared PendingWork and run in order on the write queue, which reads and close drain first unless
 * already on one of the two queues. Closing compares the file's device and inode with those taken
 * at open to decide whether a checkpoint may run.
 */
#include "index/FileIndexDatabase.h"

#include "core/HeapRetention.h"
#include "core/XdgPaths.h"
#include "index/IdleIntegrityCheck.h"
#include "index/SqliteDamageWatch.h"
#include "index/SqliteStatement.h"
#include "index/WholeReadCache.h"
#include "log/AppLogger.h"

#include <sqlite3.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace tess {

namespace {

// Read-only, full mutex: 0x10001.
constexpr int kInfoOpenFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
// VACUUM runs when at least 1 page in this many is free.
constexpr std::int64_t kVacuumFreeShare = 10;

// The schema migrateSchemaIfNeeded checks for. path_key is UNIQUE, which already gives it an
// index, and is_directory, has_issues and needs_rename hold 0 or 1.
constexpr const char* kCreateFileIndex = "CREATE TABLE IF NOT EXISTS file_index (\n"
                                         "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                         "    path TEXT NOT NULL,\n"
                                         "    path_key TEXT NOT NULL UNIQUE,\n"
                                         "    relative_path TEXT NOT NULL,\n"
                                         "    is_directory INTEGER NOT NULL DEFAULT 0,\n"
                                         "    has_issues INTEGER NOT NULL DEFAULT 0,\n"
                                         "    issue_count INTEGER NOT NULL DEFAULT 0,\n"
                                         "    issue_types TEXT,\n"
                                         "    proposed_rename TEXT,\n"
                                         "    needs_rename INTEGER NOT NULL DEFAULT 0,\n"
                                         "    shortened_components TEXT,\n"
                                         "    first_seen REAL NOT NULL,\n"
                                         "    last_scanned REAL NOT NULL,\n"
                                         "    scan_root TEXT NOT NULL\n"
                                         ")";

// A new row is "running" unless a status is given, and end_time may stay NULL.
constexpr const char* kCreateScanHistory = "CREATE TABLE IF NOT EXISTS scan_history (\n"
                                           "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                           "    scan_root TEXT NOT NULL,\n"
                                           "    start_time REAL NOT NULL,\n"
                                           "    end_time REAL,\n"
                                           "    total_files INTEGER DEFAULT 0,\n"
                                           "    new_files INTEGER DEFAULT 0,\n"
                                           "    changed_files INTEGER DEFAULT 0,\n"
                                           "    deleted_files INTEGER DEFAULT 0,\n"
                                           "    issues_found INTEGER DEFAULT 0,\n"
                                           "    trigger TEXT NOT NULL,\n"
                                           "    status TEXT NOT NULL DEFAULT 'running'\n"
                                           ")";

// Where a damaged index was kept, while the fresh one in its place waits for
// the scan that rebuilds it.
constexpr const char* kCreateReplacedIndex = "CREATE TABLE IF NOT EXISTS replaced_index (\n"
                                             "    kept_as TEXT NOT NULL,\n"
                                             "    replaced_at REAL NOT NULL\n"
                                             ")";

// Guards openDatabases and currentDatabase. Function-local statics exist before first use,
// whatever the order of static initialisation.
std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The most recently opened database.
std::weak_ptr<FileIndexDatabase>& currentDatabase()
{
    // Weak, so the registry never keeps a database alive; current() yields null once its last
    // owner lets it go.
    static std::weak_ptr<FileIndexDatabase> current;
    return current;
}

// Every database opened so far that may still exist.
std::vector<std::weak_ptr<FileIndexDatabase>>& openDatabases()
{
    static std::vector<std::weak_ptr<FileIndexDatabase>> databases;
    return databases;
}

// A snapshot taken under the registry lock, so the lock is not held while callers wait on or close
// the objects.
std::vector<std::shared_ptr<FileIndexDatabase>> liveDatabases()
{
    std::lock_guard lock(registryMutex());
    std::vector<std::shared_ptr<FileIndexDatabase>> live;
    for (const auto& weak : openDatabases()) {
        if (auto database = weak.lock()) {
            live.push_back(std::move(database));
        }
    }
    return live;
}

void registerOpened(const std::shared_ptr<FileIndexDatabase>& database)
{
    std::lock_guard lock(registryMutex());
    auto& databases = openDatabases();
    // Expired entries are dropped on each open, so the list holds only live objects and those gone
    // since the last open.
    std::erase_if(databases, [](const auto& weak) { return weak.expired(); });
    databases.push_back(database);
    currentDatabase() = database;
}

// For log lines only, e.g. "<thread 4242, name = (null)>" for a thread without a name.
std::string currentThreadDescription()
{
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return "<thread " + std::to_string(gettid()) + ", name = " + (name[0] != '\0' ? std::string(name) : "(null)") + ">";
}

double elapsedSeconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A missing -wal or -shm file counts as 0 bytes rather than an error, so databaseInfo can simply
// add the three sizes.
std::uint64_t fileSizeOrZero(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// Lexical only: "/a/./b/../tessaline.db" becomes "/a/tessaline.db". Symbolic links are not
// followed and relative paths are not made absolute.
std::string normalisedPath(const std::string& path)
{
    return std::filesystem::path(path).lexically_normal().string();
}

bool fileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

// stat follows symbolic links. A path that cannot be stat'ed gives {0, 0}, which closeOnQueue then
// finds different from any real identity taken at open.
std::pair<std::uint64_t, std::uint64_t> FileIndexDatabase::identityOf(const std::string& path)
{
    struct stat info { };
    if (::stat(path.c_str(), &info) != 0) {
        return {0, 0};
    }
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Only open() can name PrivateTag. PendingWork is shared so that queued jobs can still update the
// counters after this object is gone.
FileIndexDatabase::FileIndexDatabase(PrivateTag, std::string path)
    : m_queue(kQueueLabel)
    , m_asyncQueue(kAsyncQueueLabel)
    , m_dbPath(std::move(path))
    , m_pending(std::make_shared<PendingWork>())
{
}

std::string FileIndexDatabase::defaultPath()
{
    return XdgPaths::applicationSupportDirectory() + "/" + kFileName;
}

Result<std::shared_ptr<FileIndexDatabase>> FileIndexDatabase::open(const std::string& path)
{
    return open(path, OpenOptions {});
}

Result<std::shared_ptr<FileIndexDatabase>> FileIndexDatabase::open(const std::string& path, const OpenOptions& options)
{
    // A new object reads the file as the writes the others still have queued
    // leave it (one closing in the background after a scan, say). Waited
    // for before the open lock: such a write may need that lock itself.
    waitForQueuedWritesTo(path);
    // One open at a time checks an index file, may replace it and sets it
    // up: two opens of one damaged file would each move aside what the other
    // had just put in its place.
    const std::lock_guard<std::mutex> guard(openLock());
    // Taken before the handle is opened, since opening creates a missing file; found is the state
    // before this open's own writes.
    const bool existed = fileExists(path);
    const IndexVerdictCache::FileState found = IndexVerdictCache::FileState::of(path);
    // A verdict counts only for a file that was already there. When it holds, openCheckedHandle
    // skips the quick check (its quickCheck argument is !verdict).
    const bool verdict = existed && IndexVerdictCache::shared().hasPassed(found);
    std::optional<std::string> keptAs;
    // keptAs is filled when a damaged file was moved aside. A failed handle returns its error
    // before any object exists.
    Result<sqlite3*> handle = openCheckedHandle(path, options, !verdict, keptAs);
    if (!handle.ok()) {
        return handle.error();
    }
    auto database = std::make_shared<FileIndexDatabase>(PrivateTag {}, path);
    // Identity of the file now at path, after any replacement, so close can tell whether the file
    // was moved away since.
    database->m_identity = identityOf(path);
    database->m_openLockHeld = true;
    database->configure(handle.value());
    // Synchronous, so the by-reference captures stay valid. Damage met during set-up takes
    // precedence over the replacement bookkeeping, and std::exchange clears the note so it is
    // acted on only once.
    database->onQueue([&] {
        FileIndexDatabase& db = *database;
        if (db.m_damageInSetUp) {
            db.replaceDamagedOnQueue("a statement met: " + *std::exchange(db.m_damageInSetUp, std::nullopt));
        } else if (keptAs) {
            db.recordReplacementOnQueue(*keptAs);
        } else {
            db.readReplacementOnQueue();
        }
        // Cleared inside the same job, so only jobs run from open() see the open lock as held.
        db.m_openLockHeld = false;
    });
    // A fresh file needs no check, nor one a check passed on as it is.
    bool checked = false;
    database->onQueue([&] {
        // created is true for a file that did not exist or was just replaced. Such a file, or one
        // that already carried a verdict, needs no full check.
        checked = database->adoptFileOnQueue(found, verdict, !existed || keptAs.has_value());
        if (checked) {
            database->closeInterruptedScansOnQueue();  // else once the check has passed
        }
    });
    // No verdict holds, so the full check is started; it runs once the index has been idle for
    // fullCheckQuiet.
    if (!checked) {
        database->startFullCheck(options.fullCheckQuiet);
    }
    // Registered only after set-up, so current() never yields a half-opened object.
    registerOpened(database);
    TESS_LOG_INFO("FileIndexDatabase opened at " + path);
    return database;
}

std::mutex& FileIndexDatabase::openLock()
{
    static std::mutex lock;
    return lock;
}

void FileIndexDatabase::configure(sqlite3* handle)
{
    onQueue([&] { setUp(handle); });
}

// Order matters: WAL is set before any table is touched, and the migration may drop file_index
// before createTables recreates it. auto_vacuum takes effect on a new file, and on an existing one
// only after a VACUUM.
void FileIndexDatabase::setUp(sqlite3* handle)
{
    m_db = handle;
    m_isOpen = true;
    setWriteAheadLog();
    WholeReadCache::setCacheSize(m_db, WholeReadCache::kCacheKiB);
    execute("PRAGMA synchronous=NORMAL");
    execute("PRAGMA auto_vacuum = INCREMENTAL");
    migrateSchemaIfNeeded();
    createTables();
}

FileIndexDatabase::~FileIndexDatabase()
{
    // Runs on whichever thread drops the last owner; close() then drains the write queue unless
    // that thread is one of this object's queues.
    TESS_LOG_DEBUG("FileIndexDatabase: deinit called on thread " + currentThreadDescription());
    close();
    TESS_LOG_DEBUG("FileIndexDatabase: deinit completed");
}

bool FileIndexDatabase::isOpen()
{
    bool open = false;
    // Read on the statement queue, so it never sees m_db halfway through a close or a replacement.
    onQueue([&] { open = m_db != nullptr; });
    return open;
}

std::string FileIndexDatabase::errorMessage() const
{
    // sqlite3_errmsg describes the connection's most recent failed call, so this must be read
    // right after that call.
    const char* message = m_db != nullptr ? sqlite3_errmsg(m_db) : nullptr;
    return message != nullptr ? message : "Unknown error";
}

void FileIndexDatabase::logRolledBack(std::string_view operation, const std::string& message)
{
    // An empty message is stored as "Unknown error", so lastWriteFailure() is not empty after a
    // failure.
    const std::string text = message.empty() ? std::string("Unknown error") : message;
    TESS_LOG_ERROR("❌ FileIndexDatabase: " + std::string(operation) + " failed, its changes were rolled back: " + text);
    std::lock_guard lock(m_failureLock);
    m_lastWriteFailure = text;
}

std::string FileIndexDatabase::lastWriteFailure() const
{
    std::lock_guard lock(m_failureLock);
    return m_lastWriteFailure;
}

void FileIndexDatabase::onQueue(const std::function<void()>& work)
{
    // runJob wraps each job so that damage met by its statements is handled once the outermost job
    // ends.
    m_queue.sync([&] { runJob(work); });  // inline when already on the queue
}

void FileIndexDatabase::drainWritesUnlessOnOwnQueues()
{
    // On the statement queue a background job may be waiting for this very
    // queue; on the write queue every earlier job has already run.
    if (!m_queue.isCurrent() && !m_asyncQueue.isCurrent()) {
        m_asyncQueue.drain();
    }
}

void FileIndexDatabase::readOnQueue(const std::function<void()>& work)
{
    drainWritesUnlessOnOwnQueues();
    onQueue(work);
}

// The same as readOnQueue, offered publicly so a caller can run several steps in one job in write
// order.
void FileIndexDatabase::sync(const std::function<void()>& work)
{
    readOnQueue(work);
}

void FileIndexDatabase::releaseCacheMemory()
{
    const auto release = [](FileIndexDatabase& database) {
        if (database.m_db != nullptr) {
            sqlite3_db_release_memory(database.m_db);
        }
        giveFreeHeapBack();
    };
    // Off the statement queue the release is queued, not awaited. It holds only a weak reference,
    // so a database gone by then is skipped.
    if (m_queue.isCurrent()) {
        release(*this);
        return;
    }
    m_queue.async([weak = weak_from_this(), release] {
        if (const auto self = weak.lock()) {
            self->runJob([&] { release(*self); });
        }
    });
}

void FileIndexDatabase::execute(const std::string& sql)
{
    onQueue([&] {
        if (m_db == nullptr) {
            return;
        }
        char* message = nullptr;
        // Each failure is passed to SqliteDamageWatch with its result code and logged; the caller
        // learns nothing. sqlite3_free accepts the null message of a success.
        if (const int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message); rc != SQLITE_OK) {
            SqliteDamageWatch::note(m_db, rc);
            TESS_LOG_ERROR(std::string("❌ SQL error: ") + (message != nullptr ? message : "Unknown error") + " for: " + sql);
        }
        sqlite3_free(message);
    });
}

void FileIndexDatabase::setWriteAheadLog()
{
    constexpr const char* kSql = "PRAGMA journal_mode=WAL";
    // The answer is the journal mode in force: some file systems (FUSE and
    // network folders) refuse the shared memory that WAL needs.
    SqliteStatement statement(m_db, kSql);
    // Without a result row, m_writeAheadLog keeps its initial false.
    if (!statement || statement.step() != SQLITE_ROW) {
        TESS_LOG_ERROR("❌ SQL error: " + errorMessage() + " for: " + kSql);
        return;
    }
    const std::string mode = statement.columnText(0);
    // Atomic because fetchItemsBesideWrites reads it outside the statement queue.
    m_writeAheadLog = mode == "wal";
    if (mode != "wal") {
        TESS_LOG_WARN("⚠️ FileIndexDatabase: journal mode is \"" + mode + "\", not \"wal\": readers wait for writers on " + m_dbPath);
    }
}

void FileIndexDatabase::migrateSchemaIfNeeded()
{
    if (m_db == nullptr) {
        return;
    }
    bool hasFileSize = false;
    bool hasPathKey = false;
    bool hasShortenedComponents = false;
    {
        // Yields one row per column, with the column name at index 1; no row at all means the
        // table does not exist.
        SqliteStatement statement(m_db, "PRAGMA table_info(file_index)");
        if (!statement) {
            return;
        }
        if (statement.step() != SQLITE_ROW) {
            return;  // no file_index table yet
        }
        do {
            const std::string column = statement.columnText(1);
            hasFileSize = hasFileSize || column == "file_size";
            hasPathKey = hasPathKey || column == "path_key";
            hasShortenedComponents = hasShortenedComponents || column == "shortened_components";
        } while (statement.step() == SQLITE_ROW);
    }
    // Checked in this order, so a table with file_size is logged as such even if it also lacks
    // path_key. Any of the three drops the table with all its rows, and createTables recreates it
    // empty with the current columns.
    if (hasFileSize) {
        TESS_LOG_INFO("FileIndexDatabase: Dropping stale file_index table (old schema with file_size)");
    } else if (!hasPathKey) {
        TESS_LOG_INFO("FileIndexDatabase: Dropping file_index table (missing path_key column)");
    } else if (!hasShortenedComponents) {
        TESS_LOG_INFO("FileIndexDatabase: Dropping file_index table (missing shortened_components column)");
    } else {
        return;
    }
    execute("DROP TABLE file_index");
}

void FileIndexDatabase::createTables()
{
    execute(kCreateFileIndex);
    // UNIQUE(path_key) already gives the table an index on the key; a second
    // one, which databases written before carry, only slows every write.
    execute("DROP INDEX IF EXISTS idx_path_key");
    // Its leading scan_root column also serves lookups by root alone, which is why idx_scan_root
    // and idx_has_issues are dropped below.
    execute("CREATE INDEX IF NOT EXISTS idx_scan_root_issues ON file_index(scan_root, has_issues, relative_path)");
    execute("CREATE INDEX IF NOT EXISTS idx_last_scanned ON file_index(last_scanned)");
    execute("DROP INDEX IF EXISTS idx_scan_root");
    execute("DROP INDEX IF EXISTS idx_has_issues");
    execute(kCreateScanHistory);
    execute(kCreateReplacedIndex);
}

void FileIndexDatabase::close()
{
    TESS_LOG_DEBUG("FileIndexDatabase: close() called on thread " + currentThreadDescription());
    // The full check is stopped first, so it is not reading the file while the connection closes.
    if (m_fullCheck) {
        m_fullCheck->stop();
    }
    // Writes already submitted are part of the index: let them finish first.
    drainWritesUnlessOnOwnQueues();
    // Repeated calls are harmless: closeOnQueue returns at once once m_db is null.
    onQueue([this] { closeOnQueue(); });
}

void FileIndexDatabase::closeOnQueue()
{
    if (m_db == nullptr) {
        TESS_LOG_DEBUG("FileIndexDatabase: close() — already closed (db is nil)");
        return;
    }
    // When the path now names another file (e.g. this one was moved aside and replaced), a normal
    // close would checkpoint and remove a -wal by name that belongs to the other file.
    if (identityOf(m_dbPath) != m_identity) {
        closeWithoutCheckpoint();
    } else {
        m_isOpen = false;
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    TESS_LOG_DEBUG("FileIndexDatabase closed");
}

void FileIndexDatabase::closeWithoutCheckpoint()
{
    m_isOpen = false;
    // Turns off SQLite's checkpoint on close for this connection only, so closing writes nothing
    // into the file and removes no -wal.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void FileIndexDatabase::scheduleVacuum()
{
    // Holds only a weak reference: a database destroyed before the job runs is skipped, not kept
    // alive.
    m_queue.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->runJob([&self] { self->vacuumOnQueue(); });
        }
    });
}

void FileIndexDatabase::vacuumOnQueue()
{
    if (m_db == nullptr) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // A VACUUM rewrites the whole file and gives back only its free pages;
    // while they are under a tenth of the file it would win back little at
    // that cost (seconds for a large index), and the writes that follow
    // reuse them. The checkpoint always runs.
    const std::int64_t freePages = countRows("PRAGMA freelist_count", nullptr);
    const std::int64_t pages = countRows("PRAGMA page_count", nullptr);
    // Example: 1000 pages with 100 free gives 100 * 10 >= 1000, so VACUUM runs; with 99 free, 990
    // < 1000, so it is skipped. No free pages means no VACUUM.
    const bool worthIt = freePages > 0 && freePages * kVacuumFreeShare >= pages;
    if (worthIt) {
        execute("VACUUM");
    }
    // A TRUNCATE checkpoint copies the log into the file and resets the -wal to zero bytes. Its
    // result code is noted for damage like any statement's.
    SqliteDamageWatch::note(m_db, sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr));
    if (worthIt) {
        TESS_LOG_INFO("FileIndexDatabase: VACUUM + checkpoint completed in " + formatSeconds(elapsedSeconds(start), 2) + "s");
    } else {
        TESS_LOG_INFO("FileIndexDatabase: VACUUM skipped (" + std::to_string(freePages) + " of " + std::to_string(pages)
            + " pages free) + checkpoint completed in " + formatSeconds(elapsedSeconds(start), 2) + "s");
    }
}

void FileIndexDatabase::performAsync(std::function<void()> work)
{
    queueWrite(std::move(work), false);
}

void FileIndexDatabase::performAsyncKeepingItems(std::function<void()> work)
{
    queueWrite(std::move(work), true);
}

void FileIndexDatabase::queueWrite(std::function<void()> work, bool keepsItems)
{
    {
        // The counters change before the job is queued, so pendingWorkCount() counts it from the
        // moment this returns.
        std::lock_guard lock(m_pending->lock);
        ++m_pending->count;
        m_pending->keepingItems += keepsItems ? 1 : 0;
        // itemWritesQueued only grows: two readings that differ mean an item-changing write was
        // queued in between.
        m_pending->itemWritesQueued += keepsItems ? 0 : 1;
    }
    // The counter is shared with the job, so it is kept right even when the
    // database goes away while the job waits. No full check runs beside a
    // background write.
    if (m_fullCheck) {
        // Each queued job holds the full check once; the job itself releases it after its work has
        // run.
        m_fullCheck->hold();
    }
    // The job captures copies of the shared counters and the check, not this object, so it runs
    // correctly even after the database is destroyed.
    m_asyncQueue.async([pending = m_pending, work = std::move(work), keepsItems, check = m_fullCheck] {
        if (work) {
            work();
        }
        if (check) {
            check->release();
        }
        // Decremented only after the work and the release, so a non-zero count includes a job that
        // is still finishing.
        std::lock_guard lock(pending->lock);
        --pending->count;
        pending->keepingItems -= keepsItems ? 1 : 0;
    });
}

std::int64_t FileIndexDatabase::pendingWorkCount() const
{
    std::lock_guard lock(m_pending->lock);
    return m_pending->count;
}

std::uint64_t FileIndexDatabase::itemWritesQueued() const
{
    std::lock_guard lock(m_pending->lock);
    return m_pending->itemWritesQueued;
}

void FileIndexDatabase::waitForPendingWrites()
{
    // On the write queue itself, draining would wait for the job that is running; every job queued
    // before it has already run.
    if (!m_asyncQueue.isCurrent()) {
        m_asyncQueue.drain();
    }
}

std::shared_ptr<FileIndexDatabase> FileIndexDatabase::current()
{
    std::lock_guard lock(registryMutex());
    return currentDatabase().lock();
}

std::int64_t FileIndexDatabase::pendingWorkCountOfAllDatabases()
{
    std::int64_t total = 0;
    for (const auto& database : liveDatabases()) {
        total += database->pendingWorkCount();
    }
    return total;
}

void FileIndexDatabase::waitForQueuedWritesTo(const std::string& path)
{
    const std::string target = normalisedPath(path);
    for (const auto& database : liveDatabases()) {
        // Matches by normalised path, and only objects with pending work are waited for, one after
        // another.
        if (normalisedPath(database->path()) == target && database->pendingWorkCount() > 0) {
            TESS_LOG_INFO("FileIndexDatabase: waiting for the writes another connection queued to " + path);
            database->waitForPendingWrites();
        }
    }
}

void FileIndexDatabase::waitForAllDatabases()
{
    for (const auto& database : liveDatabases()) {
        database->waitForPendingWrites();
    }
}

std::optional<FileIndexDatabase::Info> FileIndexDatabase::databaseInfo(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return std::nullopt;
    }
    Info info;
    info.totalSize = fileSizeOrZero(path) + fileSizeOrZero(path + "-wal") + fileSizeOrZero(path + "-shm");

    sqlite3* handle = nullptr;
    // A connection of its own, read-only, independent of any open object. A file that cannot be
    // opened, or that has no file_index, leaves rowCount 0.
    if (sqlite3_open_v2(path.c_str(), &handle, kInfoOpenFlags, nullptr) == SQLITE_OK && handle != nullptr) {
        SqliteStatement statement(handle, "SELECT COUNT(*) FROM file_index");
        if (statement && statement.step() == SQLITE_ROW) {
            info.rowCount = statement.columnInt64(0);
        }
    }
    // Called even when opening failed, since SQLite may hand back a handle then too. The statement
    // was finalized when its block ended, before this close.
    sqlite3_close_v2(handle);
    return info;
}

void FileIndexDatabase::resetDatabase(const std::string& path)
{
    // A connection still open on the file would keep writing into removed
    // files: its queued writes run first, then it is closed.
    const std::string target = normalisedPath(path);
    for (const auto& database : liveDatabases()) {
        if (normalisedPath(database->path()) == target) {
            // close() drains the object's writes first. The object stays alive without a
            // connection, so its later operations do nothing.
            database->close();
        }
    }
    // All three are removed independently. A missing file or any other error is ignored, so a
    // reset of a path with no database still succeeds.
    for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
    TESS_LOG_INFO("Database reset: deleted files at " + path);
}

}  // namespace tess
