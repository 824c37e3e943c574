#pragma once

#include "index/IndexFileCheck.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tess {

// The full integrity check of an index file (IndexFileCheck::fullCheck), run
// once on a thread and a read-only connection of its own, at a moment the
// index is idle: no hold has existed for a quiet while (a statement, a scan,
// a re-analysis and a background write hold it while they run). A hold stops a check
// that runs within a few milliseconds; it starts again from the beginning
// once the index is idle again. The check never waits for the index's
// statements, nor they for it (write-ahead logging lets it read beside them).
//
// Someone who needs the verdict (waitForVerdict) has the check run at once:
// while anyone waits, neither holds nor the quiet while keep it back.
//
// What it finds is handed to `report` on the check's thread, before the check
// counts as finished: the file is sound (also logged), damaged (also when the
// check itself met SQLITE_CORRUPT), or it could not be read.
class IdleIntegrityCheck {
public:
    using Report = std::function<void(const IndexFileCheck::Integrity&)>;

    IdleIntegrityCheck(std::string path, std::chrono::milliseconds quiet, Report report);
    // Stops a check that runs and waits for its thread (unless called on it).
    ~IdleIntegrityCheck();
    IdleIntegrityCheck(const IdleIntegrityCheck&) = delete;
    IdleIntegrityCheck& operator=(const IdleIntegrityCheck&) = delete;

    // While at least one hold exists no check runs; the quiet while starts
    // when the last one is released.
    void hold();
    void release();
    // No check runs any more (one that runs stops).
    void stop();

    // True once the check has run to its end (whatever it found) and its
    // report returned, or was stopped for good.
    bool isFinished() const;
    // Has the check run now, unless it has finished, and waits until it has
    // (true) or `cancelled` (may be empty; asked every few milliseconds)
    // answers true (false).
    bool waitForVerdict(const std::function<bool()>& cancelled);

private:
    // What the check's thread shares with the object. The thread keeps its
    // own hold on it: a report that lets go of the object's last owner
    // destroys the object on the check's thread, which then ends without
    // touching it.
    struct Shared {
        Shared(std::string path, std::chrono::milliseconds quiet, Report report);

        const std::string path;
        const std::chrono::milliseconds quiet;
        const Report report;

        mutable std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable done;  // the check finished or was stopped
        int holds = 0;
        int waiters = 0;  // callers of waitForVerdict waiting
        bool stopped = false;
        bool finished = false;
        // Read by the check's watchdog: stop the check that runs.
        std::atomic<bool> yield {false};
        std::chrono::steady_clock::time_point lastRelease;
    };

    static void run(const std::shared_ptr<Shared>& shared) noexcept;
    // One check on a connection of its own; unfinished when it was stopped.
    static IndexFileCheck::Integrity checkOnce(Shared& shared);

    const std::shared_ptr<Shared> m_shared;
    std::thread m_thread;  // last: starts once the rest exists
};

}  // namespace tess
