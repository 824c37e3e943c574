#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tess::test {

// Asks `condition` until it holds (true) or `limit` has passed (false), a
// few milliseconds apart: for a state that nothing announces, such as
// another process's (a daemon's socket, a D-Bus mock) or a file's. A state
// this process changes is waited for on what changes it (a latch, a
// condition variable) instead. Header-only.
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tess::test
