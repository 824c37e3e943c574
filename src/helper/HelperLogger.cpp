/*
 * Runs every log write on one worker thread that takes tasks from a queue in order, so the root
 * logs, each user's log writer and the lines waiting for a home folder are touched by that thread
 * alone. Callers enqueue closures; each accepted task gets a ticket, and the worker counts the
 * tasks it has finished, which lets drain(), waitUntilWritten() and waitForRecord() wait for a
 * given line. processEntry() sends a line to root's record, root's activity log, the user's own
 * log or the main log. The main log belongs to the first user whose home is handed over; until
 * then, lines are kept in memory. Entries that are not part of root's record can be dropped when
 * the queue's byte budget is full, and the dropped lines are counted and reported once the queue
 * has room again.
 */
#include "HelperLogger.h"

#include "HelperEndpoint.h"
#include "LogText.h"

#include <cstdio>
#include <ctime>
#include <future>
#include <unistd.h>
#include <utility>

namespace tess {

namespace {

// What a queued entry is counted as beyond its text: the task and its strings.
constexpr std::size_t kEntryOverhead = 128;

// The folder of a user's log, as a hand-over's failure names it.
std::string logFolderOf(const std::string& home)
{
    // Takes the last slash of the user's log path as the folder's end; everything before it is the
    // folder named in the failure text.
    const std::string path = LogFile::userLogPath(home);
    return path.substr(0, path.rfind('/'));
}

}  // namespace

HelperLogger& HelperLogger::shared()
{
    // Allocated and never deleted, so the shared logger is never destroyed and its worker is not
    // joined at exit.
    static HelperLogger* logger = new HelperLogger();
    return *logger;
}

HelperLogger::HelperLogger(std::size_t bufferLimit, std::size_t queueLimit)
    : m_queueLimit(queueLimit)
    , m_bufferLimit(bufferLimit)
{
    ::tzset();  // local time for the entries, as configured when the daemon started
    // Started last, after the limits are set, because the worker reads them as soon as it runs.
    m_worker = std::thread([this] { runWorker(); });
}

HelperLogger::~HelperLogger()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the worker cannot check its wait predicate between the flag
        // change and the notify, which would make it miss the wake-up.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // Each writer writes what it has queued, then ends.
    std::map<uid_t, std::shared_ptr<UserLogWriter>> writers;
    {
        std::lock_guard lock(m_writersMutex);
        // The writers are destroyed outside m_writersMutex when this local map goes out of scope,
        // after the worker has been joined.
        writers.swap(m_userLogs);
    }
}

std::string HelperLogger::logPathForHome(const std::string& home)
{
    return LogFile::userLogPath(home);
}

std::string HelperLogger::activityLogPath(const std::string& rootLogPath)
{
    constexpr std::string_view kExtension = ".log";
    const std::size_t slash = rootLogPath.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string path = rootLogPath;
    // The ".log" is stripped only if at least one character of the file name comes before it. For
    // example, "/var/log/t/root.log" becomes "/var/log/t/root.activity.log", but "/x/.log"
    // (nameStart 3, size 7 < 8) becomes "/x/.log.activity.log".
    if (path.size() >= nameStart + kExtension.size() + 1 && path.compare(path.size() - kExtension.size(), kExtension.size(), kExtension) == 0) {
        path.erase(path.size() - kExtension.size());
    }
    return path + ".activity.log";
}

std::string HelperLogger::escapeControls(std::string_view text)
{
    return LogText::escape(text);
}

void HelperLogger::configure(std::string rootLogPath, std::size_t fileSizeLimit)
{
    // Runs on the worker, so the paths and the limit change between two entries and never while
    // one is being written. Clearing the open files makes rootLog() reopen them at the new path.
    enqueue(
        [this, rootLogPath = std::move(rootLogPath), fileSizeLimit] {
            m_rootLogPath = rootLogPath;
            m_rootLog.reset();
            m_rootActivityLog.reset();
            m_fileSizeLimit = fileSizeLimit;
        },
        0, false);
}

