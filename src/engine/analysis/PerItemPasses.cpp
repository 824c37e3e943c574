/*
 * Implements the per-item name passes: encoding, translation table, stripping, separator
 * collapsing, then fitting the name and prefixing reserved names. run() repeats a round of these
 * passes for as long as needsAnotherRound() judges that what one round wrote may meet a pass
 * again, and only then checks depth and path length. Each pass rewrites the path in place and
 * returns whether it changed. Run again on the same item, a pass folds its change into the issue
 * it added earlier instead of adding a second one. addIssue() keeps the issue list ordered by
 * kind, and keepVisible() and emptyStandIn() keep a cleaned name visible and non-empty.
 */
#include "analysis/PerItemPasses.h"

#include "analysis/NameOperations.h"
#include "analysis/RelativePath.h"
#include "rules/RuleTypes.h"
#include "rules/TranslationTable.h"
#include "text/CharacterWalk.h"
#include <algorithm>
#include <utility>

namespace tess {

namespace {

// Guard on the strip-and-collapse rounds in runNamePasses(); each round that continues has
// shortened the path.
constexpr int kMaxEdgeRounds = 16;
// Rounds of all name passes; a proposal settles in two (one that writes,
// one that finds nothing more to do) but for contrived settings.
constexpr int kMaxNameRounds = 6;

// Linear scan; canonical comparison makes a composed and a decomposed form of one text count as
// the same member when lists are merged across rounds.
bool containsCanonically(const std::vector<std::string>& list, std::string_view value)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& member) { return text::canonicallyEqual(member, value); });
}

}  // namespace

// A single ASCII byte is already its own canonical form, so it skips normalization; anything else
// is keyed by NFC, so composed and decomposed spellings share one key.
std::string PerItemPasses::characterKey(std::string_view character)
{
    if (character.size() == 1 && text::isAsciiByte(character[0])) {
        return std::string(character);
    }
    return text::nfc(character);
}

// --- All passes -----------------------------------------------------------------

unsigned PerItemPasses::runNamePasses(std::string& path, bool isDirectory, Issues& issues, TransliterationCaches& caches,
    bool quiet) const
{
    // Fixed order: encoding first, so that later passes see the target encoding; fitting last, so
    // the cut and the prefix apply to the cleaned name. Each bit records which pass changed
    // something, for needsAnotherRound().
    unsigned changed = applyEncoding(path, issues, caches) ? kEncoded : 0;
    changed |= applyTranslationTable(path, issues) ? kTranslated : 0;
    changed |= stripCharacters(path, issues) ? kStripped : 0;
    if (m_cleanRepeatedSeparators) {
        // A collapsed run can leave a strip character at an edge ("0-._"
        // becomes "0."): strip and collapse again until neither changes
        // anything. Each round shortens the path; the bound is only a guard.
        for (int round = 0; round < kMaxEdgeRounds && collapseRepeatedSeparators(path, issues); ++round) {
            changed |= kCollapsed;
            // When stripping finds nothing after a collapse, another collapse would find no new
            // run either, so the loop ends.
            if (!stripCharacters(path, issues)) {
                break;
            }
        }
    }
    // quiet is passed through so that keepsName() can test a name without logging.
    return changed | (fitNameAndPrefixReserved(path, isDirectory, issues, quiet) ? kFitted : 0);
}

bool PerItemPasses::needsAnotherRound(unsigned changed, std::string_view path) const
{
    // A cut or a prefix may meet any pass; the table's settled replacements
    // only the encoding; a collapsed run only a table entry of several
    // characters. Stripping takes ends away, which no pass acts on anew.
    if ((changed & kFitted) != 0) {
        return true;
    }
    if ((changed & kTranslated) != 0 && !encodingKeeps(path)) {
        return true;
    }
    return (changed & kCollapsed) != 0 && !m_effectiveTranslationTable.sortedMultiCharEntries().empty();
}

