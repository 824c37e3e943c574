#pragma once

#include "LogFile.h"
#include "Outcome.h"
#include "UserLogWriter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tess {

// The daemon's own text log, written on one worker thread in queue order,
// and each user's log on a thread of that log's own (UserLogWriter).
//
// Root's log is written from the start: the record of what was done as root
// (see Record) in one file, every other line of the clients and the
// daemon's own lines in another (activityLogPath), each client line there
// with the client's uid. A client's lines go besides to its own user's log
// once that user has handed over its home, never into another user's file.
//
// The first hand-over fixes the main log,
// <home>/.local/state/quenby/Tessaline-helper.log, which takes the daemon's
// own lines. The lines that would have gone there before (the daemon's own
// and those of the user who hands over first) wait in bounded buffers, one
// for the daemon and one per user, and are written out in order at that
// hand-over, with the count of those that did not fit. Waiting lines never
// hold back root's.
//
// A user's log lies in a folder the user controls, perhaps on a file system
// that never answers: its writer waits alone. The worker only queues lines
// for it, a hand-over waits for it at most a bound, and until the folder
// has answered a hand-over, the user's lines go to root's activity as if
// it had not handed over.
//
// Clients cannot make the log grow without bound: the queue holds at most a
// fixed number of bytes of activity (what does not fit is dropped and
// counted, then reported in one line), as does each user's writer, an entry
// is cut at LogText::kMessageLimit, and each file is rotated once at its
// size limit (LogFile). A file at its limit that cannot be rotated takes no
// more lines, and root's activity says so once. The record of actions is
// never dropped: its lines are few, and their writer waits for them and
// learns whether they reached the file (waitForRecord), so that nothing is
// done as root without its line.
//
// Root's record: each daemon's run begins with a line "Helper started, pid
// P: its requests are numbered from 1". Every line of an authorised request
// carries "[request N]" after the client's uid, and its last line is its
// outcome, written before the client hears it: "Outcome: success[: reply]"
// or "Outcome: failure: reply". A request without its outcome line before
// the next start line ended with the daemon, before it was answered. A line
// that could not be written (a full disk) is written, with the lines after
// it, before the next line of the record once there is room again; the
// daemon's standard error names the request whose outcome was not written
// in time (ClientSession).
class HelperLogger {
public:
    // Bytes each buffer keeps before the first hand-over, and the users
    // whose lines are kept (later ones are only in root's log).
    static constexpr std::size_t kDefaultBufferLimit = 256 * 1024;
    static constexpr std::size_t kMaxWaitingUsers = 32;
    static constexpr std::size_t kDefaultQueueLimit = 4 * 1024 * 1024;  // bytes waiting to be written
    static constexpr std::size_t kMaxUserLogs = 64;
    // Bytes each user's writer holds while it waits for its file.
    static constexpr std::size_t kDefaultUserQueueLimit = 256 * 1024;
    // How long a hand-over waits for the user's log folder.
    static constexpr std::chrono::milliseconds kHandOverLimit {5000};
    static constexpr std::string_view kLogFileName = LogFile::kUserLogName;
    static constexpr const char* kDefaultRootLog = "/var/log/app.quenby.tessaline.helper.log";

    // What a client's entry records. An action is a line of a request that
    // polkit authorised: what was done as root, and how it ended. Anything
    // else (connections, refusals, pings, hand-overs) is activity, which a
    // client can cause at will. Root's log writes activity to a file of its
    // own (activityLogPath), each file rotated at its own limit, so that no
    // amount of activity rotates the record of actions away. An outcome is
    // the last line of an authorised request, which only root's record
    // takes: the user's log says what the request did as its own lines do.
    enum class Record { action,
        outcome,
        activity };

    // The process's logger, created on first use and never destroyed, so that
    // threads still running at exit can log safely.
    static HelperLogger& shared();

    explicit HelperLogger(std::size_t bufferLimit = kDefaultBufferLimit, std::size_t queueLimit = kDefaultQueueLimit);
    ~HelperLogger();  // writes what is queued, then stops the worker
    HelperLogger(const HelperLogger&) = delete;
    HelperLogger& operator=(const HelperLogger&) = delete;