void HelperLogger::log(std::string message, std::string_view level)
{
    // The message is clipped before it is escaped, so escaping can make the logged text longer
    // than kMessageLimit.
    enqueueEntry(LogText::escape(LogText::clip(message, LogText::kMessageLimit)), std::string(level), std::nullopt);
}

std::uint64_t HelperLogger::log(std::string message, std::string_view level, uid_t client, Record record, std::uint64_t request)
{
    return enqueueEntry(LogText::escape(LogText::clip(message, LogText::kMessageLimit)), std::string(level), Client {client, record, request});
}

void HelperLogger::markStart()
{
    std::string line = formatLine("Helper started, pid " + std::to_string(::getpid()) + ": its requests are numbered from 1", "INFO");
    // The line is formatted here, at the call, and is not droppable; it goes to root's record
    // through writeRecord().
    enqueue([this, line = std::move(line)] { writeRecord(line); }, 0, false);
}

void HelperLogger::retryRecord()
{
    // Queues a pass of writeRecord() with no new line. It only retries the lines of the record
    // that found no room before.
    enqueue([this] { writeRecord(std::nullopt); }, 0, false);
}

void HelperLogger::logFixedText(std::string message, std::string_view level)
{
    // The message is neither clipped nor escaped.
    enqueueEntry(std::move(message), std::string(level), std::nullopt);
}

std::uint64_t HelperLogger::enqueueEntry(std::string message, std::string level, std::optional<Client> client)
{
    // The text's size plus a fixed overhead is what the queue's byte limit counts for this entry.
    // For example, a 72-byte message counts as 200.
    const std::size_t bytes = message.size() + kEntryOverhead;
    // What was done as root is never dropped: a request's lines are few, and
    // the request waits for them before it is answered.
    const bool droppable = !client || client->record == Record::activity;
    const uid_t owner = client ? client->uid : kDaemonOwnEntries;
    return enqueue([this, message = std::move(message), level = std::move(level), client] { processEntry(message, level, client); },
        bytes, droppable, owner);
}

Outcome HelperLogger::setUserHome(const std::string& home, uid_t owner, gid_t ownerGroup, std::chrono::steady_clock::time_point deadline)
{
    // On the worker itself, queueing the hand-over and waiting for it would deadlock, so it runs
    // directly.
    if (m_worker.get_id() == std::this_thread::get_id()) {
        handOver(home, owner, ownerGroup, deadline);
        return Outcome::success();
    }
    using Turn = std::optional<std::shared_future<void>>;
    auto handedOver = std::make_shared<std::promise<Turn>>();
    auto step = handedOver->get_future();
    enqueue(
        [this, home, owner, ownerGroup, deadline, handedOver] {
            try {
                // handOver()'s optional travels through the promise. An exception from handOver()
                // reaches the caller at step.get().
                handedOver->set_value(handOver(home, owner, ownerGroup, deadline));
            } catch (...) {
                handedOver->set_exception(std::current_exception());
            }
        },
        0, false);
    // Nothing here waits past `deadline`, whatever holds the log.
    if (step.wait_until(deadline) != std::future_status::ready) {
        return Failure {"the daemon's log did not take it in time"};
    }
    // The first wait covers only the worker reaching the task; the second wait covers the folder's
    // answer. Both use the same deadline.
    const Turn turn = step.get();
    if (!turn) {
        return Failure {"the log folder " + logFolderOf(home) + " has not answered an earlier hand-over"};
    }
    if (turn->wait_until(deadline) != std::future_status::ready) {
        return Failure {"the log folder " + logFolderOf(home) + " did not answer in time"};
    }
    return Outcome::success();
}

