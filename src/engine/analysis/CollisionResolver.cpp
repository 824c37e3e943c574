#include "analysis/CollisionResolver.h"

#include "analysis/NameOperations.h"
#include "analysis/RelativePath.h"
#include "core/Concurrency.h"
#include "core/TouchedList.h"
#include "rules/RuleTypes.h"
#include "text/Text.h"

#include <algorithm>
#include <unordered_set>

namespace tess {

namespace {

constexpr std::size_t kReservedGroupCount = 128;
// No container, no group.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr std::size_t kItemsPerChunk = 500;
// Numbers tried past the claims of a folder before a numbered name is given
// up as unresolvable.
constexpr std::size_t kExtraTries = 16;

std::int64_t bytesOf(std::string_view s)
{
    return static_cast<std::int64_t>(s.size());
}

template <class T>
bool hasIssue(const SourceFileAnalyzer::Issues& issues)
{
    return std::any_of(issues.begin(), issues.end(), [](const FileTransformationIssue& issue) { return issue.is<T>(); });
}

// The items under the source root by level (component count of the current
// path), levels ascending, each in item order. Side by side: each piece of
// the items counts its members per level, then puts them in its own places
// of each level's list.
std::vector<std::pair<std::size_t, std::vector<std::size_t>>> levelsOf(const Phase2Items& items)
{
    const std::size_t n = items.size();
    constexpr std::size_t kOutside = 0;  // a real level is at least 1
    std::vector<std::size_t> levelOf = touchedList<std::size_t>(n, kOutside);
    const std::size_t chunks = chunkCountFor(n, kItemsPerChunk);
    // Per piece, per level: its members, then where the first goes.
    std::vector<std::vector<std::size_t>> counts(chunks);
    parallelFor(chunks, [&](std::size_t chunk) {
        const auto [begin, end] = chunkRange(chunk, chunks, n);
        std::vector<std::size_t>& count = counts[chunk];
        for (std::size_t i = begin; i < end; ++i) {
            if (!items[i].item->outsideSourceRoot) {
                const std::size_t level = RelativePath::componentCount(items[i].currentPath);
                levelOf[i] = level;
                if (level >= count.size()) {
                    count.resize(level + 1, 0);
                }
                ++count[level];
            }
        }
    });
    std::size_t levelCount = 0;
    for (const std::vector<std::size_t>& count : counts) {
        levelCount = std::max(levelCount, count.size());
    }
    std::vector<std::pair<std::size_t, std::vector<std::size_t>>> levels;
    std::vector<std::size_t> slotOfLevel(levelCount, 0);
    for (std::size_t level = 1; level < levelCount; ++level) {
        std::size_t size = 0;
        for (std::vector<std::size_t>& count : counts) {
            if (level < count.size()) {
                const std::size_t members = count[level];
                count[level] = size;
                size += members;
            }
        }
        if (size != 0) {
            slotOfLevel[level] = levels.size();
            levels.emplace_back(level, touchedList<std::size_t>(size));
        }
    }
    parallelFor(chunks, [&](std::size_t chunk) {
        const auto [begin, end] = chunkRange(chunk, chunks, n);
        std::vector<std::size_t>& next = counts[chunk];
        for (std::size_t i = begin; i < end; ++i) {
            if (levelOf[i] != kOutside) {
                levels[slotOfLevel[levelOf[i]]].second[next[levelOf[i]]++] = i;
            }
        }
    });
    return levels;
}

}  // namespace

CollisionResolver::CollisionResolver(const SourceFileAnalyzer& analyzer, const SourceFileAnalyzer::CancelCheck& isCancelled)
    : m_analyzer(analyzer)
    , m_isCancelled(isCancelled)
{
}

std::string CollisionResolver::pathKey(std::string_view path) const
{
    if (m_analyzer.effectiveCaseSensitive()) {
        return text::isAscii(path) ? std::string(path) : text::nfc(path);
    }
    return text::caselessKey(path);
}

std::string CollisionResolver::uniqueCollisionName(std::string_view path, std::int64_t number, std::int64_t nameLimit,
    std::string_view separator, bool isDirectory)
{
    const std::string_view folderPart = RelativePath::parentPart(path);
    const std::string_view name = RelativePath::lastComponent(path);
    const auto [base, extension] = NameOperations::splitExtension(name);
    std::string suffix(separator);
    suffix += std::to_string(number);
    std::string candidate;
    candidate.reserve(name.size() + suffix.size());
    candidate.append(base).append(suffix).append(extension);
    if (bytesOf(candidate) > nameLimit) {
        const std::int64_t room = nameLimit - bytesOf(suffix) - bytesOf(extension);
        const auto [stem, version] = NameOperations::splitVersionSuffix(base);
        if (room - bytesOf(version) < 1 && room >= 1 && !NameOperations::truncateToUtf8Bytes(base, room).empty()) {
            // No room for the version suffix beside the number: the base is
            // cut as a whole, so that the name still fits.
            candidate = NameOperations::truncateToUtf8Bytes(base, room);
            candidate.append(suffix).append(extension);
        } else if (room - bytesOf(version) >= 1) {
            candidate = NameOperations::truncateToUtf8Bytes(stem, room - bytesOf(version));
            candidate.append(version).append(suffix).append(extension);
        } else if (isDirectory && nameLimit - bytesOf(suffix) >= 1) {
            // A folder is cut without regard to dots: the number goes at the
            // end of what fits.
            candidate = NameOperations::truncateToUtf8Bytes(name, nameLimit - bytesOf(suffix));
            candidate.append(suffix);
        }
        // Without room for even one character, no cut makes the name fit: it
        // stays whole (and is reported), as the passes leave such a name.
    }
    return RelativePath::child(folderPart, candidate);
}

std::string CollisionResolver::uniqueUdfCollisionName(std::string_view path, std::int64_t number, std::int64_t nameLimit,
    bool isDirectory) const
{
    const std::string_view folderPart = RelativePath::parentPart(path);
    const std::string_view name = RelativePath::lastComponent(path);
    const auto [base, extension] = NameOperations::splitExtension(name);
    std::string suffix = m_analyzer.passes().collisionSeparator();
    suffix += std::to_string(number);
    std::string candidate;
    candidate.append(base).append(suffix).append(extension);
    if (m_analyzer.passes().nameLength(candidate) > nameLimit) {
        const auto [stem, version] = NameOperations::splitVersionSuffix(base);
        std::string tail;
        tail.append(version).append(suffix).append(extension);
        candidate = NameOperations::fitUdfNameHead(stem, tail, nameLimit);
        if (candidate.empty()) {
            // No room for the version suffix beside the number: the base is
            // cut as a whole.
            tail = suffix;
            tail.append(extension);
            candidate = NameOperations::fitUdfNameHead(base, tail, nameLimit);
        }
        if (candidate.empty() && isDirectory) {
            // A folder is cut without regard to dots.
            tail = suffix;
            candidate = NameOperations::fitUdfNameHead(name, tail, nameLimit);
        }
        if (candidate.empty()) {
            // No cut makes it fit: it stays whole (and is reported).
            candidate = base;
        }
        candidate.append(tail);
    }
    return RelativePath::child(folderPart, candidate);
}

bool CollisionResolver::isReservedFor(const ClaimState& state, const std::string& key, std::optional<std::size_t> member)
{
    if (!member) {
        return false;
    }
    const auto reserved = state.reservedOldNames.find(key);
    return reserved != state.reservedOldNames.end() && reserved->second == *member;
}

bool CollisionResolver::isFree(const ClaimState& state, const std::string& key, std::optional<std::size_t> member)
{
    return state.claimedPaths.count(key) == 0 || isReservedFor(state, key, member);
}

CollisionResolver::Candidate CollisionResolver::numberedCandidate(const std::string& path, bool isDirectory,
    std::int64_t number, std::int64_t nameLimit, bool& clean, std::unordered_set<std::string>& cleanedKeys) const
{
    const PerItemPasses& passes = m_analyzer.passes();
    Candidate candidate;
    candidate.path = passes.measuresUdfNames() ? uniqueUdfCollisionName(path, number, nameLimit, isDirectory)
                                               : uniqueCollisionName(path, number, nameLimit, passes.collisionSeparator(), isDirectory);
    if (clean) {
        // Only the new name: the folder part is the folder's own, already
        // final path. Numbered names differ in their number, but separator
        // cleaning can eat it (digits listed as separators): once a cleaned
        // name comes round again, the names are taken as numbered, so the
        // search ends.
        std::string cleaned = RelativePath::child(RelativePath::parentPart(candidate.path),
            passes.collapseSeparatorRuns(RelativePath::lastComponent(candidate.path)));
        std::string cleanedKey = pathKey(RelativePath::lastComponent(cleaned));
        if (cleanedKeys.insert(cleanedKey).second) {
            candidate.path = std::move(cleaned);
            candidate.key = std::move(cleanedKey);
            return candidate;
        }
        clean = false;
    }
    candidate.key = pathKey(RelativePath::lastComponent(candidate.path));
    return candidate;
}

std::optional<CollisionResolver::Candidate> CollisionResolver::searchFinal(const std::string& path, bool isDirectory,
    std::int64_t limit, const ClaimState& state, std::optional<std::size_t> member, Search& search) const
{
    // The first numbered name that nobody holds and that a second analysis
    // keeps: within `limit` and not changed again by the name passes (strip
    // sets holding digits, table rows for the digits, a number that makes a
    // reserved name). The item's own old name counts as free, so a numbered
    // item analysed again keeps its number. The search goes a few numbers
    // past the claims of the folder.
    // Numbers that the passes change for every digit (a strip set or a
    // separator set holding the digits, a row for "_") are given up after a
    // run of free names that all fail.
    const PerItemPasses& passes = m_analyzer.passes();
    std::size_t failedInARow = 0;
    for (std::size_t attempt = 0, tries = state.claimedPaths.size() + kExtraTries;
         attempt < tries && failedInARow < kExtraTries; ++attempt) {
        Candidate candidate = numberedCandidate(path, isDirectory, search.number++, limit, search.clean, search.cleanedKeys);
        if (!isFree(state, candidate.key, member)) {
            continue;
        }
        const std::string_view name = RelativePath::lastComponent(candidate.path);
        const bool fits = passes.nameLength(name) <= limit;
        search.anyFits = search.anyFits || fits;
        if (!passes.keepsName(name, isDirectory)) {
            ++failedInARow;
            continue;
        }
        failedInARow = 0;
        if (fits) {
            return candidate;
        }
        if (!search.keptOverLimit) {
            search.keptOverLimit = std::move(candidate);
        }
    }
    return std::nullopt;
}

std::optional<CollisionResolver::Candidate> CollisionResolver::ownNumberedName(const std::string& path, bool isDirectory,
    std::int64_t nameLimit, const ClaimState& state, std::optional<std::size_t> member) const
{
    const auto own = member ? state.ownOldKeys.find(*member) : state.ownOldKeys.end();
    if (own == state.ownOldKeys.end() || !isReservedFor(state, own->second, member)) {
        return std::nullopt;
    }
    // Its number is one of the runs of digits in the old name, numbered
    // with separator cleaning, or without it where cleaning ate the numbers.
    static constexpr std::string_view kDigits = "0123456789";
    const std::string_view oldName = RelativePath::lastComponent(state.claimedPaths.at(own->second));
    for (std::size_t start = oldName.find_first_of(kDigits); start != std::string_view::npos;) {
        const std::size_t end = std::min(oldName.find_first_not_of(kDigits, start), oldName.size());
        const std::int64_t number = end - start <= 9 ? std::stoll(std::string(oldName.substr(start, end - start))) : 0;
        for (const bool cleaning : {m_analyzer.passes().cleanRepeatedSeparators(), false}) {
            bool clean = cleaning;
            std::unordered_set<std::string> cleanedKeys;
            Candidate candidate = numberedCandidate(path, isDirectory, number, nameLimit, clean, cleanedKeys);
            if (number > 0 && candidate.key == own->second) {
                return candidate;
            }
        }
        start = end < oldName.size() ? oldName.find_first_of(kDigits, end) : std::string_view::npos;
    }
    return std::nullopt;
}

CollisionResolver::Candidate CollisionResolver::unresolvedName(const std::string& path, const std::string& key,
    bool isDirectory, std::int64_t nameLimit, ClaimState& state, std::optional<std::size_t> member, Search& search) const
{
    // One kept as it is over the limit; else the item's own old name where
    // that is a numbered form of its name (so that "x_2" stays where the
    // strip sets eat every number); else the first free numbered name.
    if (search.keptOverLimit) {
        return std::move(*search.keptOverLimit);
    }
    if (std::optional<Candidate> own = ownNumberedName(path, isDirectory, nameLimit, state, member)) {
        return std::move(*own);
    }
    // Numbers below the first free one found before stay taken: claims only
    // grow.
    bool clean = m_analyzer.passes().cleanRepeatedSeparators();
    std::unordered_set<std::string> cleanedKeys;
    std::int64_t& number = state.firstFreeNumbers.try_emplace(key, 1).first->second;
    for (;; ++number) {
        Candidate candidate = numberedCandidate(path, isDirectory, number, nameLimit, clean, cleanedKeys);
        if (isFree(state, candidate.key, member)) {
            search.number = std::max(search.number, ++number);
            return candidate;
        }
    }
}

std::optional<std::string> CollisionResolver::claimUniquePath(const std::string& path, bool isDirectory,
    ClaimState& state, SourceFileAnalyzer::Issues& issues, std::optional<std::size_t> member, std::int64_t nameRoom) const
{
    std::string key = pathKey(RelativePath::lastComponent(path));
    const auto held = state.claimedPaths.find(key);
    // The item's own old name, reserved for it, never makes it collide with
    // itself (a name that is not UTF-8 reads the same as its proposed name).
    if (held == state.claimedPaths.end() || isReservedFor(state, key, member)) {
        state.reservedOldNames.erase(key);
        state.claimedPaths[std::move(key)] = path;
        return std::nullopt;
    }
    const PerItemPasses& passes = m_analyzer.passes();
    const std::string claimant(held->second);
    const std::int64_t nameLimit = isDirectory ? passes.effectiveFolderNameLength() : passes.effectiveFileNameLength();
    const auto counter = state.collisionCounters.find(key);
    const std::int64_t firstNumber = counter == state.collisionCounters.end() ? 1 : counter->second;
    std::optional<Candidate> chosen;
    std::int64_t next = firstNumber;
    if (nameRoom < nameLimit) {
        // Where a longer name would take a shortened path back past the
        // path limit, the number takes the place of the name's last bytes.
        Search tight;
        tight.number = firstNumber;
        tight.clean = passes.cleanRepeatedSeparators();
        chosen = searchFinal(path, isDirectory, std::max<std::int64_t>(nameRoom, 1), state, member, tight);
        next = tight.number;
    }
    Search search;
    search.number = firstNumber;
    search.clean = passes.cleanRepeatedSeparators();
    if (!chosen) {
        chosen = searchFinal(path, isDirectory, nameLimit, state, member, search);
        next = search.number;
    }
    issues.emplace_back(FileTransformationIssue::Collision {claimant});
    if (!chosen) {
        // No number gives a final name that fits: the item is reported, and
        // takes a name a second analysis gives it again.
        const std::string_view name = RelativePath::lastComponent(path);
        std::string reason = "No numbered name for '" + std::string(name) + "' ";
        reason += search.anyFits ? std::string("is kept by the strip, separator and translation settings")
                                 : "fits the " + std::to_string(nameLimit) + " B limit";
        m_analyzer.emitLog("Analyzer: unresolvable '" + std::string(name) + "' — " + reason, "INFO", __FILE__, __LINE__);
        issues.emplace_back(FileTransformationIssue::FilenameUnresolvable {std::move(reason)});
        chosen = unresolvedName(path, key, isDirectory, nameLimit, state, member, search);
        next = search.number;
    }
    state.collisionCounters[key] = next;
    state.reservedOldNames.erase(chosen->key);
    state.claimedPaths[std::move(chosen->key)] = path;
    return std::move(chosen->path);
}

void CollisionResolver::finish(std::size_t index, const std::optional<std::string>& numbered, Phase2Items& items,
    std::vector<unsigned char>& filled) const
{
    Phase2IntermediateItem& item = items[index];
    const std::string& finalPath = numbered ? *numbered : item.currentPath;
    SourceFileAnalyzer::Issues& issues = item.item->transformations;
    const bool isDirectory = item.item->originalFile.isDirectory;
    // A name or path that numbering or a carried folder path took past its
    // limit is reported, not proposed silently. Too-deep folders are reported
    // through the too-deep set instead.
    if (!item.item->tooDeepOriginalPath) {
        const std::int64_t nameBytes = m_analyzer.passes().nameLength(RelativePath::lastComponent(finalPath));
        if (isDirectory) {
            const std::int64_t limit = m_analyzer.passes().effectiveFolderNameLength();
            if (nameBytes > limit && !hasIssue<FileTransformationIssue::FolderNameTooLong>(issues)) {
                issues.emplace_back(FileTransformationIssue::FolderNameTooLong {nameBytes, limit});
            }
        } else {
            const std::int64_t limit = m_analyzer.passes().effectiveFileNameLength();
            if (nameBytes > limit && !hasIssue<FileTransformationIssue::FilenameTooLong>(issues)) {
                issues.emplace_back(FileTransformationIssue::FilenameTooLong {nameBytes, limit});
            }
        }
        const std::int64_t pathLimit = m_analyzer.passes().effectiveMaxPathLength();
        if (pathLimit != kNoLimit) {
            const std::int64_t total = m_analyzer.passes().destinationRootByteCount() + bytesOf(finalPath);
            if (total > pathLimit && !hasIssue<FileTransformationIssue::PathTooLong>(issues)) {
                issues.emplace_back(FileTransformationIssue::PathTooLong {total, pathLimit});
            }
        }
    }
    filled[index] = finalPath != item.item->originalRelativePath() ? kResolved | kRenamed : kResolved;
}

CollisionResolver::PathRoom CollisionResolver::measurePathRoom(const Phase2Items& items, const Containers& containers) const
{
    PathRoom room;
    if (!m_analyzer.smartPathShortening() || m_analyzer.passes().effectiveMaxPathLength() == kNoLimit) {
        return room;
    }
    const std::size_t n = items.size();
    room.lengthBefore.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        room.lengthBefore[i] = items[i].currentPath.size();
    }
    room.longestBelow = room.lengthBefore;
    // A container stands before everything in it (items go shallowest first).
    for (std::size_t i = n; i-- > 0;) {
        const std::optional<std::size_t> container = i < containers.size() ? containers[i] : std::nullopt;
        if (container && *container < i) {
            room.longestBelow[*container] = std::max(room.longestBelow[*container], room.longestBelow[i]);
        }
    }
    return room;
}

