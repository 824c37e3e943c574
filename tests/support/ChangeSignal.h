#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tess::test {

// For a state of this process that a callback announces: the callback calls
// notify(), and a test waits with until() for the state to hold. Header-only.
class ChangeSignal {
public:
    void notify()
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_changes;
        }
        m_changed.notify_all();
    }

    // Until `holds` answers true, asked first and then after each notify(),
    // or `limit` has passed (false). `holds` is asked without the signal's
    // lock, so it may take locks of its own that the notifier holds.
    bool until(const std::function<bool()>& holds, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            std::unique_lock lock(m_mutex);
            const unsigned long seen = m_changes;
            lock.unlock();
            if (holds()) {
                return true;
            }
            lock.lock();
            if (!m_changed.wait_until(lock, deadline, [&] { return m_changes != seen; })) {
                lock.unlock();
                return holds();
            }
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned long m_changes = 0;
};

}  // namespace tess::test
