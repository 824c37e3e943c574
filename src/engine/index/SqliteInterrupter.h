#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;

namespace tess {

// Interrupts every statement of the given connections while `shouldInterrupt`
// answers true, asked once `firstWait` has passed and then every few
// milliseconds, until destroyed. The connections must outlive it; the
// watching thread is joined on destruction.
class SqliteInterrupter {
public:
    SqliteInterrupter(std::vector<sqlite3*> connections, std::chrono::milliseconds firstWait, std::function<bool()> shouldInterrupt);
    ~SqliteInterrupter();
    SqliteInterrupter(const SqliteInterrupter&) = delete;
    SqliteInterrupter& operator=(const SqliteInterrupter&) = delete;

    // How often the question is asked again after the first wait.
    static constexpr std::chrono::milliseconds kRepeat {10};

private:
    void watch(std::chrono::milliseconds firstWait) noexcept;
    void interruptAll() noexcept;

    const std::vector<sqlite3*> m_connections;
    std::function<bool()> m_shouldInterrupt;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;  // last: starts once the rest exists
};

}  // namespace tess
