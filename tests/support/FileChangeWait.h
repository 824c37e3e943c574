#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>

namespace tess::test {

// Waits until `condition` holds (true) or `limit` has passed (false), asking
// it first and then again each time a file in `folder` is written, created or
// moved in: for a state another process shows in a file of that folder, such
// as the log a D-Bus mock writes every call into. Header-only.
inline bool waitForFileChange(const std::string& folder, const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
        if (watch >= 0) {
            close(watch);
        }
        return condition();  // nothing to wait on: the state as it is
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool held = condition();  // asked once the watch is in place: no change can slip between
    while (!held) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd changed {watch, POLLIN, 0};
        if (left.count() <= 0 || poll(&changed, 1, static_cast<int>(left.count()) + 1) <= 0) {
            held = condition();
            break;
        }
        std::array<char, 4096> events {};
        while (read(watch, events.data(), events.size()) > 0) {
        }
        held = condition();
    }
    close(watch);
    return held;
}

}  // namespace tess::test
