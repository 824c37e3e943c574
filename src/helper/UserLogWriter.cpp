/*
 * Serves one log through a FIFO of tasks, each either a line or a hand-over turn, guarded by one
 * mutex and drained by a worker thread started in the constructor. append and turn push and signal
 * m_wake, and run takes one task at a time and performs it with the lock released. It then updates
 * the queued-byte and turn bookkeeping, fulfils the turn's promise, and signals m_idle for
 * waitUntilIdle. Lines that did not fit are counted and later written as one summary line.
 */
#include "UserLogWriter.h"

#include "LogText.h"

#include <utility>

namespace tess {

namespace {

// Turns queued at once: a user who hands over again and again while its
// folder does not answer is told so at once.
constexpr std::size_t kMaxTurns = 16;
// What a queued line is counted as beyond its text.
constexpr std::size_t kLineOverhead = 64;

}  // namespace

UserLogWriter::UserLogWriter(LogFile file, std::size_t queueLimit, AccessHook hook, Reporter report)
    : m_file(std::move(file))
    , m_queueLimit(queueLimit)
    , m_hook(std::move(hook))
    , m_report(std::move(report))
{
    // m_thread is the last member, so everything run uses is constructed before the thread starts.
    m_thread = std::thread([this] { run(); });
}

UserLogWriter::~UserLogWriter()
{
    {
        std::lock_guard lock(m_mutex);
        // This is set under the lock so that run's wait predicate cannot miss it.
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool UserLogWriter::ready() const
{
    std::lock_guard lock(m_mutex);
    return m_ready;
}

bool UserLogWriter::append(std::string line, std::size_t represents)
{
    // A 100-character line counts 164 bytes; with a limit of 1000, six fit (984) and a seventh is
    // refused.
    const std::size_t bytes = line.size() + kLineOverhead;
    {
        std::lock_guard lock(m_mutex);
        if (m_queuedBytes + bytes > m_queueLimit) {
            m_dropped += represents;
            return false;
        }
        m_queuedBytes += bytes;
        m_queue.push_back(Task {std::move(line), false, nullptr});
    }
    m_wake.notify_one();
    return true;
}

std::optional<std::shared_future<void>> UserLogWriter::turn(bool makeFolders, Clock::time_point deadline)
{
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = done->get_future().share();
    {
        std::lock_guard lock(m_mutex);
        // Turns take no queue bytes; they are bounded only by count and by the oldest turn's
        // deadline.
        if ((!m_turnDeadlines.empty() && m_turnDeadlines.front() <= Clock::now()) || m_turnDeadlines.size() >= kMaxTurns) {
            return std::nullopt;
        }
        m_turnDeadlines.push_back(deadline);
        m_queue.push_back(Task {{}, makeFolders, std::move(done)});
    }
    m_wake.notify_one();
    return future;
}

bool UserLogWriter::waitUntilIdle(Clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    // An empty queue alone is not enough, because the task being performed has already been
    // popped.
    return m_idle.wait_until(lock, deadline, [this] { return m_queue.empty() && !m_busy; });
}

void UserLogWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // This is reached only when stopping with an empty queue, so stopping drains everything
        // first, even through a hung file system.
        if (m_queue.empty()) {
            return;
        }
        Task task = std::move(m_queue.front());
        m_queue.pop_front();
        if (!task.turn) {
            m_queuedBytes -= task.line.size() + kLineOverhead;
        }
        m_busy = true;
        // The lock is released so that append, turn and ready stay responsive while the file
        // hangs.
        lock.unlock();
        perform(task);
        lock.lock();
        if (task.turn) {
            // Turns complete in FIFO order, so the front deadline is this task's own.
            m_turnDeadlines.pop_front();
        }
        if (task.makeFolders) {
            // This is set even when createFolders threw.
            m_ready = true;
        }
        reportDropped(lock);
        m_busy = false;
        lock.unlock();
        // The promise is fulfilled outside the lock so that waiters woken by it do not contend for
        // it.
        if (task.turn) {
            task.turn->set_value();
        }
        lock.lock();
        m_idle.notify_all();
    }
}

void UserLogWriter::perform(Task& task)
{
    // A mere turn touches nothing. A failed step (out of memory) costs that
    // step only.
    if (task.turn && !task.makeFolders) {
        return;
    }
    try {
        if (m_hook) {
            m_hook(m_file.path());
        }
        if (task.makeFolders) {
            m_file.createFolders();
        } else {
            write(task.line);
        }
    } catch (...) {
    }
}

void UserLogWriter::write(const std::string& line)
{
    LogFile::Appended appended = m_file.append(line, m_full);
    if (appended.written()) {
        m_full = false;
        return;
    }
    // Said once, until the file takes a line again.
    if (appended.status == LogFile::Appended::Status::full && !m_full) {
        m_full = true;
        if (m_report) {
            m_report("The log " + m_file.path() + " is at its size limit and takes no more lines: " + appended.failure);
        }
    }
}

// Once the queue has room again, says in the file how many lines did not fit.
void UserLogWriter::reportDropped(std::unique_lock<std::mutex>& lock)
{
    // Waits until the queue is at most half full; with a limit of 1000, 600 queued bytes still
    // defers the report.
    if (m_dropped == 0 || m_queuedBytes > m_queueLimit / 2) {
        return;
    }
    // The count is reset before unlocking, so lines dropped meanwhile start a new count.
    const std::size_t dropped = std::exchange(m_dropped, 0);
    lock.unlock();
    try {
        Task count {LogText::line(std::to_string(dropped) + " log lines dropped", "ERROR"), false, nullptr};
        // Written directly rather than queued, so the summary line is never refused by the queue
        // limit.
        perform(count);
    } catch (...) {
    }
    lock.lock();
}

}  // namespace tess
