#include "index/SqliteInterrupter.h"

#include <sqlite3.h>

#include <utility>

namespace tess {

SqliteInterrupter::SqliteInterrupter(std::vector<sqlite3*> connections, std::chrono::milliseconds firstWait,
    std::function<bool()> shouldInterrupt)
    : m_connections(std::move(connections))
    , m_shouldInterrupt(std::move(shouldInterrupt))
    , m_thread([this, firstWait] { watch(firstWait); })
{
}

SqliteInterrupter::~SqliteInterrupter()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SqliteInterrupter::watch(std::chrono::milliseconds firstWait) noexcept
{
    try {
        std::unique_lock lock(m_mutex);
        // An interrupt that comes before a statement starts is forgotten
        // when it starts: it is repeated until the end.
        for (auto wait = firstWait; !m_wake.wait_for(lock, wait, [this] { return m_done; }); wait = kRepeat) {
            if (m_shouldInterrupt()) {
                interruptAll();
            }
        }
    } catch (...) {
        interruptAll();  // cannot wait: stop the statements rather than let them run unbounded
    }
}

void SqliteInterrupter::interruptAll() noexcept
{
    for (sqlite3* connection : m_connections) {
        if (connection != nullptr) {
            sqlite3_interrupt(connection);
        }
    }
}

}  // namespace tess
