#pragma once

#include "LogFile.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tess {

// One user's log file, written on a thread of its own. The file lies in a
// folder the user controls, which may be on a file system that never
// answers (a FUSE mount of the user's own): then this thread waits, and with
// it only the lines of that log, which queue up to `queueLimit` bytes and
// are dropped past it (and counted in the file once it takes lines again).
// Root's record, the other users' logs and every request go on without it.
class UserLogWriter {
public:
    using Clock = std::chrono::steady_clock;
    // Runs on the writer's thread before each access to the log's folder or
    // file, with the log's path (tests stand a file system that does not
    // answer in with it).
    using AccessHook = std::function<void(const std::string& path)>;
    // Says something about the log in root's activity (the log is full and
    // cannot be rotated); called on the writer's thread.
    using Reporter = std::function<void(const std::string& text)>;

    UserLogWriter(LogFile file, std::size_t queueLimit, AccessHook hook, Reporter report);
    // Writes what is queued, then ends its thread.
    ~UserLogWriter();
    UserLogWriter(const UserLogWriter&) = delete;
    UserLogWriter& operator=(const UserLogWriter&) = delete;

    const LogFile& file() const { return m_file; }
    // Whether the log's folder has answered the first hand-over (whether or
    // not its folders could be made); until then the user's lines are kept
    // elsewhere.
    bool ready() const;

    // Queues one finished line; false when it did not fit: then it is
    // counted as `represents` lines (a line that counts dropped lines
    // stands for them).
    bool append(std::string line, std::size_t represents = 1);
    // Queues the writer's turn for a hand-over that waits for it until
    // `deadline`: with `makeFolders`, the log's missing folders are made
    // then. The future is ready once the writer has got to it (and what was
    // queued before it is written). Empty when the turn of an earlier
    // hand-over is still not done past its own deadline: the folder does
    // not answer, and the caller need not wait.
    std::optional<std::shared_future<void>> turn(bool makeFolders, Clock::time_point deadline);
    // Waits until everything queued is written, at most until `deadline`.
    bool waitUntilIdle(Clock::time_point deadline);

private:
    struct Task {
        std::string line;
        bool makeFolders = false;
        std::shared_ptr<std::promise<void>> turn;  // set once the step is done
    };

    void run();
    void perform(Task& task);
    void write(const std::string& line);
    void reportDropped(std::unique_lock<std::mutex>& lock);

    const LogFile m_file;
    const std::size_t m_queueLimit;
    const AccessHook m_hook;
    const Reporter m_report;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Task> m_queue;
    std::size_t m_queuedBytes = 0;
    std::deque<Clock::time_point> m_turnDeadlines;  // of the turns not done, oldest first
    std::size_t m_dropped = 0;
    bool m_busy = false;
    bool m_ready = false;
    bool m_stopping = false;
    // Touched on the writer's thread only: the file is at its limit and
    // could not be rotated (said once in root's activity).
    bool m_full = false;
    std::thread m_thread;
};

}  // namespace tess
