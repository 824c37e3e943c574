#pragma once

#include "LogFile.h"
#include "Outcome.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tess {

// The daemon's own text log, written on one worker thread in queue order.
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
// Clients cannot make the log grow without bound: the queue holds at most a
// fixed number of bytes of activity (what does not fit is dropped and
// counted, then reported in one line), an entry is cut at
// LogText::kMessageLimit, and each file is rotated once at its size limit
// (LogFile). A file at its limit that cannot be rotated takes no more lines,
// and root's activity says so once. The record of actions is never
// dropped: its lines are few, and their writer waits for them and learns
// whether they reached the file (waitForRecord), so that nothing is done as
// root without its line.
class HelperLogger {
public:
    // Bytes each buffer keeps before the first hand-over, and the users
    // whose lines are kept (later ones are only in root's log).
    static constexpr std::size_t kDefaultBufferLimit = 256 * 1024;
    static constexpr std::size_t kMaxWaitingUsers = 32;
    static constexpr std::size_t kDefaultQueueLimit = 4 * 1024 * 1024;  // bytes waiting to be written
    static constexpr std::size_t kMaxUserLogs = 64;
    static constexpr std::string_view kLogFileName = LogFile::kUserLogName;
    static constexpr const char* kDefaultRootLog = "/var/log/app.quenby.tessaline.helper.log";

    // What a client's entry records. An action is a line of a request that
    // polkit authorised: what was done as root, and how it ended. Anything
    // else (connections, refusals, pings, hand-overs) is activity, which a
    // client can cause at will. Root's log writes activity to a file of its
    // own (activityLogPath), each file rotated at its own limit, so that no
    // amount of activity rotates the record of actions away.
    enum class Record { action,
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
    // The same for an entry about the client `client`. Returns the entry's
    // ticket for waitUntilWritten (0: dropped, the queue being full).
    std::uint64_t log(std::string message, std::string_view level, uid_t client, Record record = Record::activity);
    // The daemon's own fixed texts, written as they are.
    void logFixedText(std::string message, std::string_view level);

    // `text` with its non-printable characters escaped (LogText::escape).
    static std::string escapeControls(std::string_view text);

    // The first call fixes the main log from `home` and writes out the
    // buffer; every call gives `owner` its own log, unless it has one.
    // Returns once that work is done.
    void setUserHome(const std::string& home, uid_t owner, gid_t ownerGroup);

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
    // Failed record lines kept for their waiters, who may have given up.
    static constexpr std::size_t kMaxRecordFailures = 1024;

    struct Task {
        std::function<void()> run;
        std::size_t bytes = 0;
    };
    struct Client {
        uid_t uid = 0;
        Record record = Record::activity;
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
    void processEntry(const std::string& message, const std::string& level, std::optional<Client> client);
    void keep(Waiting& waiting, std::string line);
    void handOver(const std::string& home, uid_t owner, gid_t ownerGroup);
    void writeWaiting(uid_t mainOwner);
    // Appends `text` to `file`, the log of `owner` (kDaemonOwnEntries for
    // root's own files). A file that is full and cannot be rotated is
    // reported once and takes nothing more until it has been rotated.
    // Whether it was written, and why not.
    LogFile::Appended appendTo(const LogFile& file, std::string_view text, uid_t owner);
    // Root's file for `record`; null when root's log is off.
    const LogFile* rootLog(Record record);
    static std::string formatLine(const std::string& message, const std::string& level);
    // A client's line in root's log: the client's uid follows the level, so
    // that root's log says whose request it was.
    static std::string recordLine(const std::string& message, const std::string& level, uid_t client);
    static std::string timestamp();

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

    // Touched only on the worker, except logPath() which locks m_pathMutex.
    std::mutex m_pathMutex;
    std::optional<std::string> m_logPath;
    std::optional<uid_t> m_mainOwner;
    std::map<uid_t, LogFile> m_userLogs;
    std::optional<LogFile> m_rootLog;
    std::optional<LogFile> m_rootActivityLog;
    std::string m_rootLogPath = kDefaultRootLog;
    std::size_t m_fileSizeLimit = LogFile::kDefaultSizeLimit;
    std::uint64_t m_entryOrder = 0;
    std::uint64_t m_runningTicket = 0;  // the ticket of the task being run
    std::set<std::string> m_fullLogs;  // files reported as full and not written since
    Waiting m_waitingOwn;  // the daemon's own lines
    std::map<uid_t, Waiting> m_waitingByUser;
    const std::size_t m_bufferLimit;
};

}  // namespace tess
