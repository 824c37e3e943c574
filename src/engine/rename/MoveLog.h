#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tess {

// The moves of a batch, in the order they were made (root-relative paths),
// so that an item named by the path it had before them can be named by the
// path it has after them: a folder moved takes everything in it along.
class MoveLog {
public:
    void record(const std::string& from, const std::string& to);
    bool empty() const { return m_moves.empty(); }

    // The number of moves recorded so far.
    std::size_t size() const { return m_moves.size(); }

    // Where the item that was at `path` before move number `since` (the
    // first, by default) is after the last one.
    std::string whereNow(const std::string& path, std::size_t since = 0) const;

private:
    std::vector<std::pair<std::string, std::string>> m_moves;
    // The positions in m_moves of the moves from each path, ascending.
    std::unordered_map<std::string, std::vector<std::size_t>> m_byFrom;
};

}  // namespace tess