// Mirrors the early "unchanged" tests in encodeValidPath() for each target encoding; the final
// return covers an enum value outside the switch.
bool PerItemPasses::encodingKeeps(std::string_view path) const
{
    switch (m_resolvedEncoding) {
    case TargetEncoding::utf8Full:
        return true;
    case TargetEncoding::asciiOnly:
        return text::isAscii(path);
    case TargetEncoding::utf8Basic:
        return std::none_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
    case TargetEncoding::utf8FullNFC:
        return text::isNfc(path);
    }
    return false;
}

void PerItemPasses::run(std::string& path, bool isDirectory, Issues& issues, std::optional<std::string>& tooDeepOriginalPath,
    TransliterationCaches& caches) const
{
    // A path goes round again while what a round wrote may meet a pass that
    // ran before it, until a round keeps it. The bound is only a guard.
    unsigned changed = runNamePasses(path, isDirectory, issues, caches, false);
    // Round 0 is the first call above, so the path goes through the passes at most kMaxNameRounds
    // (6) times.
    for (int round = 1; round < kMaxNameRounds && needsAnotherRound(changed, path); ++round) {
        changed = runNamePasses(path, isDirectory, issues, caches, false);
    }
    // Depth and length are checked once, on the final path, so they report on what is proposed and
    // not on an intermediate form.
    checkDepthAndLength(path, isDirectory, issues, tooDeepOriginalPath);
}

// A dry run with throwaway issues and caches: only the change mask matters, and 0 means no pass
// touched the name in one round.
bool PerItemPasses::keepsName(std::string_view name, bool isDirectory) const
{
    std::string path(name);
    Issues issues;
    TransliterationCaches caches;
    return runNamePasses(path, isDirectory, issues, caches, true) == 0;
}

void PerItemPasses::addIssue(Issues& issues, FileTransformationIssue issue)
{
    using Kind = FileTransformationIssue::Kind;
    // The rank gives the order in which kinds stand in the list; both name-length kinds share 4,
    // and collision and pathShortened share 9 with the fallback.
    const auto rank = [](Kind kind) {
        switch (kind) {
        case Kind::encodingTransformed:
            return 0;
        case Kind::characterTransformed:
            return 1;
        case Kind::trimmedCharacters:
            return 2;
        case Kind::repeatedSeparators:
            return 3;
        case Kind::folderNameTooLong:
        case Kind::filenameTooLong:
            return 4;
        case Kind::filenameUnresolvable:
            return 5;
        case Kind::pathTooDeep:
            return 6;
        case Kind::pathTooLong:
            return 7;
        case Kind::reservedName:
            return 8;
        case Kind::collision:
        case Kind::pathShortened:
            return 9;
        }
        return 9;
    };
    const int own = rank(issue.kind());
    auto at = issues.end();
    // Walks back from the end past strictly higher ranks, so an issue of equal rank stays after
    // the ones already there. Example: ranks [0, 7] plus a trimmedCharacters issue (2) gives [0,
    // 2, 7].
    while (at != issues.begin() && rank(std::prev(at)->kind()) > own) {
        --at;
    }
    issues.insert(at, std::move(issue));
}

// --- Encoding pass --------------------------------------------------------------