bool HelperLogger::drain(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
        std::unique_lock lock(m_mutex);
        // Waits until the queue is empty and no task is running. A task the worker has popped but
        // not finished still counts through m_busy.
        if (!m_idle.wait_until(lock, deadline, [this] { return m_queue.empty() && !m_busy; })) {
            return false;
        }
    }
    std::vector<std::shared_ptr<UserLogWriter>> writers;
    {
        std::lock_guard lock(m_writersMutex);
        for (const auto& [uid, writer] : m_userLogs) {
            writers.push_back(writer);
        }
    }
    bool idle = true;
    for (const auto& writer : writers) {
        // The call comes before `&& idle`, so every writer is waited on even after an earlier one
        // timed out.
        idle = writer->waitUntilIdle(deadline) && idle;
    }
    return idle;
}

bool HelperLogger::waitUntilWritten(std::uint64_t ticket, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    // Tickets count up from 1 in queue order, and m_processed counts the finished tasks. So ticket
    // n has been written once n tasks are done. A dropped entry's ticket, 0, is always reached.
    return m_idle.wait_for(lock, limit, [this, ticket] { return m_processed >= ticket; });
}

Outcome HelperLogger::waitForRecord(std::uint64_t ticket, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    if (!m_idle.wait_for(lock, limit, [this, ticket] { return m_processed >= ticket; })) {
        return Failure {"its line was not written within " + LogText::seconds(limit)};
    }
    // Each failure is given to one waiter only: it is removed once reported, and a later wait for
    // the same ticket succeeds.
    auto failed = m_recordFailures.find(ticket);
    if (failed == m_recordFailures.end()) {
        return Outcome::success();
    }
    Failure failure {std::move(failed->second)};
    m_recordFailures.erase(failed);
    return failure;
}

void HelperLogger::reportToServiceManager(std::string_view text)
{
    const std::string line = std::string(HelperEndpoint::kServiceName) + ": " + LogText::escape(text) + "\n";
    // Flushed at once so the line reaches the service manager even if the process ends right
    // after.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::optional<std::string> HelperLogger::logPath()
{
    std::lock_guard lock(m_pathMutex);
    return m_logPath;
}

std::uint64_t HelperLogger::enqueue(std::function<void()> task, std::size_t bytes, bool droppable, uid_t owner)
{
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(m_mutex);
        // Entries that are not droppable are queued even past the limit, so m_queuedBytes can
        // exceed m_queueLimit.
        if (droppable && m_queuedBytes + bytes > m_queueLimit) {
            // Counted per user, up to a bound on the users counted.
            if (m_queueDropped.count(owner) != 0 || m_queueDropped.size() < kMaxCountedUsers) {
                ++m_queueDropped[owner];
            } else {
                ++m_queueDropped[kDaemonOwnEntries];
            }
            // Ticket 0 marks a dropped entry and is never handed to an entry that was queued.
            return 0;
        }
        m_queuedBytes += bytes;
        m_queue.push_back(Task {std::move(task), bytes});
        ticket = ++m_enqueued;
    }
    m_wake.notify_one();
    return ticket;
}

void HelperLogger::runWorker()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // The worker ends only when stopping and the queue is empty, so entries queued before the
        // destructor runs are still written.
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            if (m_stopping) {
                return;
            }
            continue;
        }
        auto task = std::move(m_queue.front().run);
        m_queuedBytes -= m_queue.front().bytes;
        m_queue.pop_front();
        m_busy = true;
        // Tickets are given in push order and tasks run in that order, so this is the ticket of
        // the task being run. processEntry() files record failures under it.
        m_runningTicket = m_processed + 1;
        lock.unlock();
        runTask(task);
        // Destroys the task's captured strings before the mutex is taken again.
        task = nullptr;
        lock.lock();
        ++m_processed;
        // Runs before m_busy is cleared and the waiters are woken, so drain() also waits for the
        // drop reports.
        reportDropped(lock);
        m_busy = false;
        // Wakes drain() and waitUntilWritten().
        m_idle.notify_all();
    }
}