std::int64_t CollisionResolver::nameRoom(const PathRoom& room, const Phase2Items& items, std::size_t index) const
{
    if (room.lengthBefore.empty()) {
        return std::numeric_limits<std::int64_t>::max();
    }
    const std::string& path = items[index].currentPath;
    // What the folders above added by their own numbers reaches every path
    // below this item too.
    const auto grown = static_cast<std::int64_t>(path.size()) - static_cast<std::int64_t>(room.lengthBefore[index]);
    const std::int64_t longest = static_cast<std::int64_t>(room.longestBelow[index]) + grown;
    const std::int64_t spare = m_analyzer.passes().effectiveMaxPathLength() - m_analyzer.passes().destinationRootByteCount() - longest;
    return bytesOf(RelativePath::lastComponent(path)) + std::max<std::int64_t>(0, spare);
}

bool CollisionResolver::resolveGroup(const Group& group, Phase2Items& items, std::vector<unsigned char>& filled,
    const PathRoom& room) const
{
    if (m_isCancelled && m_isCancelled()) {
        return false;
    }
    // Unchanged members first: those that keep their exact bytes, then those
    // whose name changes only its normalisation form. An item that keeps its
    // bytes is thus never numbered for an equivalent twin beside it, which
    // would otherwise be moved onto the very name it holds on disk.
    std::vector<std::size_t> unchanged;
    std::vector<std::size_t> renormalised;
    std::vector<std::size_t> changed;
    std::vector<std::size_t> tooDeep;
    for (const std::size_t index : group.members) {
        std::string& current = items[index].currentPath;
        const std::string_view original = items[index].item->originalRelativePath();
        if (items[index].item->tooDeepOriginalPath) {
            // A folder found too deep is never renamed: flattening empties it
            // and the clean-up removes it. It keeps its own name, wherever
            // its folder's rename takes it, which is where the clean-up looks.
            current = RelativePath::child(RelativePath::parentPart(current), RelativePath::lastComponent(original));
            tooDeep.push_back(index);
        } else if (current == original) {
            unchanged.push_back(index);
        } else {
            (RelativePath::equivalent(current, original) ? renormalised : changed).push_back(index);
        }
    }
    unchanged.insert(unchanged.end(), renormalised.begin(), renormalised.end());
    ClaimState state;
    state.claimedPaths.reserve(2 * group.members.size());
    // The numbered paths of members, which become their working paths once
    // the claims (which refer to the working paths) are done.
    std::vector<std::pair<std::size_t, std::string>> numberedPaths;
    const auto claim = [&](std::size_t index) {
        Phase2IntermediateItem& item = items[index];
        std::optional<std::string> numbered = claimUniquePath(item.currentPath, item.item->originalFile.isDirectory, state,
            item.item->transformations, index, nameRoom(room, items, index));
        finish(index, numbered, items, filled);
        if (numbered) {
            numberedPaths.emplace_back(index, std::move(*numbered));
        }
    };
    // Unchanged names are claimed first, so an item that keeps its name is
    // never numbered because of the old name of a sibling being renamed.
    for (const std::size_t index : unchanged) {
        claim(index);
    }
    // A too-deep folder holds its name on disk until the clean-up: nothing
    // is renamed onto it, and it is never numbered itself.
    for (const std::size_t index : tooDeep) {
        state.claimedPaths.try_emplace(pathKey(RelativePath::lastComponent(items[index].currentPath)), items[index].currentPath);
        finish(index, std::nullopt, items, filled);
    }
    // No member is renamed onto a name another member holds before the
    // renames. An old name in another folder cannot meet any path here.
    for (const std::size_t index : changed) {
        const std::string_view original = items[index].item->originalRelativePath();
        const std::string_view originalFolder = RelativePath::parentPart(original);
        if (originalFolder != RelativePath::parentPart(items[index].currentPath) && pathKey(originalFolder) != group.folderKey) {
            continue;
        }
        std::string key = pathKey(RelativePath::lastComponent(original));
        if (state.claimedPaths.try_emplace(key, original).second) {
            state.ownOldKeys.emplace(index, key);
            state.reservedOldNames.emplace(std::move(key), index);
        }
    }
    for (const std::size_t index : changed) {
        claim(index);
    }
    // The claims are done: each working path becomes the final path, which
    // later levels read.
    for (auto& [index, path] : numberedPaths) {
        items[index].currentPath = std::move(path);
    }
    for (const std::size_t index : group.members) {
        items[index].preShorteningPath.reset();
    }
    return true;
}

