/*
 * Counts the steps a history treats as done while its records stream in, keeping only a hash of
 * the two paths of each counted rename and each failed rename verification. At the end it
 * subtracts every rename that a failed verification of the same pair takes back.
 */
#include "history/HistoryDoneCounter.h"

#include "history/HistoryChecksum.h"
#include "history/TransformationHistory.h"

#include <algorithm>

namespace tess {

namespace {

// A NUL (never inside a path) separates the two.
std::uint64_t pathPairHash(std::string_view original, std::string_view final)
{
    HistoryChecksum hash;
    hash.add(original);
    hash.add('\0');
    hash.add(final);
    return hash.value();
}

}  // namespace

void HistoryDoneCounter::add(HistoryRecordType type, HistoryRecordStatus status, std::string_view original,
    std::string_view final)
{
    const bool rename = type == HistoryRecordType::file || type == HistoryRecordType::directory;
    // A failed verification is kept whether it comes before or after its rename; the matching
    // waits for count().
    if (rename && status == HistoryRecordStatus::verifyFail) {
        m_verifyFailed.push_back(pathPairHash(original, final));
    }
    if (TransformationHistory::countsAsDone(HistoryOperation::rename, type, status) && rename) {
        ++m_renames;
        m_renamed.push_back(pathPairHash(original, final));
    }
    // A folder record counts both as removed (rename rule) and as created (undo rule); count picks
    // which one applies.
    m_removedFolders += TransformationHistory::countsAsDone(HistoryOperation::rename, type, status) && !rename ? 1 : 0;
    m_createdFolders += TransformationHistory::countsAsDone(HistoryOperation::undo, type, status) && !rename ? 1 : 0;
}

std::int64_t HistoryDoneCounter::count(HistoryOperation operation)
{
    const std::int64_t done = m_renames + (operation == HistoryOperation::undo ? m_createdFolders : m_removedFolders);
    if (m_verifyFailed.empty()) {
        return done;
    }
    // Sorting both lists lets one forward pass of lower_bound pair them; e.g. renamed {A, A, B}
    // and failed {A, A, C} match two, and C matches nothing.
    std::sort(m_renamed.begin(), m_renamed.end());
    std::sort(m_verifyFailed.begin(), m_verifyFailed.end());
    // Each failed verification takes back one rename of the same paths.
    std::int64_t matched = 0;
    auto renamed = m_renamed.begin();
    for (const std::uint64_t failed : m_verifyFailed) {
        renamed = std::lower_bound(renamed, m_renamed.end(), failed);
        if (renamed != m_renamed.end() && *renamed == failed) {
            ++matched;
            // Stepping past a matched rename keeps one rename from cancelling two failures.
            ++renamed;
        }
    }
    return done - matched;
}

}  // namespace tess