// Once the queue has room again, says how many entries did not fit: the
// count of a client's entries goes where its entries go, the daemon's to
// its own log.
void HelperLogger::reportDropped(std::unique_lock<std::mutex>& lock)
{
    // Reports only when at least half the byte limit is free again, so a queue that stays near
    // full does not report after every entry.
    if (m_queueDropped.empty() || m_queuedBytes > m_queueLimit / 2) {
        return;
    }
    std::map<uid_t, std::size_t> dropped;
    dropped.swap(m_queueDropped);
    lock.unlock();
    // Captures `dropped` by reference, which holds because runTask() runs the closure before this
    // function returns. Each count is passed as `represents`, so a report that itself does not fit
    // adds its count to the buffer's drops.
    std::function<void()> report = [this, &dropped] {
        for (const auto& [uid, count] : dropped) {
            std::string text = std::to_string(count) + " log lines dropped";
            if (uid == kDaemonOwnEntries) {
                processEntry(text, "ERROR", std::nullopt, count);
            } else {
                processEntry(text, "ERROR", Client {uid, Record::activity, 0}, count);
            }
        }
    };
    runTask(report);
    lock.lock();
}

void HelperLogger::runTask(std::function<void()>& task)
{
    // A failed entry (out of memory, a clock or file error) costs that entry
    // only; the worker keeps serving the queue.
    try {
        task();
        return;
    } catch (const std::exception& error) {
        try {
            // The error text comes from outside and is escaped like any message. If reporting the
            // failure throws as well, the worker still goes on.
            processEntry(LogText::escape(std::string("A log entry could not be written: ") + error.what()), "ERROR", std::nullopt);
        } catch (...) {
        }
    } catch (...) {
        try {
            processEntry("A log entry could not be written", "ERROR", std::nullopt);
        } catch (...) {
        }
    }
}

std::string HelperLogger::formatLine(const std::string& message, const std::string& level)
{
    return LogText::line(message, level);
}

std::string HelperLogger::recordLine(const std::string& message, const std::string& level, uid_t client, std::uint64_t request)
{
    std::string fields = "[uid " + std::to_string(client) + "] ";
    // Request 0 means no request. For example, uid 1000 with request 7 gives the fields "[uid
    // 1000] [request 7] ", and with request 0 gives "[uid 1000] ".
    if (request != 0) {
        fields += "[request " + std::to_string(request) + "] ";
    }
    return LogText::line(message, level, fields);
}

const LogFile* HelperLogger::rootLog(Record record)
{
    if (m_rootLogPath.empty()) {
        return nullptr;
    }
    const bool activity = record == Record::activity;
    std::optional<LogFile>& file = activity ? m_rootActivityLog : m_rootLog;
    if (!file) {
        // Each root log is opened on first use and kept until configure() resets it.
        file = LogFile::forRoot(activity ? activityLogPath(m_rootLogPath) : m_rootLogPath, m_fileSizeLimit);
    }
    return &*file;
}

void HelperLogger::keep(Waiting& waiting, std::string line, std::size_t represents)
{
    // A line that would push the buffer past m_bufferLimit is not kept; only the count of lines it
    // stands for is added to `dropped`.
    if (waiting.bytes + line.size() > m_bufferLimit) {
        waiting.dropped += represents;
        return;
    }
    waiting.bytes += line.size();
    // Stored with m_entryOrder so that writeWaiting() can merge two buffers back into the order
    // the lines were logged.
    waiting.lines.emplace_back(m_entryOrder, std::move(line));
}

