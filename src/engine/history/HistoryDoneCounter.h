#pragma once

#include "history/HistoryOperation.h"
#include "history/HistoryRecordStatus.h"
#include "history/HistoryRecordType.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace tess {

// The one count rule (TransformationHistory::doneCount) over records as they
// come: keeps a 64-bit hash of the two paths of each rename counted, and of
// each failed verification of a rename, which may come later in the file.
// Memory stays at 8 bytes per rename, whatever the file's size. The
// operation, which decides whether removed or created folders count, is
// needed only at the end.
class HistoryDoneCounter {
public:
    void add(HistoryRecordType type, HistoryRecordStatus status, std::string_view original, std::string_view final);
    std::int64_t count(HistoryOperation operation);

private:
    std::int64_t m_renames = 0;
    std::int64_t m_removedFolders = 0;
    std::int64_t m_createdFolders = 0;
    std::vector<std::uint64_t> m_renamed;
    std::vector<std::uint64_t> m_verifyFailed;
};

}  // namespace tess
