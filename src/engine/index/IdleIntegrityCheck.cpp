#include "index/IdleIntegrityCheck.h"

#include "core/FormatSeconds.h"
#include "log/AppLogger.h"

#include <sqlite3.h>

#include <utility>

namespace tess {

namespace {

// Read-only, full mutex.
constexpr int kReaderFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX;
// How long the check's connection waits for a lock (only a recovery of the
// write-ahead log takes one from readers).
constexpr int kBusyTimeoutMilliseconds = 5000;
// How often someone waiting for the verdict asks whether to give up.
constexpr std::chrono::milliseconds kCancelPoll {20};

}  // namespace

IdleIntegrityCheck::Shared::Shared(std::string checkedPath, std::chrono::milliseconds quietWhile, Report reportTo)
    : path(std::move(checkedPath))
    , quiet(quietWhile)
    , report(std::move(reportTo))
    , lastRelease(std::chrono::steady_clock::now())
{
}

IdleIntegrityCheck::IdleIntegrityCheck(std::string path, std::chrono::milliseconds quiet, Report report)
    : m_shared(std::make_shared<Shared>(std::move(path), quiet, std::move(report)))
    , m_thread([shared = m_shared] { run(shared); })
{
}

IdleIntegrityCheck::~IdleIntegrityCheck()
{
    stop();
    if (m_thread.get_id() == std::this_thread::get_id()) {
        m_thread.detach();  // the last owner let go in the check's own report
    } else {
        m_thread.join();
    }
}

void IdleIntegrityCheck::hold()
{
    std::lock_guard lock(m_shared->mutex);
    ++m_shared->holds;
    // Someone waits for the verdict: the check goes on beside the holder.
    if (m_shared->waiters == 0) {
        m_shared->yield = true;
    }
}

void IdleIntegrityCheck::release()
{
    bool idle = false;
    {
        std::lock_guard lock(m_shared->mutex);
        idle = --m_shared->holds == 0;
        m_shared->lastRelease = std::chrono::steady_clock::now();
    }
    if (idle) {
        m_shared->wake.notify_all();
    }
}

void IdleIntegrityCheck::stop()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
        m_shared->yield = true;
    }
    m_shared->wake.notify_all();
    m_shared->done.notify_all();
}

bool IdleIntegrityCheck::isFinished() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->finished || m_shared->stopped;
}

bool IdleIntegrityCheck::waitForVerdict(const std::function<bool()>& cancelled)
{
    Shared& shared = *m_shared;
    std::unique_lock lock(shared.mutex);
    if (shared.finished || shared.stopped) {
        return true;
    }
    ++shared.waiters;
    shared.yield = false;  // a check that was asked to yield to a holder goes on
    shared.wake.notify_all();
    while (!shared.finished && !shared.stopped) {
        if (cancelled && cancelled()) {
            --shared.waiters;
            return false;
        }
        shared.done.wait_for(lock, kCancelPoll);
    }
    --shared.waiters;
    return true;
}

void IdleIntegrityCheck::run(const std::shared_ptr<Shared>& owned) noexcept
{
    Shared& shared = *owned;
    try {
        std::unique_lock lock(shared.mutex);
        while (!shared.stopped) {
            const bool wanted = shared.waiters > 0;
            if (shared.holds > 0 && !wanted) {
                shared.wake.wait(lock);
                continue;
            }
            if (const auto until = shared.lastRelease + shared.quiet; !wanted && std::chrono::steady_clock::now() < until) {
                shared.wake.wait_until(lock, until);
                continue;
            }
            shared.yield = false;
            lock.unlock();
            const IndexFileCheck::Integrity integrity = checkOnce(shared);
            lock.lock();
            if (integrity.verdict == IndexFileCheck::Integrity::Verdict::unfinished) {
                continue;  // held or stopped meanwhile: again when idle
            }
            lock.unlock();
            // Reported first: whoever waits for the verdict finds what the
            // report set going (the replacement of a damaged file) under way.
            if (integrity.verdict == IndexFileCheck::Integrity::Verdict::sound) {
                TESS_LOG_INFO("FileIndexDatabase: full integrity check passed in " + formatSeconds(integrity.seconds, 2) + "s");
            }
            if (shared.report) {
                shared.report(integrity);
            }
            lock.lock();
            shared.finished = true;
            lock.unlock();
            shared.done.notify_all();
            return;
        }
    } catch (...) {
        TESS_LOG_ERROR("❌ FileIndexDatabase: the full integrity check of " + shared.path + " stopped on an unexpected failure");
        {
            std::lock_guard lock(shared.mutex);
            shared.finished = true;  // nobody waits for a verdict that cannot come
        }
        shared.done.notify_all();
    }
}

IndexFileCheck::Integrity IdleIntegrityCheck::checkOnce(Shared& shared)
{
    sqlite3* reader = nullptr;
    IndexFileCheck::Integrity integrity;
    if (const int rc = sqlite3_open_v2(shared.path.c_str(), &reader, kReaderFlags, nullptr); rc != SQLITE_OK || reader == nullptr) {
        integrity.verdict = IndexFileCheck::Integrity::Verdict::unreadable;
        integrity.code = rc;
        const char* message = reader != nullptr ? sqlite3_errmsg(reader) : nullptr;
        integrity.detail = message != nullptr ? message : "Unknown error";
    } else {
        sqlite3_busy_timeout(reader, kBusyTimeoutMilliseconds);
        integrity = IndexFileCheck::fullCheck(reader, shared.path, kBusyTimeoutMilliseconds, [&shared] { return shared.yield.load(); });
    }
    sqlite3_close_v2(reader);
    return integrity;
}

}  // namespace tess