void HelperLogger::processEntry(const std::string& message, const std::string& level, std::optional<Client> client, std::size_t represents)
{
    ++m_entryOrder;
    std::string line = formatLine(message, level);
    // A main owner always has a writer, because handOver() adds the writer before it sets
    // m_mainOwner.
    UserLogWriter* mainLog = m_mainOwner ? m_userLogs.at(*m_mainOwner).get() : nullptr;
    if (!client) {
        if (const LogFile* activity = rootLog(Record::activity)) {
            appendTo(*activity, line);
        }
        if (mainLog != nullptr) {
            mainLog->append(std::move(line), represents);
        } else {
            keep(m_waitingOwn, std::move(line), represents);
        }
        return;
    }
    // What was done as root stays on root's record, also for a client that
    // keeps a log of its own, which its user may edit or remove. Its writer
    // learns when the line did not reach the record.
    if (client->record != Record::activity) {
        // Root's record gets the line with its uid and request fields. Only a failure is kept,
        // under the running task's ticket, for waitForRecord(); the oldest failure is removed to
        // keep the count below kMaxRecordFailures.
        if (auto appended = writeRecord(recordLine(message, level, client->uid, client->request)); !appended.written()) {
            std::lock_guard lock(m_mutex);
            if (m_recordFailures.size() >= kMaxRecordFailures) {
                m_recordFailures.erase(m_recordFailures.begin());
            }
            m_recordFailures[m_runningTicket] = rootLog(Record::action)->path() + ": " + appended.failure;
        }
        // Outcome lines go to root's record only.
        if (client->record == Record::outcome) {
            return;
        }
    }
    // The user's own log; until its folder has answered a hand-over, the
    // line goes where it would without one too.
    if (auto own = m_userLogs.find(client->uid); own != m_userLogs.end()) {
        if (own->second->ready()) {
            own->second->append(std::move(line), represents);
            return;
        }
        // Copied while the writer is not ready, because the same line still takes the paths below,
        // as if there were no writer.
        own->second->append(line, represents);
    }
    if (client->record == Record::activity) {
        if (const LogFile* activity = rootLog(Record::activity)) {
            appendTo(*activity, recordLine(message, level, client->uid));
        }
    }
    // Until the first hand-over, the lines of each user are kept for the
    // main log, should that user be the one who hands over first.
    if (!m_mainOwner) {
        auto waiting = m_waitingByUser.find(client->uid);
        // The number of users buffered is bounded by kMaxWaitingUsers; the lines of further users
        // are not kept for the main log.
        if (waiting == m_waitingByUser.end() && m_waitingByUser.size() < kMaxWaitingUsers) {
            waiting = m_waitingByUser.emplace(client->uid, Waiting {}).first;
        }
        if (waiting != m_waitingByUser.end()) {
            keep(waiting->second, std::move(line), represents);
        }
    }
}

std::optional<std::shared_future<void>> HelperLogger::handOver(const std::string& home, uid_t owner, gid_t ownerGroup,
    UserLogWriter::Clock::time_point deadline)
{
    if (auto found = m_userLogs.find(owner); found != m_userLogs.end()) {
        // A user with a writer already gets that writer's turn without a new one being made. An
        // empty result becomes the "earlier hand-over" failure in setUserHome().
        return found->second->turn(false, deadline);
    }
    // Past kMaxUserLogs, no writer is made and a ready future is returned, so the hand-over
    // reports success while the user's lines stay on root's logs.
    if (m_userLogs.size() >= kMaxUserLogs) {
        std::promise<void> none;
        none.set_value();
        return none.get_future().share();
    }
    auto writer = std::make_shared<UserLogWriter>(LogFile::forUser(home, owner, ownerGroup, m_fileSizeLimit),
        std::min(m_queueLimit, kDefaultUserQueueLimit), m_userLogHook, [this, owner](const std::string& text) {
            enqueue([this, owner, text] { reportAboutUserLog(owner, text); }, text.size() + kEntryOverhead, false);
        });
    auto turn = writer->turn(true, deadline);
    {
        std::lock_guard lock(m_writersMutex);
        m_userLogs.emplace(owner, writer);
    }
    if (!m_mainOwner) {
        m_mainOwner = owner;
        {
            std::lock_guard lock(m_pathMutex);
            // logPath() reads this from other threads, hence m_pathMutex.
            m_logPath = writer->file().path();
        }
        writeWaiting(*writer, owner);
    }
    return turn;
}

