/*
 * Wraps a BatchRecorder so that each announced step first asks the TreeLock whether the root still
 * names its folder, and is forwarded only when it does. The first change found becomes a stored
 * stop error, and whether a step was refused by then chooses the wording of resultSentence.
 */
#include "rename/RootGuard.h"

#include "log/AppLogger.h"

namespace tess {

RootGuard::RootGuard(BatchRecorder& recorder, const TreeLock& lock, Operation operation)
    : m_recorder(recorder)
    , m_lock(lock)
    , m_operation(operation)
{
}

bool RootGuard::isStop(const Error& error)
{
    // Only the domain is compared, so any error built with kDomain counts as this guard's,
    // whatever its code or text.
    return error.domain == kDomain;
}

Status RootGuard::check()
{
    // The stop is sticky: the lock is not asked again, so a root that comes back later stays
    // refused.
    if (m_stop) {
        return *m_stop;
    }
    std::optional<std::string> change = m_lock.rootChange();
    if (!change) {
        return {};
    }
    m_change = std::move(*change);
    const char* running = m_operation == Operation::rename ? "the rename" : "the undo";
    TESS_LOG_ERROR("❌ Tree lock: " + m_lock.root() + " " + m_change + " while " + running + " ran; it stops here");
    // The returned error keeps the clause without the log's "it stops here", so it can sit inside
    // a larger sentence.
    m_stop = Error {kDomain, -1, "the folder " + m_lock.root() + " " + m_change + " while " + running + " ran"};
    return *m_stop;
}

bool RootGuard::rootHeld()
{
    return check().ok();
}

Status RootGuard::refuseStep()
{
    Status held = check();
    // Stays true once any step was refused; rootHeld goes through check alone, so a change first
    // seen during verification leaves it false.
    m_refusedStep = m_refusedStep || !held;
    return held;
}

std::string RootGuard::resultSentence() const
{
    if (!m_stop) {
        return {};
    }
    const bool rename = m_operation == Operation::rename;
    const std::string folder = "The folder " + m_lock.root() + " " + m_change;
    if (!m_refusedStep) {
        // Found only once every step was taken.
        return folder + (rename ? " as the rename ended, so its renames were not verified" : " as the undo ended, so what it restored was not verified");
    }
    return folder + (rename ? " while the rename ran; the rest was not renamed" : " while the undo ran; the rest was not undone");
}

Status RootGuard::mayContinue()
{
    if (Status held = refuseStep(); !held) {
        return held;
    }
    return m_recorder.mayContinue();
}

Status RootGuard::willDo(Step step, const std::string& from, const std::string& to)
{
    if (Status held = refuseStep(); !held) {
        return held;
    }
    return m_recorder.willDo(step, from, to);
}

Status RootGuard::willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item)
{
    if (Status held = refuseStep(); !held) {
        return held;
    }
    return m_recorder.willMove(step, from, to, item);
}

Status RootGuard::willReplaceFolder(const ReplacedFolder& folder)
{
    if (Status held = refuseStep(); !held) {
        return held;
    }
    return m_recorder.willReplaceFolder(folder);
}

Status RootGuard::willRemoveFolder(const RemovedFolder& folder)
{
    if (Status held = refuseStep(); !held) {
        return held;
    }
    return m_recorder.willRemoveFolder(folder);
}

}  // namespace tess
