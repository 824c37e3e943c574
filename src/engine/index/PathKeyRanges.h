#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tess {

class ItemKeys;

// Reads (path_key, id) of every row of the file index from its path-key
// index, split into ranges of keys, each on a read-only connection of its
// own, the ranges side by side. Each connection's read starts, and so takes
// its view of the file, while the object is made: whoever makes it checks
// that nothing was committed meanwhile (the views then are one).
class PathKeyRanges {
public:
    // Rows per range below which a range is not worth a connection.
    static constexpr std::size_t kMinimumRows = 32768;
    static constexpr std::size_t kMostRanges = 8;

    // Keys that split `keys` into up to `count` ranges of about equal size:
    // ascending in SQLite's BINARY order, no two equal. Range i holds the
    // keys from bound i - 1 (the first from the smallest key) to before
    // bound i (the last to the largest key).
    static std::vector<std::string> boundsOf(const ItemKeys& keys, std::size_t count);

    // Opens `path` once per range of `bounds` and steps each read once.
    PathKeyRanges(const std::string& path, const std::vector<std::string>& bounds, int busyTimeoutMilliseconds);
    ~PathKeyRanges();
    PathKeyRanges(const PathKeyRanges&) = delete;
    PathKeyRanges& operator=(const PathKeyRanges&) = delete;

    // Every connection opened and its read started.
    bool started() const { return m_started; }
    std::size_t size() const { return m_ranges.size(); }

    using Visit = std::function<void(std::size_t range, std::string_view key, std::int64_t id)>;
    // Gives `visit` every row, each range in key order on a thread of its
    // own; `isCancelled` (may be empty) is asked now and then. False when a
    // read failed or was cancelled: the rows visited are then only a part.
    bool read(const Visit& visit, const std::function<bool()>& isCancelled);

private:
    struct Range;
    std::vector<std::unique_ptr<Range>> m_ranges;
    bool m_started = false;
};

}  // namespace tess
