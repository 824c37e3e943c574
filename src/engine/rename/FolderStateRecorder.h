#pragma once

#include "rename/BatchRecorder.h"
#include "rename/FileSystemOps.h"
#include "rename/RemovedFolder.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>

namespace tess {

// Stands between a batch and its recorder (the journal) and keeps what each
// folder had before the batch first changed it: before every step it reads,
// once, the folders the step changes (the parents of what moves, is made or
// is removed, and a folder that is removed). Before a folder is removed it
// tells the recorder that state (willRemoveFolder), and keeps it for the
// batch's history file. Pass it to the renamer and then to the clean-up, so
// that a folder emptied by a move and removed by the clean-up is recorded
// as it was before the move.
class FolderStateRecorder final : public BatchRecorder {
public:
    FolderStateRecorder(BatchRecorder& recorder, const std::string& root, FileSystemOps& fs);

    // What `folder` (root-relative) had before the batch, when the batch
    // announced its removal; nothing otherwise.
    std::optional<RemovedFolder> removedFolder(const std::string& folder) const;

    Status willDo(Step step, const std::string& from, const std::string& to) override;
    Status willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item) override;
    void didMove(const std::string& to, const ItemIdentity& item) override { m_recorder.didMove(to, item); }
    Status didFail(Step step, const std::string& from, const std::string& to, const std::string& error) override
    {
        return m_recorder.didFail(step, from, to, error);
    }
    Status willReplaceFolder(const ReplacedFolder& folder) override { return m_recorder.willReplaceFolder(folder); }
    Status willRemoveFolder(const RemovedFolder& folder) override { return m_recorder.willRemoveFolder(folder); }
    void checkpoint() override { m_recorder.checkpoint(); }
    Status mayContinue() override { return m_recorder.mayContinue(); }

private:
    // Reads the folders `step` changes that were not read yet; for a folder
    // about to be removed, tells the recorder what it had.
    Status before(Step step, const std::string& from, const std::string& to);
    // The state of `folder` (root-relative, "" for the root) before the batch.
    const struct stat* note(std::string_view folder);
    void noteParentOf(std::string_view path);

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };

    BatchRecorder& m_recorder;
    std::string m_root;
    FileSystemOps& m_fs;
    // By root-relative path; a folder that was not there has mode 0.
    std::unordered_map<std::string, struct stat, Hash, std::equal_to<>> m_before;
    std::unordered_map<std::string, RemovedFolder> m_removed;
};

}  // namespace tess
