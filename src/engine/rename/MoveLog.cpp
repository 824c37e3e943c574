/*
 * Keeps the batch's moves in order, indexed by source path, so whereNow can replay them on one
 * path. Each round finds the earliest move not yet applied whose source is the path or a folder
 * above it. It swaps that prefix for the move's target and continues after that move.
 */
#include "rename/MoveLog.h"

#include <algorithm>

namespace tess {

void MoveLog::record(const std::string& from, const std::string& to)
{
    // The index is taken before the push, so it is the new move's position. Positions are appended
    // in order, which keeps each list ascending for lower_bound.
    m_byFrom[from].push_back(m_moves.size());
    m_moves.emplace_back(from, to);
}

std::string MoveLog::whereNow(const std::string& path, std::size_t since) const
{
    std::string now = path;
    std::size_t next = since;  // moves before this one are already applied
    while (!m_byFrom.empty()) {
        // The first later move of the item itself or of a folder above it.
        std::size_t found = m_moves.size();
        std::size_t prefix = 0;
        // Prefixes are tried from longest to shortest. "a/b/c" tries "a/b/c", then "a/b", then
        // "a".
        for (std::size_t length = now.size(); length > 0;) {
            const auto moves = m_byFrom.find(now.substr(0, length));
            if (moves != m_byFrom.end()) {
                const auto later = std::lower_bound(moves->second.begin(), moves->second.end(), next);
                if (later != moves->second.end() && *later < found) {
                    found = *later;
                    prefix = length;
                }
            }
            const std::size_t slash = now.rfind('/', length - 1);
            length = slash == std::string::npos ? 0 : slash;
        }
        if (found == m_moves.size()) {
            break;
        }
        // With move 0 a→x and move 1 x/b→y, "a/b/c" becomes "x/b/c" with next=1, then "y/c".
        now = m_moves[found].second + now.substr(prefix);
        next = found + 1;
    }
    return now;
}

}  // namespace tess