bool PerItemPasses::applyEncoding(std::string& path, Issues& issues, TransliterationCaches& caches) const
{
    // An ASCII path is valid UTF-8 and already NFC, so no target encoding changes it.
    if (text::isAscii(path)) {
        return false;
    }
    // Run again on a path it changed before, the pass extends its issue.
    const auto report = [&issues](std::string from, const std::string& to) {
        // Only the first EncodingTransformed issue is updated; it keeps its original `from`, so
        // the issue spans from the source path to the latest result.
        for (FileTransformationIssue& issue : issues) {
            if (const auto* earlier = issue.getIf<FileTransformationIssue::EncodingTransformed>()) {
                issue = FileTransformationIssue::EncodingTransformed {earlier->from, to};
                return;
            }
        }
        addIssue(issues, FileTransformationIssue::EncodingTransformed {std::move(from), to});
    };
    std::string encoded;
    if (!text::isValidUtf8(path)) {
        // Read as Windows-1252; the item is reported whatever the encoding
        // then does, so its proposed path is valid UTF-8.
        std::string valid = text::toValidUtf8(path);
        // `encoded` is only meaningful when the answer is not unchanged; otherwise the repaired
        // text stays as it is.
        if (encodeValidPath(valid, encoded, caches) != Encoded::unchanged) {
            valid = std::move(encoded);
        }
        report(std::move(path), valid);
        path = std::move(valid);
        return true;
    }
    // Full UTF-8 keeps every valid path, so encodeValidPath() is not needed.
    if (m_resolvedEncoding == TargetEncoding::utf8Full) {
        return false;
    }
    switch (encodeValidPath(path, encoded, caches)) {
    case Encoded::unchanged:
        return false;
    // A canonically equal text replaces the path silently but still counts as a change, so the
    // round mask records it.
    case Encoded::replaced:
        path = std::move(encoded);
        return true;
    case Encoded::reported:
        report(std::move(path), encoded);
        path = std::move(encoded);
        return true;
    }
    return false;
}

// Converts a valid UTF-8 path for the target encoding. Unless the path stays
// as it is, `out` receives the new path; the answer tells whether that change
// is to be reported. A path that needs no work costs no allocation.
PerItemPasses::Encoded PerItemPasses::encodeValidPath(std::string_view path, std::string& out,
    TransliterationCaches& caches) const
{
    // The change test of the ASCII and basic encodings: a result equal to
    // the input under canonical equivalence replaces it without an issue.
    const auto verdict = [&]() {
        if (out == path) {
            return Encoded::unchanged;
        }
        return text::canonicallyEqual(out, path) ? Encoded::replaced : Encoded::reported;
    };
    switch (m_resolvedEncoding) {
    case TargetEncoding::utf8Full:
        return Encoded::unchanged;
    case TargetEncoding::asciiOnly: {
        if (text::isAscii(path)) {
            return Encoded::unchanged;
        }
        out.clear();
        out.reserve(path.size());
        RelativePath::appendEachComponent(out, path, [&](std::string_view component) {
            if (component.empty() || text::isAscii(component)) {
                out.append(component);
                return;
            }
            const std::size_t componentStart = out.size();
            const std::string ascii = NameOperations::transliterateComponent(component, caches);
            out.append(ascii.empty() ? emptyStandIn() : std::string_view(ascii));
            keepVisible(component, out, componentStart);
        });
        return verdict();
    }
    case TargetEncoding::utf8Basic: {
        // Only 4-byte sequences (lead bytes 0xF0 and up) lie beyond U+FFFF.
        if (std::none_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; })) {
            return Encoded::unchanged;
        }
        out.clear();
        out.reserve(path.size());
        RelativePath::appendEachComponent(out, path, [&](std::string_view component) {
            const std::size_t componentStart = out.size();
            for (std::size_t i = 0; i < component.size();) {
                // In valid UTF-8 a lead byte of 0xF0 or more begins a 4-byte sequence, and
                // continuation bytes are below 0xC0. Skipping 4 bytes therefore drops exactly one
                // character beyond U+FFFF.
                if (static_cast<unsigned char>(component[i]) >= 0xF0) {
                    i += 4;
                    continue;
                }
                out.push_back(component[i]);
                ++i;
            }
            if (!component.empty() && out.size() == componentStart) {
                out.append(emptyStandIn());
            }
            keepVisible(component, out, componentStart);
        });
        return verdict();
    }
    case TargetEncoding::utf8FullNFC: {
        if (text::isAscii(path) || text::isNfc(path)) {
            return Encoded::unchanged;
        }
        out.clear();
        out.reserve(path.size());
        RelativePath::appendEachComponent(out, path, [&](std::string_view component) {
            out.append(component.empty() ? std::string() : text::nfc(component));
        });
        // NFC output is by definition canonically equal to its input, so verdict() would never
        // report; here any byte difference is reported instead.
        return out == path ? Encoded::unchanged : Encoded::reported;
    }
    }
    return Encoded::unchanged;
}