// The lines kept for the main log, the daemon's and its owner's, in the
// order they were logged, with the count of those that did not fit. The
// other users' lines are in root's log already.
void HelperLogger::writeWaiting(UserLogWriter& mainLog, uid_t mainOwner)
{
    Waiting ofOwner;
    if (auto found = m_waitingByUser.find(mainOwner); found != m_waitingByUser.end()) {
        ofOwner = std::move(found->second);
    }
    m_waitingByUser.clear();
    Waiting own = std::exchange(m_waitingOwn, Waiting {});

    // Line by line, so that each is rotated in as the file's limit asks.
    auto first = own.lines.begin();
    auto second = ofOwner.lines.begin();
    while (first != own.lines.end() || second != ofOwner.lines.end()) {
        // A merge by entry order. For example, daemon lines with orders 1 and 4 and owner lines
        // with orders 2 and 3 are appended as 1, 2, 3, 4.
        const bool fromOwn = second == ofOwner.lines.end() || (first != own.lines.end() && first->first < second->first);
        mainLog.append(std::move(fromOwn ? (first++)->second : (second++)->second));
    }
    if (const std::size_t dropped = own.dropped + ofOwner.dropped; dropped > 0) {
        mainLog.append(formatLine(std::to_string(dropped) + " log entries were dropped while waiting for the user's home folder", "ERROR"));
    }
}

void HelperLogger::reportAboutUserLog(uid_t owner, const std::string& text)
{
    const LogFile* activity = rootLog(Record::activity);
    // If root's activity log is missing or does not take the line, the report goes to stderr
    // instead.
    if (activity == nullptr || !appendTo(*activity, recordLine(LogText::escape(text), "ERROR", owner)).written()) {
        reportToServiceManager(text);
    }
}

LogFile::Appended HelperLogger::writeRecord(std::optional<std::string> line)
{
    const LogFile* record = rootLog(Record::action);
    if (record == nullptr) {
        // With no root log configured, lines of the record count as written, so nothing is kept
        // for a retry and no failure is reported.
        return {LogFile::Appended::Status::written, {}};
    }
    // The lines that found no room before go first, in their order.
    LogFile::Appended appended {LogFile::Appended::Status::written, {}};
    // The loop stops at the first line that still does not fit, so the order of the backlog is
    // kept.
    while (!m_unwrittenRecord.empty() && appended.written()) {
        appended = appendTo(*record, m_unwrittenRecord.front());
        if (appended.written()) {
            m_unwrittenRecord.pop_front();
        }
    }
    if (appended.written() && m_unwrittenLost > 0) {
        appended = appendTo(*record, formatLine(std::to_string(m_unwrittenLost) + " lines of this record could not be kept until there was room", "ERROR"));
        // The lost count is cleared only once its own line is written; otherwise it is reported on
        // a later pass.
        m_unwrittenLost = appended.written() ? 0 : m_unwrittenLost;
    }
    if (!line) {
        return appended;
    }
    if (appended.written()) {
        appended = appendTo(*record, *line);
    }
    if (!appended.written()) {
        // The backlog holds at most kMaxUnwrittenRecord lines; the oldest line is dropped and
        // counted in m_unwrittenLost.
        if (m_unwrittenRecord.size() >= kMaxUnwrittenRecord) {
            m_unwrittenRecord.pop_front();
            ++m_unwrittenLost;
        }
        m_unwrittenRecord.push_back(std::move(*line));
    }
    return appended;
}

LogFile::Appended HelperLogger::appendTo(const LogFile& file, std::string_view text)
{
    // Tells the file whether it was already full the last time. That state is recorded by path, so
    // it holds across reopening a LogFile at the same path.
    LogFile::Appended appended = file.append(text, m_fullLogs.count(file.path()) != 0);
    if (appended.written()) {
        m_fullLogs.erase(file.path());
        return appended;
    }
    // Said once, until the file takes a line again.
    if (appended.status == LogFile::Appended::Status::full && m_fullLogs.insert(file.path()).second) {
        reportToServiceManager("The log " + file.path() + " is at its size limit and takes no more lines: " + appended.failure);
    }
    return appended;
}

}  // namespace tess
