#include "index/IndexFileCheck.h"

#include "index/IndexContentCheck.h"
#include "index/SqliteDamageWatch.h"
#include "index/SqliteInterrupter.h"
#include "index/SqliteStatement.h"
#include "log/AppLogger.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace tess {

namespace {

// How much of what the check reports is kept for the log and the message.
constexpr std::size_t kMaxDetail = 400;
// Names tried for a damaged file moved aside within one second.
constexpr int kMaxAsideAttempts = 100;
// The files that sit beside the database; moveFiles moves them before the database itself and in
// this order.
constexpr std::string_view kSideFiles[] = {"-wal", "-shm"};

// Gives "Unknown error" for a null connection or a null message, so callers always get text.
std::string connectionMessage(sqlite3* db)
{
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    return message != nullptr ? message : "Unknown error";
}

// With no connection there is no code to read, so the code falls back to SQLITE_ERROR.
Error connectionError(sqlite3* db)
{
    return Error {kAppErrorDomain, db != nullptr ? sqlite3_errcode(db) : SQLITE_ERROR, connectionMessage(db)};
}

bool run(sqlite3* db, const std::string& sql)
{
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Adds one answer of the check to `detail`, answers and the lines within an
// answer joined by "; ", so the detail is one line of the log.
void appendDetail(std::string& detail, std::string_view answer)
{
    std::size_t start = 0;
    // The loop splits on CR and LF and skips the empty pieces that "\r\n" leaves. For "a\nb",
    // start runs 0, 2, 4: it yields "a", then "b", then stops. Each line is cut to what is left of
    // kMaxDetail, and the loop ends once the detail reaches that limit.
    while (start <= answer.size() && detail.size() < kMaxDetail) {
        const std::size_t end = std::min(answer.find_first_of("\r\n", start), answer.size());
        if (const std::string_view line = answer.substr(start, end - start); !line.empty()) {
            if (!detail.empty()) {
                detail += "; ";
            }
            detail.append(line.substr(0, kMaxDetail - std::min(detail.size(), kMaxDetail)));
        }
        start = end + 1;
    }
}

std::int64_t fileSize(const std::string& path)
{
    struct stat info { };
    // A missing or unreadable file gives -1, which isShorterThanItsHeader reads as no verdict.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

// The header counts more pages than the file holds, and no write-ahead log
// holds the rest: the file was cut.
bool isShorterThanItsHeader(sqlite3* db, const std::string& path, std::string& detail)
{
    // A non-empty write-ahead log may hold pages the main file does not have yet, so length says
    // nothing then.
    if (fileSize(path + "-wal") > 0) {
        return false;
    }
    const std::int64_t pages = SqliteStatement::integerOf(db, "PRAGMA page_count");
    const std::int64_t pageSize = SqliteStatement::integerOf(db, "PRAGMA page_size");
    const std::int64_t size = fileSize(path);
    // A failed query, a failed stat or a file at least as long as its header counts gives no
    // verdict. For example, 100 pages of 4096 bytes expect 409600 bytes, so a file of 200000 bytes
    // was cut.
    if (pages < 0 || pageSize <= 0 || size < 0 || size >= pages * pageSize) {
        return false;
    }
    detail = "the file holds " + std::to_string(size) + " bytes of the " + std::to_string(pages * pageSize) + " its header counts";
    return true;
}

std::string utcStamp(std::chrono::system_clock::time_point time)
{
    // Flooring to whole seconds makes every time within one second give the same name, which the
    // numbered retries of moveAside then tell apart.
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm tm {};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%SZ", &tm);
    return text;
}

bool exists(const std::string& path)
{
    struct stat info { };
    // lstat counts a symbolic link as present even if it points nowhere, so such a name is treated
    // as taken.
    return ::lstat(path.c_str(), &info) == 0;
}

// Moves without ever replacing; 0 or the errno.
int moveNoReplace(const std::string& from, const std::string& to)
{
    // With RENAME_NOREPLACE an existing target makes the call fail with EEXIST instead of being
    // overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // EINVAL or ENOSYS means the filesystem or kernel lacks the flag; the fallback checks the
    // target first and then renames.
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    if (exists(to)) {
        return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Error moveError(const std::string& target, int error)
{
    return Error {std::system_category().name(), error, "Cannot move the damaged index aside to " + target + ": " + std::strerror(error)};
}

// Moves the -wal and -shm files, then the file itself, to `target`; on a
// failure puts back what was moved.
Status moveFiles(const std::string& path, const std::string& target)
{
    std::vector<std::string_view> moved;
    // Only side files that were really moved are recorded, so putting back never touches a file
    // that stayed put; errors while putting back are ignored.
    const auto putBack = [&] {
        for (const std::string_view suffix : moved) {
            moveNoReplace(target + std::string(suffix), path + std::string(suffix));
        }
    };
    for (const std::string_view suffix : kSideFiles) {
        const int error = moveNoReplace(path + std::string(suffix), target + std::string(suffix));
        // An absent -wal or -shm is normal, because a file that is not in WAL mode has none, so
        // there is nothing to move.
        if (error == ENOENT) {
            continue;
        }
        if (error != 0) {
            putBack();
            return moveError(target + std::string(suffix), error);
        }
        moved.push_back(suffix);
    }
    if (const int error = moveNoReplace(path, target); error != 0) {
        putBack();
        return moveError(target, error);
    }
    return {};
}

}  // namespace

IndexFileCheck::Integrity IndexFileCheck::runCheck(sqlite3* db, const char* sql, std::chrono::milliseconds firstWait,
    std::function<bool()> shouldStop)
{
    using Verdict = Integrity::Verdict;
    Integrity integrity;
    const auto start = std::chrono::steady_clock::now();
    // meansDamage decides between damaged and unreadable; the detail is SQLite's message for that
    // failure.
    const auto failWith = [&](int code) {
        integrity.verdict = SqliteDamageWatch::meansDamage(code) ? Verdict::damaged : Verdict::unreadable;
        integrity.code = code;
        integrity.detail = connectionMessage(db);
    };
    {
        // The watchdog is declared before the statement, so it outlives the statement and stops
        // watching only after the statement is finalized.
        const SqliteInterrupter watchdog({db}, firstWait, std::move(shouldStop));
        SqliteStatement statement(db, sql);
        // If preparation fails, the connection's error code goes straight to failWith below.
        int rc = statement ? statement.step() : sqlite3_errcode(db);
        for (; rc == SQLITE_ROW; rc = statement.step()) {
            // Every row that is not "ok" is a finding; the rows keep being read so the detail
            // gathers all findings up to kMaxDetail.
            if (const std::string_view line = statement.columnTextView(0); line != "ok") {
                integrity.verdict = Verdict::damaged;
                integrity.code = SQLITE_CORRUPT;
                appendDetail(integrity.detail, line);
            }
        }
        // Damage already found outranks an interruption or error. An interruption with nothing
        // found counts as unfinished, and any other end than SQLITE_DONE is a failure.
        if (integrity.verdict == Verdict::sound && rc == SQLITE_INTERRUPT) {
            integrity.verdict = Verdict::unfinished;
        } else if (integrity.verdict == Verdict::sound && rc != SQLITE_DONE) {
            failWith(rc);
        }
    }
    integrity.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return integrity;
}

IndexFileCheck::Integrity IndexFileCheck::quickCheck(sqlite3* db, const std::string& path, std::chrono::milliseconds limit)
{
    const auto start = std::chrono::steady_clock::now();
    // A stop test that always answers true ends the check the first time it is asked, which is
    // once `limit` has passed.
    Integrity integrity = runCheck(db, "PRAGMA quick_check", limit, [] { return true; });
    // A check that ran to its end has read every page; the length alone is
    // compared only when it was stopped (another connection writing the file
    // can make its length and its header disagree for a moment).
    if (integrity.verdict == Integrity::Verdict::unfinished) {
        if (std::string detail; isShorterThanItsHeader(db, path, detail)) {
            // The zero seconds are replaced below by the time of the whole call.
            integrity = Integrity {Integrity::Verdict::damaged, SQLITE_CORRUPT, std::move(detail), 0.0};
        }
    }
    integrity.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return integrity;
}

IndexFileCheck::Integrity IndexFileCheck::fullCheck(sqlite3* db, const std::string& path, int busyTimeoutMilliseconds,
    std::function<bool()> shouldStop)
{
    // Without a plan, or with no table that has indexes, only integrity_check itself can look at
    // index contents.
    const std::optional<IndexContentCheck> content = IndexContentCheck::plan(db);
    if (!content || content->tableCount() == 0) {
        return runCheck(db, "PRAGMA integrity_check", SqliteInterrupter::kRepeat, std::move(shouldStop));
    }
    const auto start = std::chrono::steady_clock::now();
    Integrity integrity;
    // quick_check runs on `db` in the calling thread while the scans use connections of their own,
    // so both read the file at the same time.
    const IndexContentCheck::Finding found = content->run(
        path, busyTimeoutMilliseconds, [&] { integrity = runCheck(db, "PRAGMA quick_check", SqliteInterrupter::kRepeat, shouldStop); },
        shouldStop);
    // Damage or failure reported by quick_check is kept as it is. A stopped scan makes a sound
    // result unfinished, and a disagreement is settled by integrity_check, whose verdict replaces
    // the quick one.
    if (integrity.verdict == Integrity::Verdict::sound && found.outcome == IndexContentCheck::Finding::Outcome::stopped) {
        integrity.verdict = Integrity::Verdict::unfinished;
    } else if (integrity.verdict == Integrity::Verdict::sound && found.outcome == IndexContentCheck::Finding::Outcome::disagrees) {
        TESS_LOG_INFO("FileIndexDatabase: the scans of the indexes disagree (" + found.detail + "), running the integrity check itself");
        integrity = runCheck(db, "PRAGMA integrity_check", SqliteInterrupter::kRepeat, std::move(shouldStop));
    }
    integrity.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return integrity;
}

Status IndexFileCheck::proveWritable(sqlite3* db, int busyTimeoutMilliseconds)
{
    // Reads the current value so the write below sets it to itself and leaves the data unchanged.
    const std::int64_t version = SqliteStatement::integerOf(db, "PRAGMA user_version");
    if (version < 0) {
        return connectionError(db);
    }
    // A zero timeout makes BEGIN IMMEDIATE fail at once on another writer's lock instead of
    // waiting; the caller's timeout is restored straight after, whatever the outcome.
    sqlite3_busy_timeout(db, 0);
    const bool began = run(db, "BEGIN IMMEDIATE");
    sqlite3_busy_timeout(db, busyTimeoutMilliseconds);
    // The mask keeps the primary result code, so the extended SQLITE_BUSY codes also count as
    // proof.
    if (!began) {
        // Another connection holds the write lock: it writes, so can we.
        return (sqlite3_errcode(db) & 0xFF) == SQLITE_BUSY ? Status {} : Status {connectionError(db)};
    }
    // COMMIT is what shows that the file and its journal can actually be written.
    if (!run(db, "PRAGMA user_version = " + std::to_string(version)) || !run(db, "COMMIT")) {
        Error error = connectionError(db);
        // The error is taken before ROLLBACK, so the rollback cannot overwrite SQLite's code and
        // message.
        run(db, "ROLLBACK");
        return error;
    }
    return {};
}

Result<std::string> IndexFileCheck::moveAside(const std::string& path, std::chrono::system_clock::time_point now)
{
    const std::string stem = path + ".damaged-" + utcStamp(now);
    for (int attempt = 1; attempt <= kMaxAsideAttempts; ++attempt) {
        const std::string target = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        // A name is skipped if the file or either side file is taken, so nothing moved here ever
        // lands on another file.
        if (exists(target) || exists(target + "-wal") || exists(target + "-shm")) {
            continue;
        }
        const Status moved = moveFiles(path, target);
        if (moved.ok()) {
            return target;
        }
        // EEXIST means the name was taken between the check and the move, so the next number is
        // tried; any other error ends the attempt.
        if (moved.error().code != EEXIST) {
            return moved.error();
        }
    }
    // All kMaxAsideAttempts names for this second were taken.
    return moveError(stem, EEXIST);
}

}  // namespace tess
