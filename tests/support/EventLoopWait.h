#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <thread>

namespace tess::test {

// Runs the main thread's events until `done` answers true; false when
// `timeout` passed first.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Runs the main thread's events for `time`. Only where time is what a test
// checks: that nothing happens within it, or that a delay has passed.
inline void settle(std::chrono::milliseconds time = std::chrono::milliseconds(100))
{
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Delivers what has been posted to this thread so far (events, queued calls,
// deferred deletes), and what delivering that posts in turn, a few rounds
// deep. For a check after a point past which no other thread posts more: a
// job that logged its last line, a stop that returned once its thread ended.
inline void deliverPosted()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Lets the work on the global thread pool end and the results it queued for
// this thread land, until a round of them starts no more work.
inline void drainThreadPool()
{
    QThreadPool& pool = *QThreadPool::globalInstance();
    do {
        pool.waitForDone();
        deliverPosted();
    } while (pool.activeThreadCount() > 0);
}

}  // namespace tess::test
