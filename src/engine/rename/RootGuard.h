#pragma once

#include "core/Error.h"
#include "rename/BatchRecorder.h"
#include "rename/TreeLock.h"

#include <optional>
#include <string>

namespace tess {

// Stands between a batch (or an undo) and its recorder and lets no step be
// taken once the root path no longer names the folder the tree lock holds:
// every step works by path, so a root moved away or replaced while the
// batch runs would send the rest of it elsewhere. It is asked as each
// instruction starts (mayContinue) and before each announced step; from the
// first change on it refuses, with the sentence that says what happened to
// the folder, and the renamer stops as it does when a step cannot be
// recorded.
class RootGuard final : public BatchRecorder {
public:
    enum class Operation { rename,
        undo };

    RootGuard(BatchRecorder& recorder, const TreeLock& lock, Operation operation);

    // Whether a refusal the renamer meets is this guard's: its message is a
    // clause of its own ("the folder … was moved away while the rename ran"),
    // not the reason a record could not be written.
    static bool isStop(const Error& error);

    // The root still names the locked folder; false from the first time it
    // did not. Asked before what reads the tree by path once the steps are
    // taken (the verification).
    bool rootHeld();
    // Once the root was found changed: the sentence the result ends with
    // (that the rest was not done, or, where every step was taken, that it
    // was not verified); empty otherwise.
    std::string resultSentence() const;

    Status mayContinue() override;
    Status willDo(Step step, const std::string& from, const std::string& to) override;
    Status willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item) override;
    Status willReplaceFolder(const ReplacedFolder& folder) override;
    Status willRemoveFolder(const RemovedFolder& folder) override;
    void didMove(const std::string& to, const ItemIdentity& item) override { m_recorder.didMove(to, item); }
    Status didFail(Step step, const std::string& from, const std::string& to, const std::string& error) override
    {
        return m_recorder.didFail(step, from, to, error);
    }
    void checkpoint() override { m_recorder.checkpoint(); }

    static constexpr const char* kDomain = "app.quenby.Tessaline.TreeRoot";

private:
    Status check();
    // check() before a step: a refusal stops the step.
    Status refuseStep();

    BatchRecorder& m_recorder;
    const TreeLock& m_lock;
    Operation m_operation;
    std::optional<Error> m_stop;
    std::string m_change;
    bool m_refusedStep = false;
};

}  // namespace tess
