#include "HelperLogger.h"

#include "HelperEndpoint.h"
#include "LogText.h"

#include <cstdio>
#include <ctime>
#include <future>
#include <utility>

namespace tess {

namespace {

// What a queued entry is counted as beyond its text: the task and its strings.
constexpr std::size_t kEntryOverhead = 128;

}  // namespace

HelperLogger& HelperLogger::shared()
{
    static HelperLogger* logger = new HelperLogger();
    return *logger;
}

HelperLogger::HelperLogger(std::size_t bufferLimit, std::size_t queueLimit)
    : m_queueLimit(queueLimit)
    , m_bufferLimit(bufferLimit)
{
    ::tzset();  // local time for the entries, as configured when the daemon started
    m_worker = std::thread([this] { runWorker(); });
}

HelperLogger::~HelperLogger()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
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
    enqueueEntry(LogText::escape(LogText::clip(message, LogText::kMessageLimit)), std::string(level), std::nullopt);
}

std::uint64_t HelperLogger::log(std::string message, std::string_view level, uid_t client, Record record)
{
    return enqueueEntry(LogText::escape(LogText::clip(message, LogText::kMessageLimit)), std::string(level), Client {client, record});
}

void HelperLogger::logFixedText(std::string message, std::string_view level)
{
    enqueueEntry(std::move(message), std::string(level), std::nullopt);
}

std::uint64_t HelperLogger::enqueueEntry(std::string message, std::string level, std::optional<Client> client)
{
    const std::size_t bytes = message.size() + kEntryOverhead;
    // What was done as root is never dropped: a request's lines are few, and
    // the request waits for them before it is answered.
    const bool droppable = !client || client->record != Record::action;
    const uid_t owner = client ? client->uid : kDaemonOwnEntries;
    return enqueue([this, message = std::move(message), level = std::move(level), client] { processEntry(message, level, client); },
        bytes, droppable, owner);
}

void HelperLogger::setUserHome(const std::string& home, uid_t owner, gid_t ownerGroup)
{
    if (m_worker.get_id() == std::this_thread::get_id()) {
        handOver(home, owner, ownerGroup);
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    enqueue(
        [this, home, owner, ownerGroup, done] {
            handOver(home, owner, ownerGroup);
            done->set_value();
        },
        0, false);
    finished.wait();
}

bool HelperLogger::drain(std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this] { return m_queue.empty() && !m_busy; });
}

bool HelperLogger::waitUntilWritten(std::uint64_t ticket, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, limit, [this, ticket] { return m_processed >= ticket; });
}

