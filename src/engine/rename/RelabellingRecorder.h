#pragma once

#include "rename/BatchRecorder.h"

namespace tess {

// Passes every announcement on to `recorder`, each step told as `relabel`
// names it: the same moves or removals recorded as another kind of step
// (a subfolder emptied into a folder the batch made; a move back of what a
// merge had moved along).
class RelabellingRecorder final : public BatchRecorder {
public:
    using Relabel = Step (*)(Step);

    RelabellingRecorder(BatchRecorder& recorder, Relabel relabel)
        : m_recorder(recorder)
        , m_relabel(relabel)
    {
    }

    Status willDo(Step step, const std::string& from, const std::string& to) override
    {
        return m_recorder.willDo(m_relabel(step), from, to);
    }
    Status willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item) override
    {
        return m_recorder.willMove(m_relabel(step), from, to, item);
    }
    void didMove(const std::string& to, const ItemIdentity& item) override { m_recorder.didMove(to, item); }
    Status didFail(Step step, const std::string& from, const std::string& to, const std::string& error) override
    {
        return m_recorder.didFail(m_relabel(step), from, to, error);
    }
    Status willReplaceFolder(const ReplacedFolder& folder) override { return m_recorder.willReplaceFolder(folder); }
    Status willRemoveFolder(const RemovedFolder& folder) override { return m_recorder.willRemoveFolder(folder); }
    void checkpoint() override { m_recorder.checkpoint(); }
    Status mayContinue() override { return m_recorder.mayContinue(); }

private:
    BatchRecorder& m_recorder;
    Relabel m_relabel;
};

}  // namespace tess
