/*
 * Forwards each announcement of an undo's steps to an optional journal through pass(). Without a
 * journal, pass() answers success. Once the journal has refused a step, pass() answers every later
 * call with that same error and never reaches the journal again. didMove is dropped after a
 * failure, but checkpoint still reaches the journal.
 */
#include "history/UndoRecorder.h"

namespace tess::undo {

template <class Call>
Status UndoRecorder::pass(Call call)
{
    // With no journal, steps are taken unrecorded, so success is the answer.
    if (m_journal == nullptr) {
        return {};
    }
    if (m_failure) {
        return *m_failure;
    }
    Status status = call(*m_journal);
    // Only the first failure is stored, because later calls return before reaching the journal. A
    // Status is rebuilt from the stored error on each later call.
    if (!status) {
        m_failure = status.error();
    }
    return status;
}

Status UndoRecorder::willDo(Step step, const std::string& from, const std::string& to)
{
    return pass([&](BatchRecorder& journal) { return journal.willDo(step, from, to); });
}

Status UndoRecorder::willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item)
{
    return pass([&](BatchRecorder& journal) { return journal.willMove(step, from, to, item); });
}

void UndoRecorder::didMove(const std::string& to, const ItemIdentity& item)
{
    if (m_journal != nullptr && !m_failure) {
        m_journal->didMove(to, item);
    }
}

Status UndoRecorder::didFail(Step step, const std::string& from, const std::string& to, const std::string& error)
{
    return pass([&](BatchRecorder& journal) { return journal.didFail(step, from, to, error); });
}

Status UndoRecorder::willReplaceFolder(const ReplacedFolder& folder)
{
    return pass([&](BatchRecorder& journal) { return journal.willReplaceFolder(folder); });
}

Status UndoRecorder::mayContinue()
{
    return pass([](BatchRecorder& journal) { return journal.mayContinue(); });
}

void UndoRecorder::checkpoint()
{
    if (m_journal != nullptr) {
        m_journal->checkpoint();
    }
}

}  // namespace tess::undo
