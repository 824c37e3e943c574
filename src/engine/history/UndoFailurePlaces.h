#pragma once

#include "history/UndoSteps.h"
#include "rename/MoveLog.h"
#include "rename/SourceFileRenamer.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace tess::undo {

// Every move the undo makes, in order, and how many had been made when each
// failure was named, so that at the end every failure names its item by the
// path it has then: a later step of the undo (the rest of the merge moves,
// the merge of a created folder back into its former one) may move it, or a
// folder above it, again. The renamer names its own failures where its
// batch left them: its moves are recorded before its failures are added.
class FailurePlaces {
public:
    // Follows the failures added to `failed` from now on.
    void follow(std::vector<FailedItem>& failed)
    {
        m_lists.push_back({&failed, std::vector<std::size_t>(failed.size(), m_log.size())});
    }

    void moved(const std::string& from, const std::string& to)
    {
        tagNamed();
        m_log.record(from, to);
    }
    void moved(const SourceFileRenamer::RenameBatchResult& batch)
    {
        for (const SourceFileRenamer::RenamedItem& item : batch.renamed) {
            moved(item.original, item.newPath);
        }
        moved(batch.mergedItems);
    }
    void moved(const std::vector<SourceFileRenamer::MergedItem>& changes)
    {
        for (const SourceFileRenamer::MergedItem& change : changes) {
            if (!change.to.empty()) {
                moved(change.from, change.to);
            }
        }
    }

    // Where the item at `path` when the undo began is now: a folder the undo
    // moved took it along.
    std::string whereNow(const std::string& path) const { return m_log.whereNow(path); }

    // Moves the failures of `from`, with when each was named, to the end of `to`.
    void append(std::vector<FailedItem>& to, std::vector<FailedItem>& from)
    {
        tagNamed();
        List& target = listOf(to);
        List& source = listOf(from);
        for (std::size_t i = 0; i < from.size(); ++i) {
            to.push_back(std::move(from[i]));
            target.namedAt.push_back(source.namedAt[i]);
        }
        from.clear();
        source.namedAt.clear();
    }

    // Names every failure followed by where its item is now.
    void settle()
    {
        tagNamed();
        for (List& list : m_lists) {
            for (std::size_t i = 0; i < list.failed->size(); ++i) {
                FailedItem& failure = (*list.failed)[i];
                if (std::string now = m_log.whereNow(failure.path, list.namedAt[i]); now != failure.path) {
                    std::string before = std::exchange(failure.path, std::move(now));
                    if (failure.plannedPath.empty()) {
                        failure.plannedPath = std::move(before);
                    }
                }
            }
        }
    }

private:
    struct List {
        std::vector<FailedItem>* failed;
        std::vector<std::size_t> namedAt;  // moves made before each was named
    };

    // The failures added since the last call were named before the moves to come.
    void tagNamed()
    {
        for (List& list : m_lists) {
            list.namedAt.resize(list.failed->size(), m_log.size());
        }
    }
    List& listOf(const std::vector<FailedItem>& failed)
    {
        return *std::find_if(m_lists.begin(), m_lists.end(), [&](const List& list) { return list.failed == &failed; });
    }

    std::vector<List> m_lists;
    MoveLog m_log;
};

}  // namespace tess::undo
