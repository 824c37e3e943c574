/*
 * Wraps a BatchRecorder so that the folders each step touches are read with lstat once, at their
 * first appearance, and that first state is kept in m_before. For a removal, this earlier state is
 * announced through willRemoveFolder before the step itself is forwarded. It is also kept in
 * m_removed for removedFolder. willDo and willMove both run `before` first and forward only if it
 * succeeded. The other calls pass straight through.
 */
#include "rename/FolderStateRecorder.h"

#include "rename/RenamePaths.h"

namespace tess {

FolderStateRecorder::FolderStateRecorder(BatchRecorder& recorder, const std::string& root, FileSystemOps& fs)
    : m_recorder(recorder)
    , m_root(RenamePaths::withoutTrailingSlash(root))
    , m_fs(fs)
{
}

std::optional<RemovedFolder> FolderStateRecorder::removedFolder(const std::string& folder) const
{
    const auto found = m_removed.find(folder);
    return found == m_removed.end() ? std::nullopt : std::optional(found->second);
}

const struct stat* FolderStateRecorder::note(std::string_view folder)
{
    // The transparent Hash and equal_to<> let a string_view be looked up without building a
    // string. A string is built only on a miss.
    auto found = m_before.find(folder);
    if (found == m_before.end()) {
        struct stat status { };
        const std::string path = folder.empty() ? m_root : RenamePaths::join(m_root, std::string(folder));
        // A missing path or a non-folder is stored as an all-zero status. It is read only once,
        // and every later call returns nullptr for it.
        if (m_fs.lstat(path, status) != 0 || !S_ISDIR(status.st_mode)) {
            status = {};
        }
        found = m_before.emplace(std::string(folder), status).first;
    }
    return S_ISDIR(found->second.st_mode) ? &found->second : nullptr;
}

void FolderStateRecorder::noteParentOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    // "a/b/c" notes "a/b"; a name with no slash such as "c" notes "", the root itself.
    note(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

Status FolderStateRecorder::before(Step step, const std::string& from, const std::string& to)
{
    switch (step) {
    case Step::moveFile:
    case Step::moveFolder:
    case Step::mergeMove:
        noteParentOf(from);
        noteParentOf(to);
        return {};
    case Step::createFolder:
        noteParentOf(from);
        return {};
    case Step::removeFolder:
    case Step::mergeRemoveFolder:
    case Step::mergeRemoveFolderIntoCreated:
        break;
    }
    // A removal changes the folder's parent and the folder itself, so both are noted.
    noteParentOf(from);
    const struct stat* status = note(from);
    // Because note returns the first reading, a folder emptied by earlier moves is recorded with
    // its state from before those moves.
    if (status == nullptr) {
        return {};
    }
    RemovedFolder folder = RemovedFolder::of(from, *status);
    // If the recorder refuses, nothing is kept and the caller returns this status without
    // forwarding the step.
    if (Status told = m_recorder.willRemoveFolder(folder); !told) {
        return told;
    }
    m_removed.insert_or_assign(from, std::move(folder));
    return {};
}

Status FolderStateRecorder::willDo(Step step, const std::string& from, const std::string& to)
{
    if (Status noted = before(step, from, to); !noted) {
        return noted;
    }
    // The step reaches the inner recorder only after its folders were noted.
    return m_recorder.willDo(step, from, to);
}

Status FolderStateRecorder::willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item)
{
    if (Status noted = before(step, from, to); !noted) {
        return noted;
    }
    return m_recorder.willMove(step, from, to, item);
}

}  // namespace tess