// --- Translation pass -------------------------------------------------------------

std::vector<std::string> PerItemPasses::removedCharacters(const std::vector<std::string>& input,
    const std::vector<std::string>& output)
{
    // listedAscii and listedOther deduplicate across all components. keptAscii and keptOther are
    // reset for each changed component and hold what its new form still contains. `output` must be
    // index-aligned with `input`.
    std::vector<std::string> characters;
    std::array<bool, 128> listedAscii {};
    std::vector<std::string> listedOther;
    std::array<bool, 128> keptAscii {};
    std::vector<std::string> keptOther;
    const auto isAsciiKey = [](const std::string& key) { return key.size() == 1 && text::isAsciiByte(key[0]); };
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Unchanged components are skipped. Example: "a:b" becoming "a-b" lists only ":", since
        // "a" and "b" are kept.
        if (input[i] == output[i] || text::canonicallyEqual(input[i], output[i])) {
            continue;
        }
        keptAscii.fill(false);
        keptOther.clear();
        text::forEachCharacter(output[i], [&](std::string_view character, std::size_t) {
            std::string key = characterKey(character);
            if (isAsciiKey(key)) {
                keptAscii[static_cast<unsigned char>(key[0])] = true;
            } else {
                keptOther.push_back(std::move(key));
            }
            return true;
        });
        text::forEachCharacter(input[i], [&](std::string_view character, std::size_t) {
            std::string key = characterKey(character);
            if (isAsciiKey(key)) {
                const auto byte = static_cast<unsigned char>(key[0]);
                if (!keptAscii[byte] && !listedAscii[byte]) {
                    listedAscii[byte] = true;
                    characters.emplace_back(character);
                }
            } else if (std::find(keptOther.begin(), keptOther.end(), key) == keptOther.end()
                && std::find(listedOther.begin(), listedOther.end(), key) == listedOther.end()) {
                listedOther.push_back(std::move(key));
                characters.emplace_back(character);
            }
            return true;
        });
    }
    return characters;
}

bool PerItemPasses::applyTranslationTable(std::string& path, Issues& issues) const
{
    const PreparedTranslationTable& table = m_effectiveTranslationTable;
    if (table.isEmpty()) {
        return false;
    }
    // Cheap test first: without multi-character entries, an ASCII component
    // can only change through a byte that has a slot.
    const bool multi = !table.sortedMultiCharEntries().empty();
    const auto& slots = table.asciiByteLookup();
    const auto mayChange = [&](std::string_view component) {
        if (multi) {
            return true;
        }
        for (const char c : component) {
            if (!text::isAsciiByte(c) || slots[static_cast<unsigned char>(c)].has_value()) {
                return true;
            }
        }
        return false;
    };

    bool changed = false;
    // The object is shared across threads and this method is const, so a per-thread buffer avoids
    // both a member and an allocation per item.
    thread_local std::string scratch;  // keeps its capacity between items
    // This loop only detects whether some component changes and stops testing after the first
    // change; the rewrite below is done anew on every component with settleInPlace().
    RelativePath::forEachComponent(path, [&](std::string_view component) {
        if (changed || component.empty() || !mayChange(component)) {
            return;
        }
        scratch.assign(component);
        changed = table.applyInPlace(scratch) > 0;
    });
    if (!changed) {
        return false;
    }

    const std::vector<std::string> input = RelativePath::split(path);
    std::vector<std::string> output = input;
    for (std::string& component : output) {
        if (!component.empty()) {
            // What a replacement writes passes through the table too.
            table.settleInPlace(component);
        }
    }
    std::vector<std::string> characters = removedCharacters(input, output);
    // A component the table emptied gets its stand-in only now, so that the
    // list above names every character the table took out.
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (output[i].empty() && !input[i].empty()) {
            output[i] = emptyStandIn();
        }
        // Applied per component, so a component the table turned into a leading "." keeps a
        // visible lead character in front.
        keepVisible(input[i], output[i]);
    }
    std::string newPath = RelativePath::join(output);
    // A second round unions the newly removed characters into the earlier issue and keeps its
    // original `from`.
    for (FileTransformationIssue& issue : issues) {
        if (const auto* earlier = issue.getIf<FileTransformationIssue::CharacterTransformed>()) {
            std::vector<std::string> all = earlier->characters;
            for (std::string& character : characters) {
                if (!containsCanonically(all, character)) {
                    all.push_back(std::move(character));
                }
            }
            issue = FileTransformationIssue::CharacterTransformed {std::move(all), earlier->from, newPath};
            path = std::move(newPath);
            return true;
        }
    }
    // `from` is the path before this pass, read before the move below.
    addIssue(issues, FileTransformationIssue::CharacterTransformed {std::move(characters), path, newPath});
    path = std::move(newPath);
    return true;
}