void CollisionResolver::carryContainerPath(Phase2IntermediateItem& item, const std::string& folder,
    std::string_view containerOriginal, std::size_t level) const
{
    // Only a folder one level up can hold the item; anything else would move
    // it to another level.
    if (level < 2 || RelativePath::componentCount(folder) != level - 1) {
        return;
    }
    const std::string_view parent = RelativePath::parentPart(item.currentPath);
    if (parent == folder) {
        return;
    }
    // An item still under its folder's old spelling, where the folder changes
    // nothing but its normalisation form, stays put and moves with it. Any
    // other spelling is another folder on a file system that tells the forms
    // apart (such as the folder's equivalent twin, whose rename the item
    // followed): the item takes its own folder's exact path.
    if (parent == containerOriginal && RelativePath::equivalent(folder, parent)) {
        return;
    }
    item.currentPath = RelativePath::child(folder, RelativePath::lastComponent(item.currentPath));
}

CollisionResolver::LevelPlacement CollisionResolver::placeLevel(std::size_t level, const std::vector<std::size_t>& members,
    Phase2Items& items, const Containers& containers, const std::vector<unsigned char>& filled) const
{
    const std::size_t m = members.size();
    LevelPlacement placement {touchedList<std::size_t>(m, kNone), {}};
    const std::size_t chunks = chunkCountFor(m, kItemsPerChunk);
    std::vector<std::vector<std::pair<std::size_t, std::string>>> keysOfChunk(chunks);
    parallelFor(chunks, [&](std::size_t chunk) {
        const auto [begin, end] = chunkRange(chunk, chunks, m);
        for (std::size_t j = begin; j < end; ++j) {
            const std::size_t index = members[j];
            Phase2IntermediateItem& item = items[index];
            const std::optional<std::size_t> container = index < containers.size() ? containers[index] : std::nullopt;
            const bool containerDone = container && *container < items.size() && filled[*container];
            if (containerDone) {
                carryContainerPath(item, items[*container].currentPath, items[*container].item->originalRelativePath(), level);
            }
            const std::string_view folder = RelativePath::parentPart(item.currentPath);
            if (containerDone && folder == items[*container].currentPath) {
                placement.viaContainer[j] = *container;
            } else {
                keysOfChunk[chunk].emplace_back(j, pathKey(folder));
            }
        }
    });
    for (std::vector<std::pair<std::size_t, std::string>>& keys : keysOfChunk) {
        placement.folderKeys.insert(placement.folderKeys.end(), std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
    }
    return placement;
}

std::vector<CollisionResolver::Group> CollisionResolver::groupLevel(std::size_t level, const std::vector<std::size_t>& members,
    LevelPlacement& placement, const Phase2Items& items, std::vector<std::pair<std::size_t, std::size_t>>& containerGroup) const
{
    const std::size_t m = members.size();
    const std::vector<std::size_t>& viaContainer = placement.viaContainer;
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> groupOfKey;
    groupOfKey.reserve(kReservedGroupCount);
    const auto groupFor = [&](std::string key) {
        const auto [found, added] = groupOfKey.try_emplace(std::move(key), groups.size());
        if (added) {
            groups.push_back(Group {found->first, {}});
        }
        return found->second;
    };
    // Members of one container mostly follow each other: a member with the
    // container of the one before it joins that one's group.
    const auto continuesRun = [&](std::size_t j) { return j > 0 && viaContainer[j] != kNone && viaContainer[j] == viaContainer[j - 1]; };
    // The keys of the containers first seen at this level, side by side.
    std::vector<std::size_t> newContainers;
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t container = viaContainer[j];
        if (container != kNone && !continuesRun(j) && containerGroup[container].first != level) {
            containerGroup[container] = {level, newContainers.size()};
            newContainers.push_back(container);
        }
    }
    std::vector<std::string> containerKeys(newContainers.size());
    inChunks(newContainers.size(), kItemsPerChunk, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) {
            containerKeys[c] = pathKey(items[newContainers[c]].currentPath);
        }
    });
    // Each container's group is taken where it is first seen, as are the
    // other folders' groups: groups stand in the order of their first
    // member.
    std::vector<std::size_t> groupOf = touchedList<std::size_t>(m);
    std::vector<std::size_t> groupOfContainer(newContainers.size(), kNone);
    std::size_t nextKey = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const std::size_t container = viaContainer[j];
        if (continuesRun(j)) {
            groupOf[j] = groupOf[j - 1];
        } else if (container != kNone) {
            std::size_t& group = groupOfContainer[containerGroup[container].second];
            if (group == kNone) {
                group = groupFor(std::move(containerKeys[containerGroup[container].second]));
            }
            groupOf[j] = group;
        } else {
            groupOf[j] = groupFor(std::move(placement.folderKeys[nextKey++].second));
        }
    }
    std::vector<std::size_t> groupSizes(groups.size(), 0);
    for (const std::size_t group : groupOf) {
        ++groupSizes[group];
    }
    for (std::size_t group = 0; group < groups.size(); ++group) {
        groups[group].members.reserve(groupSizes[group]);
    }
    for (std::size_t j = 0; j < m; ++j) {
        groups[groupOf[j]].members.push_back(members[j]);
    }
    return groups;
}