Outcome HelperLogger::waitForRecord(std::uint64_t ticket, std::chrono::milliseconds limit)
{
    std::unique_lock lock(m_mutex);
    if (!m_idle.wait_for(lock, limit, [this, ticket] { return m_processed >= ticket; })) {
        return Failure {"its line was not written within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s"};
    }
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
        if (droppable && m_queuedBytes + bytes > m_queueLimit) {
            // Counted per user, up to a bound on the users counted.
            if (m_queueDropped.count(owner) != 0 || m_queueDropped.size() < kMaxCountedUsers) {
                ++m_queueDropped[owner];
            } else {
                ++m_queueDropped[kDaemonOwnEntries];
            }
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
        m_runningTicket = m_processed + 1;
        lock.unlock();
        runTask(task);
        task = nullptr;
        lock.lock();
        ++m_processed;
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
    if (m_queueDropped.empty() || m_queuedBytes > m_queueLimit / 2) {
        return;
    }
    std::map<uid_t, std::size_t> dropped;
    dropped.swap(m_queueDropped);
    lock.unlock();
    std::function<void()> report = [this, &dropped] {
        for (const auto& [uid, count] : dropped) {
            std::string text = std::to_string(count) + " log lines dropped";
            if (uid == kDaemonOwnEntries) {
                processEntry(text, "ERROR", std::nullopt);
            } else {
                processEntry(text, "ERROR", Client {uid, Record::activity});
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

std::string HelperLogger::timestamp()
{
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
    return std::string(text, length) + fraction;
}

std::string HelperLogger::formatLine(const std::string& message, const std::string& level)
{
    return "[" + timestamp() + "] [" + level + "] " + message + "\n";
}

std::string HelperLogger::recordLine(const std::string& message, const std::string& level, uid_t client)
{
    return "[" + timestamp() + "] [" + level + "] [uid " + std::to_string(client) + "] " + message + "\n";
}

const LogFile* HelperLogger::rootLog(Record record)
{
    if (m_rootLogPath.empty()) {
        return nullptr;
    }
    std::optional<LogFile>& file = record == Record::action ? m_rootLog : m_rootActivityLog;
    if (!file) {
        file = LogFile::forRoot(record == Record::action ? m_rootLogPath : activityLogPath(m_rootLogPath), m_fileSizeLimit);
    }
    return &*file;
}

void HelperLogger::keep(Waiting& waiting, std::string line)
{
    if (waiting.bytes + line.size() > m_bufferLimit) {
        ++waiting.dropped;
        return;
    }
    waiting.bytes += line.size();
    waiting.lines.emplace_back(m_entryOrder, std::move(line));
}

void HelperLogger::processEntry(const std::string& message, const std::string& level, std::optional<Client> client)
{
    ++m_entryOrder;
    std::string line = formatLine(message, level);
    const LogFile* mainLog = m_mainOwner ? &m_userLogs.at(*m_mainOwner) : nullptr;
    if (!client) {
        if (const LogFile* activity = rootLog(Record::activity)) {
            appendTo(*activity, line, kDaemonOwnEntries);
        }
        if (mainLog != nullptr) {
            appendTo(*mainLog, line, *m_mainOwner);
        } else {
            keep(m_waitingOwn, std::move(line));
        }
        return;
    }
    // What was done as root stays on root's record, also for a client that
    // keeps a log of its own, which its user may edit or remove. Its writer
    // learns when the line did not reach the record.
    if (client->record == Record::action) {
        if (const LogFile* record = rootLog(Record::action)) {
            if (auto appended = appendTo(*record, recordLine(message, level, client->uid), kDaemonOwnEntries); !appended.written()) {
                std::lock_guard lock(m_mutex);
                if (m_recordFailures.size() >= kMaxRecordFailures) {
                    m_recordFailures.erase(m_recordFailures.begin());
                }
                m_recordFailures[m_runningTicket] = record->path() + ": " + appended.failure;
            }
        }
    }
    if (auto own = m_userLogs.find(client->uid); own != m_userLogs.end()) {
        appendTo(own->second, line, client->uid);
        return;
    }
    if (client->record == Record::activity) {
        if (const LogFile* activity = rootLog(Record::activity)) {
            appendTo(*activity, recordLine(message, level, client->uid), kDaemonOwnEntries);
        }
    }
    // Until the first hand-over, the lines of each user are kept for the
    // main log, should that user be the one who hands over first.
    if (!m_mainOwner) {
        auto waiting = m_waitingByUser.find(client->uid);
        if (waiting == m_waitingByUser.end() && m_waitingByUser.size() < kMaxWaitingUsers) {
            waiting = m_waitingByUser.emplace(client->uid, Waiting {}).first;
        }
        if (waiting != m_waitingByUser.end()) {
            keep(waiting->second, std::move(line));
        }
    }
}

void HelperLogger::handOver(const std::string& home, uid_t owner, gid_t ownerGroup)
{
    if (m_userLogs.count(owner) != 0 || m_userLogs.size() >= kMaxUserLogs) {
        return;
    }
    LogFile file = LogFile::forUser(home, owner, ownerGroup, m_fileSizeLimit);
    file.createFolders();
    m_userLogs.emplace(owner, file);
    if (m_mainOwner) {
        return;
    }
    m_mainOwner = owner;
    {
        std::lock_guard lock(m_pathMutex);
        m_logPath = file.path();
    }
    writeWaiting(owner);
}

// The lines kept for the main log, the daemon's and its owner's, in the
// order they were logged, with the count of those that did not fit. The
// other users' lines are in root's log already.
void HelperLogger::writeWaiting(uid_t mainOwner)
{
    Waiting ofOwner;
    if (auto found = m_waitingByUser.find(mainOwner); found != m_waitingByUser.end()) {
        ofOwner = std::move(found->second);
    }
    m_waitingByUser.clear();
    Waiting own = std::exchange(m_waitingOwn, Waiting {});

    // Line by line, so that each is rotated in as the file's limit asks.
    const LogFile& file = m_userLogs.at(mainOwner);
    auto first = own.lines.begin();
    auto second = ofOwner.lines.begin();
    while (first != own.lines.end() || second != ofOwner.lines.end()) {
        const bool fromOwn = second == ofOwner.lines.end() || (first != own.lines.end() && first->first < second->first);
        appendTo(file, fromOwn ? (first++)->second : (second++)->second, mainOwner);
    }
    if (const std::size_t dropped = own.dropped + ofOwner.dropped; dropped > 0) {
        appendTo(file, formatLine(std::to_string(dropped) + " log entries were dropped while waiting for the user's home folder", "ERROR"), mainOwner);
    }
}

LogFile::Appended HelperLogger::appendTo(const LogFile& file, std::string_view text, uid_t owner)
{
    LogFile::Appended appended = file.append(text, m_fullLogs.count(file.path()) != 0);
    if (appended.written()) {
        m_fullLogs.erase(file.path());
        return appended;
    }
    if (appended.status != LogFile::Appended::Status::full || !m_fullLogs.insert(file.path()).second) {
        return appended;
    }
    // Said once, until the file takes a line again: in root's activity for
    // a user's log, to the service manager for root's own files.
    const std::string report = "The log " + file.path() + " is at its size limit and takes no more lines: " + appended.failure;
    const LogFile* activity = owner == kDaemonOwnEntries ? nullptr : rootLog(Record::activity);
    if (activity == nullptr || activity == &file || !appendTo(*activity, recordLine(LogText::escape(report), "ERROR", owner), kDaemonOwnEntries).written()) {
        reportToServiceManager(report);
    }
    return appended;
}

}  // namespace tess