// --- Strip pass ---------------------------------------------------------------------

bool PerItemPasses::mayStrip(std::string_view component) const
{
    // A cheap pre-test: when a set holds only ASCII members, only a member byte at that end can
    // start a strip; otherwise a strip must be assumed possible.
    if (component.empty()) {
        return false;
    }
    if (!m_stripLeadingCharacters.empty()
        && (!m_stripLeadingCharacters.asciiOnly() || m_stripLeadingCharacters.containsAsciiByte(component.front()))) {
        return true;
    }
    return !m_stripTrailingCharacters.empty()
        && (!m_stripTrailingCharacters.asciiOnly() || m_stripTrailingCharacters.containsAsciiByte(component.back()));
}

bool PerItemPasses::stripCharacters(std::string& path, Issues& issues) const
{
    if (m_stripLeadingCharacters.empty() && m_stripTrailingCharacters.empty()) {
        return false;
    }
    // No component can be stripped, so the output buffer is never built.
    bool candidate = false;
    RelativePath::forEachComponent(path, [&](std::string_view component) { candidate = candidate || mayStrip(component); });
    if (!candidate) {
        return false;
    }
    std::vector<std::string> trimmed;
    std::string out;
    out.reserve(path.size());
    RelativePath::appendEachComponent(out, path, [&](std::string_view component) {
        if (mayStrip(component)) {
            out.append(stripComponent(component, trimmed));
        } else {
            out.append(component);
        }
    });
    // mayStrip() only guessed; when no component actually lost a character, the rebuilt text is
    // dropped.
    if (trimmed.empty()) {
        return false;
    }
    path = std::move(out);
    // A later round merges its trimmed components into the earlier issue, skipping canonical
    // duplicates.
    for (FileTransformationIssue& issue : issues) {
        if (const auto* earlier = issue.getIf<FileTransformationIssue::TrimmedCharacters>()) {
            std::vector<std::string> components = earlier->components;
            for (std::string& component : trimmed) {
                if (!containsCanonically(components, component)) {
                    components.push_back(std::move(component));
                }
            }
            issue = FileTransformationIssue::TrimmedCharacters {std::move(components)};
            return true;
        }
    }
    addIssue(issues, FileTransformationIssue::TrimmedCharacters {std::move(trimmed)});
    return true;
}

std::string PerItemPasses::stripComponent(std::string_view component, std::vector<std::string>& trimmed) const
{
    if (component.empty()) {
        return std::string();
    }
    std::string_view rest = component;
    if (!m_stripLeadingCharacters.empty()) {
        std::size_t cut = 0;
        // With ASCII members only, the first character must be a member byte.
        if (!m_stripLeadingCharacters.asciiOnly() || m_stripLeadingCharacters.containsAsciiByte(rest.front())) {
            // The walk stops at the first non-member, and cut ends up at the end of the last
            // leading member. Example: with "-" and " " as members, "- a" gives cut 2 and rest
            // "a".
            text::forEachCharacter(rest, [&](std::string_view character, std::size_t offset) {
                if (!m_stripLeadingCharacters.contains(character)) {
                    return false;
                }
                cut = offset + character.size();
                return true;
            });
        }
        if (cut > 0) {
            rest.remove_prefix(cut);
            trimmed.emplace_back(component);
        }
    }
    if (!m_stripTrailingCharacters.empty()) {
        const std::size_t runStart = trailingStripRunStart(rest);
        if (runStart != std::string_view::npos) {
            rest = rest.substr(0, runStart);
            // A component cut at both ends is recorded once.
            if (!containsCanonically(trimmed, component)) {
                trimmed.emplace_back(component);
            }
        }
    }
    if (rest.empty()) {
        return std::string(emptyStandIn());
    }
    std::string stripped(rest);
    // Example: stripping a leading "-" from "-.x" leaves ".x", which becomes the visible lead plus
    // ".x".
    keepVisible(component, stripped);
    return stripped;
}

