#pragma once

#include "core/Error.h"
#include "rename/BatchRecorder.h"

#include <optional>
#include <string>

namespace tess::undo {

// Where an undo announces its steps (its journal), as a rename batch does:
// each step before it is taken. Once a step cannot be recorded, every later
// announcement is refused with the same reason, so that nothing further
// changes: the renamer and the merges stop at a refusal, and the undo's own
// steps are not taken. Without a journal every step is taken unrecorded.
class UndoRecorder final : public BatchRecorder {
public:
    explicit UndoRecorder(BatchRecorder* journal)
        : m_journal(journal)
    {
    }

    // What to hand to the renamer and the merges: this, or nothing without a journal.
    BatchRecorder* forSteps() { return m_journal != nullptr ? this : nullptr; }
    // Why the undo stopped recording; nothing while it records.
    const std::optional<Error>& failure() const { return m_failure; }

    Status willDo(Step step, const std::string& from, const std::string& to) override;
    Status willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item) override;
    void didMove(const std::string& to, const ItemIdentity& item) override;
    Status didFail(Step step, const std::string& from, const std::string& to, const std::string& error) override;
    Status willReplaceFolder(const ReplacedFolder& folder) override;
    void checkpoint() override;
    Status mayContinue() override;

private:
    // Passes an announcement on to the journal (`call`), unless an earlier
    // one failed: then its failure, and every later one, is the answer.
    template <class Call>
    Status pass(Call call);

    BatchRecorder* m_journal;
    std::optional<Error> m_failure;
};

// The moves back of what a folder merge had moved along are recorded as
// merge moves (the undo's history counts them with their folder, not as
// items): the relabelling of a RelabellingRecorder.
inline BatchRecorder::Step asMergeMove(BatchRecorder::Step step)
{
    using Step = BatchRecorder::Step;
    return step == Step::moveFile || step == Step::moveFolder ? Step::mergeMove : step;
}

}  // namespace tess::undo
