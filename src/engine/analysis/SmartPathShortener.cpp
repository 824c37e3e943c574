/*
 * Shortens relative paths that are still over the path-length limit after the per-item passes.
 * overlongEntries picks the items still too long, longest first, and shortenItem handles them one
 * at a time. For each item it first puts in the folders already shortened for earlier items, then
 * cuts only the file name or spreads the excess over the components with distributeCuts and
 * shrinkComponent. A cut is kept only if the whole path then fits. componentMappings and
 * prefixMappings are shared across the run, so that shorter paths reuse the folder cuts chosen for
 * longer ones, and rewriteIssues turns the item's pathTooLong issue into pathShortened.
 */
#include "analysis/SmartPathShortener.h"

#include "analysis/NameOperations.h"
#include "analysis/RelativePath.h"
#include "text/Text.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// Logs through m_analyzer, so it can only be used inside SmartPathShortener members.
#define PHASE2_LOG_INFO(message) m_analyzer.emitLog((message), "INFO", __FILE__, __LINE__)

namespace tess {

namespace {

// A component is never cut below the larger of these two floors; for example a 40-byte folder gets
// floor max(8, ceil(12.0)) = 12 and can give 28 bytes, while a 20-byte folder gets floor 8 and can
// give 12.
constexpr std::int64_t kMinimumFloor = 8;
constexpr double kFloorRatio = 0.3;

// Lengths are byte counts held as int64, so differences such as bytes - floor can go negative
// without wrapping.
std::int64_t bytesOf(std::string_view s)
{
    return static_cast<std::int64_t>(s.size());
}

// Rounds up, so floors and proportional shares round toward the larger value.
std::int64_t ceilToInt(double value)
{
    return static_cast<std::int64_t>(std::ceil(value));
}

}  // namespace

SmartPathShortener::SmartPathShortener(const SourceFileAnalyzer& analyzer)
    : m_analyzer(analyzer)
{
}

// For a file name only the base before the extension counts toward the ratio, and the extension is
// added whole, so it is never treated as shrinkable; a 30-byte base with a 4-byte extension gives
// max(8, 9) + 4 = 13.
std::int64_t SmartPathShortener::floorBytes(std::string_view component, bool isFileName)
{
    if (!isFileName) {
        return std::max(kMinimumFloor, ceilToInt(kFloorRatio * static_cast<double>(component.size())));
    }
    const auto [base, extension] = NameOperations::splitExtension(component);
    return std::max(kMinimumFloor, ceilToInt(kFloorRatio * static_cast<double>(base.size()))) + bytesOf(extension);
}

std::vector<std::int64_t> SmartPathShortener::distributeCuts(const std::vector<ComponentInfo>& components,
    std::int64_t excess)
{
    // Cuts start at zero, so an empty list, no shrinkable room or a non-positive excess returns
    // all zeros.
    std::vector<std::int64_t> cuts(components.size(), 0);
    std::int64_t total = 0;
    for (const ComponentInfo& info : components) {
        total += info.shrinkableBytes;
    }
    if (total <= 0 || excess <= 0) {
        return cuts;
    }
    // Visits the components from the largest shrinkable amount down; stable_sort keeps ties in
    // list order, so the result is deterministic.
    std::vector<std::size_t> order(components.size());
    std::iota(order.begin(), order.end(), std::size_t {0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return components[a].shrinkableBytes > components[b].shrinkableBytes;
    });
    std::int64_t remaining = excess;
    // Each share is computed in double precision in this order of operations;
    // 14 / 50 * 25 evaluates just above 7 and gives 8.
    for (const std::size_t j : order) {
        // Every cut is capped by the component's room and by what is still owed, so the cuts never
        // add up to more than the excess. With rooms 3 and 3 and excess 5, the first gets min(3,
        // ceil(2.5), 5) = 3 and the second gets min(3, 3, 2) = 2.
        const std::int64_t shrinkable = components[j].shrinkableBytes;
        const double proportion = static_cast<double>(shrinkable) / static_cast<double>(total);
        const std::int64_t share = ceilToInt(proportion * static_cast<double>(excess));
        const std::int64_t cut = std::min({shrinkable, share, remaining});
        cuts[j] = cut;
        remaining -= cut;
    }
    // A second pass, largest first, takes whatever the capped first pass left from the remaining
    // room. After it, the cuts add up to min(excess, total room).
    for (const std::size_t j : order) {
        if (remaining < 1) {
            break;
        }
        const std::int64_t room = components[j].shrinkableBytes - cuts[j];
        if (room >= 1) {
            const std::int64_t extra = std::min(room, remaining);
            cuts[j] += extra;
            remaining -= extra;
        }
    }
    return cuts;
}

// The result can end up shorter than target, because trailing strip characters are dropped and
// separator runs may be collapsed afterwards.
std::string SmartPathShortener::shrinkComponent(std::string_view component, std::int64_t target, bool isFileName) const
{
    std::string shortened;
    if (!isFileName) {
        shortened = m_analyzer.passes().dropTrailingStripCharacters(NameOperations::truncateToUtf8Bytes(component, target));
        if (shortened.empty()) {
            shortened = m_analyzer.passes().emptyStandIn();
        }
    } else {
        const auto [base, extension] = NameOperations::splitExtension(component);
        const auto [stem, suffix] = NameOperations::splitVersionSuffix(base);
        // The stem gets whatever is left after the extension and the version suffix; for example
        // target 10 with a 4-byte extension and a 3-byte suffix leaves 3 bytes.
        const std::int64_t budget = target - bytesOf(extension) - bytesOf(suffix);
        if (budget < 1) {
            // The name is returned unchanged here, so the path stays too long and the caller's
            // length check rejects the cut.
            return std::string(component);
        }
        const std::string cut = NameOperations::truncateToUtf8Bytes(stem, budget);
        if (cut.empty()) {
            return std::string(component);
        }
        shortened = m_analyzer.passes().dropTrailingStripCharacters(cut);
        if (shortened.empty()) {
            shortened = m_analyzer.passes().emptyStandIn();
        }
        shortened.append(suffix);
        shortened.append(extension);
    }
    if (m_analyzer.passes().cleanRepeatedSeparators()) {
        return m_analyzer.passes().collapseSeparatorRuns(shortened);
    }
    return shortened;
}

void SmartPathShortener::rewriteIssues(Phase2IntermediateItem& item, std::int64_t newLength) const
{
    using Issue = FileTransformationIssue;
    // Default original length is the phase-1 path measured with the destination root; a
    // pathTooLong issue overrides it below, and the last such issue wins.
    SourceFileAnalyzer::Issues& issues = item.item->transformations;
    // The length the path had: the one its `pathTooLong` issue reported (the
    // per-item passes' path, or the path a collision number made too long).
    std::int64_t originalLength = m_analyzer.passes().destinationRootByteCount() + bytesOf(item.item->transformedPath);
    for (const Issue& issue : issues) {
        if (const auto* tooLong = issue.getIf<Issue::PathTooLong>()) {
            originalLength = tooLong->currentLength;
        }
    }
    // Every pathTooLong issue is removed, because the path now fits.
    issues.erase(std::remove_if(issues.begin(), issues.end(), [](const Issue& issue) { return issue.is<Issue::PathTooLong>(); }),
        issues.end());
    for (Issue& issue : issues) {
        if (const auto* earlier = issue.getIf<Issue::PathShortened>()) {
            // Only the first existing pathShortened is updated, and it keeps its original length,
            // so the report still starts from the earliest length.
            issue = Issue::PathShortened {earlier->originalLength, newLength};
            return;
        }
    }
    issues.emplace_back(Issue::PathShortened {originalLength, newLength});
}

void SmartPathShortener::reportFitting(Phase2IntermediateItem& item, std::int64_t newLength) const
{
    using Issue = FileTransformationIssue;
    // The first pathTooLong or pathShortened issue in the list decides what happens; an item that
    // has neither is left unchanged.
    for (Issue& issue : item.item->transformations) {
        if (issue.is<Issue::PathTooLong>()) {
            rewriteIssues(item, newLength);
            return;
        }
        if (const auto* earlier = issue.getIf<Issue::PathShortened>()) {
            issue = Issue::PathShortened {earlier->originalLength, newLength};
            return;
        }
    }
}

std::vector<SmartPathShortener::OverlongEntry> SmartPathShortener::overlongEntries(const Phase2Items& items,
    const std::vector<std::size_t>& overlongIndices) const
{
    const std::int64_t rootBytes = m_analyzer.passes().destinationRootByteCount();
    const std::int64_t limit = m_analyzer.passes().effectiveMaxPathLength();
    std::vector<OverlongEntry> entries;
    for (const std::size_t index : overlongIndices) {
        // Indices past the end are skipped, and each length is measured again from currentPath, so
        // items that already fit drop out.
        if (index >= items.size()) {
            continue;
        }
        const std::int64_t length = rootBytes + bytesOf(items[index].currentPath);
        if (length > limit) {
            entries.push_back(OverlongEntry {index, length});
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
        [](const OverlongEntry& a, const OverlongEntry& b) { return a.pathLength > b.pathLength; });
    return entries;
}

PrefixMappings SmartPathShortener::smartShortenPaths(Phase2Items& items, const std::vector<std::size_t>& overlongIndices) const
{
    // componentMappings lives only for this call; only the prefix mappings are returned. Items are
    // processed longest first, so their folder cuts are the ones later items reuse.
    const std::vector<OverlongEntry> entries = overlongEntries(items, overlongIndices);
    PrefixMappings prefixMappings;
    if (entries.empty()) {
        return prefixMappings;
    }
    PHASE2_LOG_INFO("Smart path shortening: " + std::to_string(entries.size()) + " overlong paths to process");

    PrefixMappings componentMappings;
    for (const OverlongEntry& entry : entries) {
        shortenItem(items[entry.index], componentMappings, prefixMappings);
    }
    PHASE2_LOG_INFO("Smart path shortening: " + std::to_string(prefixMappings.size()) + " unique prefix mappings generated");
    return prefixMappings;
}

void SmartPathShortener::shortenItem(Phase2IntermediateItem& item, PrefixMappings& componentMappings,
    PrefixMappings& prefixMappings) const
{
    const std::int64_t rootBytes = m_analyzer.passes().destinationRootByteCount();
    const std::int64_t limit = m_analyzer.passes().effectiveMaxPathLength();
    const bool isDirectory = item.item->originalFile.isDirectory;
    std::vector<std::string> components = RelativePath::split(item.currentPath);
    std::vector<std::string> prefixes;
    prefixes.reserve(components.size());
    // Builds the cumulative prefixes, for example "a", "a/b", "a/b/c.txt"; they are built from the
    // unshortened components and serve as the mapping keys.
    for (std::size_t k = 0; k < components.size(); ++k) {
        prefixes.push_back(k == 0 ? components[0] : prefixes[k - 1] + "/" + components[k]);
    }

    // Reuse happens before measuring, since folders shortened for earlier items may already bring
    // this path under the limit.
    const std::vector<ComponentInfo> infos = reuseShortenedFolders(item, components, prefixes, componentMappings);
    const std::int64_t length = rootBytes + bytesOf(item.currentPath);
    if (length <= limit) {
        // Issues are rewritten only when reuse actually changed the path compared with the phase-1
        // path.
        if (!text::canonicallyEqual(item.currentPath, item.item->transformedPath)) {
            rewriteIssues(item, length);
        }
        return;
    }
    const std::int64_t excess = length - limit;
    // No component has room above its floor, so the item stays too long.
    if (infos.empty()) {
        return;
    }
    // A file first tries to take the whole excess from its own name; infos.back() is the file name
    // only if the name has room to give.
    if (!isDirectory && cutFileNameOnly(item, components, infos.back(), excess)) {
        return;
    }
    std::int64_t total = 0;
    for (const ComponentInfo& info : infos) {
        total += info.shrinkableBytes;
    }
    // Even cutting every component to its floor would not fit, so the item is left as it was.
    if (total < excess) {
        return;
    }
    // The cuts are made on a copy and kept only when the path then fits: a
    // path that cannot fit keeps its components (no partial cut).
    const std::vector<std::int64_t> cuts = distributeCuts(infos, excess);
    std::vector<std::string> cut = components;
    for (std::size_t j = 0; j < infos.size(); ++j) {
        if (cuts[j] >= 1) {
            const ComponentInfo& info = infos[j];
            // Each component is cut to originalBytes minus its cut; only a file's last component
            // is treated as a file name.
            cut[info.componentIndex] = shrinkComponent(components[info.componentIndex], info.originalBytes - cuts[j],
                info.isLastComponent && !isDirectory);
        }
    }
    std::string newPath = RelativePath::join(cut);
    const std::int64_t newLength = rootBytes + bytesOf(newPath);
    if (newLength > limit) {
        return;
    }
    for (std::size_t j = 0; j < infos.size(); ++j) {
        if (cuts[j] < 1) {
            continue;
        }
        const std::size_t k = infos[j].componentIndex;
        // shortenedComponents maps each new name back to its old one; folder cuts are also keyed
        // by their unshortened prefix. For a cut at index 1 of a/bb/c.txt, prefixMappings gains
        // "a/bb" mapped to the first two cut components joined.
        item.item->shortenedComponents[cut[k]] = components[k];
        if (!(infos[j].isLastComponent && !isDirectory)) {
            componentMappings[prefixes[k]] = cut[k];
            prefixMappings[prefixes[k]] = RelativePath::joinFirst(cut, k + 1);
        }
    }
    item.currentPath = std::move(newPath);
    rewriteIssues(item, newLength);
}

std::vector<SmartPathShortener::ComponentInfo> SmartPathShortener::reuseShortenedFolders(Phase2IntermediateItem& item,
    std::vector<std::string>& components, const std::vector<std::string>& prefixes, const PrefixMappings& componentMappings) const
{
    const bool isDirectory = item.item->originalFile.isDirectory;
    // A component is a folder if it is not the last one, or if the item is a directory.
    const std::size_t last = components.size() - 1;
    std::vector<ComponentInfo> infos;
    bool reused = false;
    for (std::size_t k = 0; k < components.size(); ++k) {
        const bool isFolderComponent = k != last || isDirectory;
        if (isFolderComponent) {
            const auto mapped = componentMappings.find(prefixes[k]);
            if (mapped != componentMappings.end()) {
                // A reused folder takes its earlier shortened form and is not offered for further
                // cutting, so every item inside it lands in the same folder.
                item.item->shortenedComponents[mapped->second] = components[k];
                components[k] = mapped->second;
                reused = true;
                continue;
            }
        }
        const std::int64_t bytes = bytesOf(components[k]);
        const std::int64_t floor = floorBytes(components[k], !isFolderComponent);
        const std::int64_t shrinkable = bytes - floor;
        // Only components that can give at least one byte are listed; isLastComponent marks the
        // final component even for a directory.
        if (shrinkable >= 1) {
            infos.push_back(ComponentInfo {k, bytes, floor, shrinkable, k == last});
        }
    }
    if (reused) {
        // The path is rebuilt only when a mapping was actually applied.
        item.currentPath = RelativePath::join(components);
    }
    return infos;
}

bool SmartPathShortener::cutFileNameOnly(Phase2IntermediateItem& item, std::vector<std::string>& components,
    const ComponentInfo& nameInfo, std::int64_t excess) const
{
    // The name is used only if it is the file name and can give the whole excess alone; for
    // example a 60-byte name with floor 20 and excess 15 is cut to 45.
    if (!nameInfo.isLastComponent || nameInfo.shrinkableBytes < excess) {
        return false;
    }
    const std::string oldName = components[nameInfo.componentIndex];
    std::string newName = shrinkComponent(oldName, nameInfo.originalBytes - excess, true);
    components[nameInfo.componentIndex] = newName;
    std::string newPath = RelativePath::join(components);
    const std::int64_t newLength = m_analyzer.passes().destinationRootByteCount() + bytesOf(newPath);
    if (newLength > m_analyzer.passes().effectiveMaxPathLength()) {
        // The old name is restored so the caller can spread the cut over all components, starting
        // from the same list.
        components[nameInfo.componentIndex] = oldName;
        return false;
    }
    item.item->shortenedComponents[std::move(newName)] = oldName;
    item.currentPath = std::move(newPath);
    rewriteIssues(item, newLength);
    return true;
}

}  // namespace tess