// --- Separator pass -------------------------------------------------------------------

bool PerItemPasses::hasSeparatorRun(std::string_view component) const
{
    // With ASCII separators only, a run of two separator characters is two
    // adjacent separator bytes; anything else needs the character walk.
    if (!m_repeatedSeparatorSet.asciiOnly()) {
        // With non-ASCII separators the answer is conservatively yes; collapseRepeatedSeparators()
        // later compares its result with the path.
        return true;
    }
    for (std::size_t i = 0; i + 1 < component.size(); ++i) {
        const auto a = static_cast<unsigned char>(component[i]);
        const auto b = static_cast<unsigned char>(component[i + 1]);
        // A rank above 0 marks a separator byte; bytes of 0x80 and above are non-ASCII and cannot
        // be members here.
        if (a < 0x80 && b < 0x80 && m_asciiSeparatorRank[a] > 0 && m_asciiSeparatorRank[b] > 0) {
            return true;
        }
    }
    return false;
}

bool PerItemPasses::collapseRepeatedSeparators(std::string& path, Issues& issues) const
{
    if (m_repeatedSeparatorSet.empty()) {
        return false;
    }
    bool mayChange = false;
    RelativePath::forEachComponent(path, [&](std::string_view component) {
        mayChange = mayChange || (!component.empty() && hasSeparatorRun(component));
    });
    if (!mayChange) {
        return false;
    }
    std::string out;
    out.reserve(path.size());
    RelativePath::appendEachComponent(out, path, [&](std::string_view component) {
        if (component.empty() || !hasSeparatorRun(component)) {
            out.append(component);
        } else {
            out.append(collapseSeparatorRuns(component));
        }
    });
    // Possible when a component was only suspected of holding a run; no issue is added then.
    if (out == path) {
        return false;
    }
    for (FileTransformationIssue& issue : issues) {
        if (const auto* earlier = issue.getIf<FileTransformationIssue::RepeatedSeparators>()) {
            // A later round keeps the first round's `from`, so one issue spans the whole collapse.
            issue = FileTransformationIssue::RepeatedSeparators {earlier->from, out};
            path = std::move(out);
            return true;
        }
    }
    addIssue(issues, FileTransformationIssue::RepeatedSeparators {path, out});
    path = std::move(out);
    return true;
}

std::string PerItemPasses::collapseSeparatorRuns(std::string_view text) const
{
    if (m_repeatedSeparatorSet.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    // `pending` is the best character of the current run, a view into `text`, which outlives the
    // walk.
    std::string_view pending;
    std::int64_t pendingRank = 0;
    text::forEachCharacter(text, [&](std::string_view character, std::size_t) {
        const std::int64_t rank = separatorRankOf(character);
        // A non-separator ends the run: its chosen character is written first, then the character
        // itself.
        if (rank == 0) {
            out.append(pending);
            pending = {};
            out.append(character);
        } else if (pending.empty()) {
            pending = character;
            pendingRank = rank;
        } else if (rank > pendingRank) {
            pending = character;
            pendingRank = rank;
        }
        return true;
    });
    // Writes out a run that reaches the end of the text.
    out.append(pending);
    keepVisible(text, out);
    return out;
}

}  // namespace tess
