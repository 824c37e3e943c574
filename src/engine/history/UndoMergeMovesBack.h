#pragma once

#include "history/HistoryEntry.h"
#include "history/UndoFailurePlaces.h"
#include "history/UndoRecorder.h"
#include "history/UndoSteps.h"
#include "rename/FileSystemOps.h"
#include "rename/RelabellingRecorder.h"
#include "rename/SourceFileRenamer.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tess::undo {

// Moves back what the batch's folder merges moved along ("SM" records),
// the last first. A folder moved whole must go back whole: this user may not
// be allowed to take out what is in it (a folder of root's inside may not
// change folders). So each goes back as soon as it can (its former folder is
// there and its former path is free): before the undo makes a removed folder
// again at or below its former path, before the moves back of renamed items
// make that path again as their parent, and the rest at the end. An item
// at a path in `notTheBatchs` (by where the merge left it) is not the one
// the merge moved there: it is never moved, and is named among the failures
// and in `leftInPlace`. An item whose new folder the undo moved back before
// the item could go (a renamed folder the merge had put it in) goes back
// from where that folder took it.
class MergeMovesBack {
public:
    MergeMovesBack(const HistoryEntry& entry, const std::string& root, const std::string& errorDomain,
        const SourceFileRenamer::PrivilegedCalls& privileged, FileSystemOps& fs, FailurePlaces& places, BatchRecorder* recorder,
        const std::map<std::string, std::string>& notTheBatchs, std::set<std::string>& leftInPlace)
        : m_root(root)
        , m_domain(errorDomain)
        , m_privileged(privileged)
        , m_fs(fs)
        , m_places(places)
    {
        if (recorder != nullptr) {
            m_recorder.emplace(*recorder, &asMergeMove);
        }
        m_places.follow(m_result.failed);
        for (auto it = entry.records.rbegin(); it != entry.records.rend(); ++it) {
            if (!isMergeMove(*it)) {
                continue;
            }
            if (const auto other = notTheBatchs.find(it->finalRelativePath); other != notTheBatchs.end()) {
                leaveInPlace(it->finalRelativePath, other->second, errorDomain, m_result.failed, leftInPlace);
                continue;
            }
            m_byFormer.emplace(it->originalRelativePath, m_moves.size());
            m_moves.push_back({it->finalRelativePath, it->originalRelativePath, false});
        }
    }

    // The folder `relative` is about to be made again: what went from it, or
    // from a folder above it, goes back first.
    void beforeMaking(const std::string& relative)
    {
        std::string folder;
        for (const std::string& component : RenamePaths::components(relative)) {
            folder = folder.empty() ? component : folder + "/" + component;
            if (const auto found = m_byFormer.find(folder); found != m_byFormer.end() && isReady(m_moves[found->second])) {
                run({m_moves[found->second]});
            }
        }
    }

    void moveReady() { run(select(true)); }
    void moveRest() { run(select(false)); }

    SourceFileRenamer::RenameBatchResult& result() { return m_result; }

private:
    // Where the item of `moveBack` is now: the undo may have moved a folder
    // above it.
    std::string whereNow(const RenameInstruction& moveBack) const
    {
        const std::string& path = moveBack.currentRelativePath;
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : m_places.whereNow(path.substr(0, slash)) + path.substr(slash);
    }

    bool isReady(const RenameInstruction& moveBack) const
    {
        const std::string former = RenamePaths::join(m_root, moveBack.targetRelativePath);
        return m_tried.count({moveBack.currentRelativePath, moveBack.targetRelativePath}) == 0 && !RenameChecks::exists(m_fs, former)
            && RenameChecks::isRealDirectory(m_fs, RenamePaths::parent(former))
            && RenameChecks::exists(m_fs, RenamePaths::join(m_root, whereNow(moveBack)));
    }

    // Those not tried yet and not back already; with `onlyReady`, those
    // that can go back whole now.
    std::vector<RenameInstruction> select(bool onlyReady) const
    {
        std::vector<RenameInstruction> out;
        for (const RenameInstruction& moveBack : m_moves) {
            if (m_tried.count({moveBack.currentRelativePath, moveBack.targetRelativePath}) != 0
                || isBack(m_fs, m_root, {whereNow(moveBack), moveBack.targetRelativePath, false}) || (onlyReady && !isReady(moveBack))) {
                continue;
            }
            out.push_back(moveBack);
        }
        return out;
    }

    void run(std::vector<RenameInstruction> moves)
    {
        if (moves.empty()) {
            return;
        }
        for (RenameInstruction& moveBack : moves) {
            m_tried.emplace(moveBack.currentRelativePath, moveBack.targetRelativePath);
            moveBack.currentRelativePath = whereNow(moveBack);
            moveBack.isDirectory = RenameChecks::isRealDirectory(m_fs, RenamePaths::join(m_root, moveBack.currentRelativePath));
        }
        SourceFileRenamer::RenameBatchResult done
            = SourceFileRenamer::renameFiles(moves, m_root, m_domain, m_privileged, m_fs, m_recorder ? &*m_recorder : nullptr);
        m_places.moved(done);
        m_result.renamed.insert(m_result.renamed.end(), done.renamed.begin(), done.renamed.end());
        m_result.failed.insert(m_result.failed.end(), done.failed.begin(), done.failed.end());
        m_result.createdDirectories.insert(done.createdDirectories.begin(), done.createdDirectories.end());
        m_result.foldersNotKept.insert(m_result.foldersNotKept.end(), done.foldersNotKept.begin(), done.foldersNotKept.end());
    }

    std::string m_root;
    std::string m_domain;
    const SourceFileRenamer::PrivilegedCalls& m_privileged;
    FileSystemOps& m_fs;
    std::vector<RenameInstruction> m_moves;  // the last merge move first
    std::map<std::string, std::size_t> m_byFormer;  // by the path each came from
    std::set<Move> m_tried;
    FailurePlaces& m_places;
    // Moves back announced as the merge moves they undo.
    std::optional<RelabellingRecorder> m_recorder;
    SourceFileRenamer::RenameBatchResult m_result;
};

}  // namespace tess::undo