    // Where root's log is written (empty: nowhere) and the size at which a
    // file is rotated. Takes effect for the entries queued after it.
    void configure(std::string rootLogPath, std::size_t fileSizeLimit);

    // Queues one of the daemon's entries and returns at once. Characters
    // that are not printable are written escaped (LogText::escape), so that
    // no file name can start a line of its own.
    void log(std::string message, std::string_view level);
    // The same for an entry about the client `client`; `request` is the
    // number of the authorised request it belongs to (0: none). Returns the
    // entry's ticket for waitUntilWritten (0: dropped, the queue being full).
    std::uint64_t log(std::string message, std::string_view level, uid_t client, Record record = Record::activity,
        std::uint64_t request = 0);
    // The daemon's own fixed texts, written as they are.
    void logFixedText(std::string message, std::string_view level);

    // `text` with its non-printable characters escaped (LogText::escape).
    static std::string escapeControls(std::string_view text);

    // The number of the next authorised request of this run, from 1.
    std::uint64_t beginRequest() { return ++m_lastRequest; }
    // Writes the line that begins this run's part of root's record.
    void markStart();
    // Tries again to write the lines of root's record that found no room.
    void retryRecord();

    // The first call fixes the main log from `home` and writes out the
    // buffer; every call gives `owner` its own log, unless it has one.
    // Returns once the log's folder has answered (its folders made and what
    // was queued for it written), at the latest at `deadline`: a failure
    // says what did not answer in time.
    Outcome setUserHome(const std::string& home, uid_t owner, gid_t ownerGroup, std::chrono::steady_clock::time_point deadline);
    // The same, waiting at most `limit`.
    Outcome setUserHome(const std::string& home, uid_t owner, gid_t ownerGroup, std::chrono::milliseconds limit = kHandOverLimit)
    {
        return setUserHome(home, owner, ownerGroup, std::chrono::steady_clock::now() + limit);
    }
    // Runs before each access to a user's log folder or file, on its
    // writer's thread (for the logs handed over afterwards).
    void setUserLogHook(UserLogWriter::AccessHook hook) { m_userLogHook = std::move(hook); }

    // Waits until every queued entry is processed, at most `limit`.
    bool drain(std::chrono::milliseconds limit);
    // Waits until the entry of `ticket` (and every one before it) is
    // processed, at most `limit`.
    bool waitUntilWritten(std::uint64_t ticket, std::chrono::milliseconds limit);
    // Waits as waitUntilWritten() for an entry of Record::action, and says
    // whether its line reached root's record (with root's log off there is
    // no record to reach); a failure says why not.
    Outcome waitForRecord(std::uint64_t ticket, std::chrono::milliseconds limit);

    // Writes `text` as one line to the daemon's standard error, which the
    // service manager keeps: for what cannot wait for, or cannot reach, the
    // log.
    static void reportToServiceManager(std::string_view text);

    // The main log's path, once fixed.
    std::optional<std::string> logPath();

    // "<home>/.local/state/quenby/Tessaline-helper.log"
    static std::string logPathForHome(const std::string& home);
    // Where root's log writes the activity of clients: "<name>.activity.log"
    // beside "<name>.log".
    static std::string activityLogPath(const std::string& rootLogPath);

private:
    // Stands for the daemon's own entries where entries are counted per
    // user (and for the users past kMaxCountedUsers).
    static constexpr uid_t kDaemonOwnEntries = static_cast<uid_t>(-1);
    static constexpr std::size_t kMaxCountedUsers = 1024;
    // Failed record lines kept for their waiters, who may have given up, and
    // lines of the record kept to be written once there is room.
    static constexpr std::size_t kMaxRecordFailures = 1024;
    static constexpr std::size_t kMaxUnwrittenRecord = 1024;

    struct Task {
        std::function<void()> run;
        std::size_t bytes = 0;
    };
    struct Client {
        uid_t uid = 0;
        Record record = Record::activity;
        std::uint64_t request = 0;
    };
    // Lines waiting for the main log, oldest first, each with its place in
    // the order of all entries.
    struct Waiting {
        std::vector<std::pair<std::uint64_t, std::string>> lines;
        std::size_t bytes = 0;
        std::size_t dropped = 0;
    };

