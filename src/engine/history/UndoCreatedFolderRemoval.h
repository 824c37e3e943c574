#pragma once

#include "history/HistoryEntry.h"
#include "history/UndoFailurePlaces.h"
#include "history/UndoSteps.h"
#include "rename/FileSystemOps.h"
#include "rename/SourceFileRenamer.h"
#include "rename/StandInFolders.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tess::undo {

// The created folders of the plan, each merged back into its former folder
// where the entry tells which that is, then removed when nothing but
// metadata files is left in it. Every move and removal is announced to the
// recorder (when given) before it is made.
class CreatedFolderRemoval {
public:
    CreatedFolderRemoval(const std::string& root, const std::string& errorDomain,
        const SourceFileRenamer::PrivilegedCalls& privileged, FileSystemOps& fs, StandInFolders& formers,
        std::vector<FailedItem>& failed, FailurePlaces& places, BatchRecorder* recorder)
        : m_root(root)
        , m_domain(errorDomain)
        , m_privileged(privileged)
        , m_fs(fs)
        , m_formers(formers)
        , m_failed(failed)
        , m_places(places)
        , m_recorder(recorder)
    {
        if (fs.realPath(root, m_realRoot) != 0) {
            m_realRoot = RenamePaths::withoutTrailingSlash(root);
        }
    }

    // The number of created folders removed. A created folder that holds an
    // item the undo left in place (`leftInPlace`: not the batch's) is not
    // merged back: that item is never moved.
    std::size_t run(const HistoryEntry& plan, const std::map<std::string, std::string>& mapping,
        const std::set<std::string>& leftInPlace);

private:
    // Merges `created` into `former`; false (logged and named among the
    // failures, or left alone when `former` leads outside) when it cannot.
    bool mergeBack(const std::string& created, const std::string& former);
    // Removes the created folder once only metadata files are left in it,
    // through the helper when this process may not. True when it is gone;
    // otherwise the failure names what stays.
    bool remove(const std::string& created, bool merged);

    std::string m_root;
    std::string m_realRoot;
    std::string m_domain;
    const SourceFileRenamer::PrivilegedCalls& m_privileged;
    FileSystemOps& m_fs;
    StandInFolders& m_formers;
    std::vector<FailedItem>& m_failed;
    FailurePlaces& m_places;
    BatchRecorder* m_recorder;
    // Why the folder just merged back is not empty, when a subfolder it
    // emptied could not be removed.
    std::string m_keptBy;
};

}  // namespace tess::undo
