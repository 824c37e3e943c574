#include "analysis/PreparationOrder.h"

#include "analysis/PerItemPasses.h"
#include "core/Concurrency.h"
#include "core/ParallelSort.h"
#include "core/TouchedList.h"
#include "text/CharacterWalk.h"
#include "text/Text.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tess {

namespace {

constexpr std::size_t kItemsPerChunk = 500;

}  // namespace

PreparationOrder::ChunkPlan PreparationOrder::planChunks(std::size_t itemCount, std::size_t cores)
{
    const std::size_t chunks = std::min(itemCount / kItemsPerChunk, cores);
    if (chunks < 2) {
        return ChunkPlan {1, itemCount};
    }
    return ChunkPlan {chunks, (itemCount + chunks - 1) / chunks};
}

namespace {

// 32 bytes: the sort moves keys, and a large list's keys are memory the
// sort must first have handed to it.
struct SortKey {
    std::string_view path;  // NFC form, compared by bytes (= code point order)
    std::uint64_t head;  // the first 8 bytes of `path`, big-endian, zero-padded
    std::uint32_t index;  // fewer than 2^32 items: the items alone would take 160 GiB
    std::uint32_t rank;  // depth * 2, plus 1 for a file: folders first at each depth
};

std::uint32_t rankOf(const FileItem& item)
{
    constexpr std::size_t kDeepest = (std::size_t {1} << 31) - 1;  // deeper than any path that fits in memory
    const auto depth = std::min(static_cast<std::size_t>(std::count(item.path.begin(), item.path.end(), '/')), kDeepest);
    return static_cast<std::uint32_t>(depth * 2 + (item.isDirectory ? 0 : 1));
}

// The length of the prefix every key's path shares: the common prefix of
// every chunk, side by side, then the shortest.
std::size_t commonPrefixLength(const std::vector<SortKey>& keys)
{
    std::mutex commonMutex;
    std::size_t common = keys.empty() ? 0 : keys.front().path.size();
    inChunks(keys.size(), kItemsPerChunk, [&](std::size_t begin, std::size_t end) {
        if (begin >= end) {
            return;
        }
        const std::string_view first = keys.front().path;
        std::size_t chunkCommon = first.size();
        for (std::size_t i = begin; i < end; ++i) {
            const std::string_view path = keys[i].path;
            const std::size_t limit = std::min(chunkCommon, path.size());
            std::size_t same = 0;
            while (same < limit && first[same] == path[same]) {
                ++same;
            }
            chunkCommon = same;
        }
        const std::lock_guard<std::mutex> lock(commonMutex);
        common = std::min(common, chunkCommon);
    });
    return common;
}

// Drops the shared prefix from every key's path and reads the next 8 bytes
// as one big-endian number, which settles most comparisons.
void setHeads(std::vector<SortKey>& keys, std::size_t common)
{
    inChunks(keys.size(), kItemsPerChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            SortKey& key = keys[i];
            key.path.remove_prefix(common);
            std::uint64_t head = 0;
            for (std::size_t b = 0; b < 8; ++b) {
                head = (head << 8) | (b < key.path.size() ? static_cast<unsigned char>(key.path[b]) : 0U);
            }
            key.head = head;
        }
    });
}

}  // namespace

std::vector<std::size_t> PreparationOrder::sortedOrder(const std::vector<FileItem>& items)
{
    // NFC forms of the paths that are not already in NFC (ASCII never needs
    // one), kept alive for the sort by the piece of work that made them.
    const std::size_t n = items.size();
    const std::size_t chunks = chunkCountFor(n, kItemsPerChunk);
    std::vector<std::deque<std::string>> normalized(chunks);
    std::vector<SortKey> keys = touchedList<SortKey>(n);
    parallelFor(chunks, [&](std::size_t chunk) {
        const auto [begin, end] = chunkRange(chunk, chunks, n);
        for (std::size_t i = begin; i < end; ++i) {
            const std::string& path = items[i].path;
            std::string_view text = path;
            if (!text::isAscii(path) && !text::isNfc(path)) {
                text = normalized[chunk].emplace_back(text::nfc(path));
            }
            keys[i] = SortKey {text, 0, static_cast<std::uint32_t>(i), rankOf(items[i])};
        }
    });
    // All paths share the source root: comparisons start after the common
    // prefix.
    setHeads(keys, commonPrefixLength(keys));
    // Paths with one NFC form stand in the order of their bytes, so the
    // order does not depend on the order of the items.
    const auto before = [&items](const SortKey& a, const SortKey& b) {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        if (a.head != b.head) {
            return a.head < b.head;
        }
        if (const int order = a.path.compare(b.path); order != 0) {
            return order < 0;
        }
        return items[a.index].path < items[b.index].path;
    };
    parallelStableSort(keys, before);
    std::vector<std::size_t> order;
    reserveTouched(order, keys.size());
    for (const SortKey& key : keys) {
        order.push_back(key.index);
    }
    return order;
}

std::string PreparationOrder::rootWithSlash(std::string_view sourceRootPath)
{
    std::string root(sourceRootPath);
    if (root.empty() || root.back() != '/') {
        root.push_back('/');
    }
    return root;
}

std::optional<std::string> PreparationOrder::relativePath(std::string_view path, std::string_view root)
{
    if (path.size() > root.size() && path.substr(0, root.size()) == root) {
        return std::string(path.substr(root.size()));
    }
    if ((text::isAscii(path) && text::isAscii(root)) || !text::isValidUtf8(path) || !text::isValidUtf8(root)) {
        return std::nullopt;
    }
    // Character by character, canonically equivalent characters being equal.
    std::vector<std::string> rootCharacters;
    text::forEachCharacter(root, [&](std::string_view character, std::size_t) {
        rootCharacters.push_back(PerItemPasses::characterKey(character));
        return true;
    });
    std::size_t matched = 0;
    std::size_t restOffset = 0;
    bool mismatch = false;
    text::forEachCharacter(path, [&](std::string_view character, std::size_t offset) {
        if (matched == rootCharacters.size()) {
            restOffset = offset;
            return false;
        }
        if (PerItemPasses::characterKey(character) != rootCharacters[matched]) {
            mismatch = true;
            return false;
        }
        ++matched;
        restOffset = offset + character.size();
        return true;
    });
    if (mismatch || matched < rootCharacters.size() || restOffset >= path.size()) {
        return std::nullopt;
    }
    return std::string(path.substr(restOffset));
}

}  // namespace tess