CollisionResolver::Outcome CollisionResolver::resolve(Phase2Items& items, const Containers& containers,
    std::vector<unsigned char>& filled) const
{
    Outcome outcome;
    const std::vector<std::pair<std::size_t, std::vector<std::size_t>>> levels = levelsOf(items);
    const PathRoom room = measurePathRoom(items, containers);
    std::atomic<bool> cancelled {false};
    // Per container: the last level its items were grouped at, and its place
    // among that level's containers.
    std::vector<std::pair<std::size_t, std::size_t>> containerGroup = touchedList(items.size(), std::pair<std::size_t, std::size_t> {kNone, 0});
    for (const auto& [level, members] : levels) {
        // First, side by side: every item takes its folder's final path, and
        // an item that does not sit right in its container's path gets its
        // folder's key. Then the groups, in item order.
        LevelPlacement placement = placeLevel(level, members, items, containers, filled);
        std::vector<Group> groups = groupLevel(level, members, placement, items, containerGroup);
        outcome.groupCount += groups.size();
        parallelFor(groups.size(), [&](std::size_t group) {
            if (!resolveGroup(groups[group], items, filled, room)) {
                cancelled.store(true, std::memory_order_relaxed);
            }
        });
        if (cancelled.load()) {
            outcome.cancelled = true;
            return outcome;
        }
    }
    return outcome;
}

}  // namespace tess