    std::uint64_t enqueueEntry(std::string message, std::string level, std::optional<Client> client);
    // A droppable task is dropped when the queue is full, and counted for
    // `owner`. Returns the task's ticket (0: dropped).
    std::uint64_t enqueue(std::function<void()> task, std::size_t bytes, bool droppable, uid_t owner = kDaemonOwnEntries);
    void runTask(std::function<void()>& task);
    void runWorker();
    void reportDropped(std::unique_lock<std::mutex>& lock);
    // `represents`: how many lines the entry stands for where it is dropped
    // (a line that counts dropped lines stands for them).
    void processEntry(const std::string& message, const std::string& level, std::optional<Client> client, std::size_t represents = 1);
    void keep(Waiting& waiting, std::string line, std::size_t represents);
    // The turn of `owner`'s log writer for this hand-over (see
    // UserLogWriter::turn), made with the writer when it is new.
    std::optional<std::shared_future<void>> handOver(const std::string& home, uid_t owner, gid_t ownerGroup,
        UserLogWriter::Clock::time_point deadline);
    void writeWaiting(UserLogWriter& mainLog, uid_t mainOwner);
    // Appends `text` to `file`, one of root's own. A file that is full and
    // cannot be rotated is reported once to the service manager and takes
    // nothing more until it has been rotated. Whether it was written, and
    // why not.
    LogFile::Appended appendTo(const LogFile& file, std::string_view text);
    // Appends `line` (none: nothing new) to root's record, after the lines
    // that could not be written before it (see the class).
    LogFile::Appended writeRecord(std::optional<std::string> line);
    // Writes `text` about `owner`'s log to root's activity, or where that
    // cannot be written, to the service manager.
    void reportAboutUserLog(uid_t owner, const std::string& text);
    // Root's file for `record`; null when root's log is off.
    const LogFile* rootLog(Record record);
    static std::string formatLine(const std::string& message, const std::string& level);
    // A client's line in root's log: the client's uid follows the level, so
    // that root's log says whose request it was, and then the number of the
    // request, if it is one.
    static std::string recordLine(const std::string& message, const std::string& level, uid_t client, std::uint64_t request = 0);

    // Worker state.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Task> m_queue;
    std::size_t m_queuedBytes = 0;
    std::map<uid_t, std::size_t> m_queueDropped;  // per client uid
    std::uint64_t m_enqueued = 0;  // tickets handed out
    std::uint64_t m_processed = 0;  // tickets whose task has run
    std::map<std::uint64_t, std::string> m_recordFailures;  // why a ticket's record line was not written
    const std::size_t m_queueLimit;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_worker;
    std::atomic<std::uint64_t> m_lastRequest {0};
    UserLogWriter::AccessHook m_userLogHook;

    // Touched only on the worker, except logPath() which locks m_pathMutex
    // and drain(), which reads m_userLogs under m_writersMutex (the worker
    // changes it only under that lock).
    std::mutex m_pathMutex;
    std::optional<std::string> m_logPath;
    std::optional<uid_t> m_mainOwner;
    std::mutex m_writersMutex;
    std::map<uid_t, std::shared_ptr<UserLogWriter>> m_userLogs;
    std::optional<LogFile> m_rootLog;
    std::optional<LogFile> m_rootActivityLog;
    std::string m_rootLogPath = kDefaultRootLog;
    std::size_t m_fileSizeLimit = LogFile::kDefaultSizeLimit;
    std::uint64_t m_entryOrder = 0;
    std::uint64_t m_runningTicket = 0;  // the ticket of the task being run
    std::set<std::string> m_fullLogs;  // root's files reported as full and not written since
    std::deque<std::string> m_unwrittenRecord;  // lines of the record waiting for room
    std::size_t m_unwrittenLost = 0;  // lines of the record past kMaxUnwrittenRecord
    Waiting m_waitingOwn;  // the daemon's own lines
    std::map<uid_t, Waiting> m_waitingByUser;
    const std::size_t m_bufferLimit;
};

}  // namespace tess
