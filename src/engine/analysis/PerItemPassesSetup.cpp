/*
 * Sets up PerItemPasses from the transformation settings. It builds the effective translation
 * table from the built-in toggles, the destination's illegal characters and the user's table. It
 * then fills the reserved-name keys with their length and ASCII summaries, the leading and
 * trailing strip sets, and the separator ranks. Last, it passes the texts the analyser writes
 * itself through table and encoding until they settle. CharacterSet keeps single-ASCII-byte keys
 * in a byte-indexed flag array and all other keys, once each, in a vector searched linearly.
 */
#include "analysis/PerItemPasses.h"

#include "analysis/NameOperations.h"
#include "log/AppLogger.h"
#include "rules/FilesystemPreset.h"
#include "rules/IllegalCharacterEntries.h"
#include "rules/RuleTypes.h"
#include "rules/TranslationTable.h"
#include "text/CharacterWalk.h"
#include "text/Text.h"

#include <algorithm>
#include <utility>

namespace tess {

namespace {

// Rounds of table and encoding for a text the analyser writes itself.
constexpr int kSettleRounds = 4;

}  // namespace

// --- CharacterSet -------------------------------------------------------------

void PerItemPasses::CharacterSet::add(std::string_view character)
{
    const std::string key = characterKey(character);
    // An empty key adds nothing and leaves the set marked empty.
    if (key.empty()) {
        return;
    }
    isEmpty = false;
    if (key.size() == 1 && text::isAsciiByte(key[0])) {
        ascii[static_cast<unsigned char>(key[0])] = true;
        return;
    }
    // Duplicates are skipped, so each non-ASCII key appears once.
    if (std::find(other.begin(), other.end(), key) == other.end()) {
        other.push_back(key);
    }
}

bool PerItemPasses::CharacterSet::contains(std::string_view character) const
{
    // A plain ASCII byte is looked up without computing its key; any other character is keyed
    // first, so a different form with the same key finds the member added earlier.
    if (character.size() == 1 && text::isAsciiByte(character[0])) {
        return ascii[static_cast<unsigned char>(character[0])];
    }
    const std::string key = characterKey(character);
    if (key.size() == 1 && text::isAsciiByte(key[0])) {
        return ascii[static_cast<unsigned char>(key[0])];
    }
    return std::find(other.begin(), other.end(), key) != other.end();
}

bool PerItemPasses::CharacterSet::asciiOnly() const
{
    // U+212A, U+037E and U+1FEF are single code points whose canonical form
    // is ASCII ("K", ";", "`"): with one of those as a member, a non-ASCII
    // character can still belong to the set.
    return other.empty() && !ascii['K'] && !ascii[';'] && !ascii['`'];
}

// --- Set-up -----------------------------------------------------------------

std::vector<TranslationEntry> PerItemPasses::effectiveTranslationEntries(const TransformationSettings& settings)
{
    // Each toggle merges its entries with builtIn as the second argument, and the user's table
    // goes into the final merge as the second argument after all the built-in rows.
    std::vector<TranslationEntry> builtIn;
    if (settings.stripControlCharacters) {
        builtIn = TranslationTable::mergeEntries(TranslationTable::controlCharacterEntries(), builtIn);
    }
    if (settings.normalizeDeceptiveWhitespace) {
        builtIn = TranslationTable::mergeEntries(TranslationTable::deceptiveWhitespaceEntries(), builtIn);
    }
    if (settings.stripZeroWidthCharacters) {
        builtIn = TranslationTable::mergeEntries(TranslationTable::zeroWidthCharacterEntries(), builtIn);
    }
    if (settings.selectedFilesystem) {
        // The destination's own illegal characters are replaced even where a
        // table lacks their rows (one derived before the destination's rules
        // grew, or a row the user deleted): a name the destination refuses
        // is never proposed.
        builtIn = entriesCoveringIllegalCharacters(builtIn,
            settings.selectedFilesystem->capabilities(settings.selectedCaseSensitive).illegalCharacters);
    }
    return TranslationTable::mergeEntries(builtIn, settings.translationTable.entries);
}

PerItemPasses::PerItemPasses(const TransformationSettings& settings, std::int64_t destinationRootByteCount, LogSink logSink)
    : m_resolvedEncoding(settings.targetEncoding)
    , m_effectiveFileNameLength(settings.maxFilenameLength)
    , m_effectiveFolderNameLength(settings.maxFolderNameLength)
    , m_effectiveMaxPathDepth(settings.maxPathDepth)
    , m_effectiveMaxPathLength(settings.maxPathLength)
    , m_effectiveTranslationTable(effectiveTranslationEntries(settings))
    , m_destinationRootByteCount(destinationRootByteCount)
    , m_cleanRepeatedSeparators(settings.cleanRepeatedSeparators)
    , m_udfNameLengths(settings.selectedFilesystem == FilesystemPreset(FilesystemPreset::udf))
    , m_repeatedSeparatorCharacters(settings.repeatedSeparatorCharacters)
    , m_logSink(std::move(logSink))
{
    // Reserved names and both strip sets must be filled before chooseVisibleLead, which rejects
    // candidates that are stripped or reserved. rankSeparators must run before any separator-rank
    // lookup.
    addReservedNames(settings);
    for (const std::string& character : settings.stripLeadingCharacters) {
        m_stripLeadingCharacters.add(character);
    }
    for (const std::string& character : settings.stripTrailingCharacters) {
        m_stripTrailingCharacters.add(character);
    }
    rankSeparators();
    m_visibleLead = chooseVisibleLead();
    // The prefix and the collision separator are settled now, so that the table and the target
    // encoding leave them as they are when later passes run over names that contain them.
    m_reservedPrefix = settledText(NameOperations::kReservedPrefix);
    m_collisionSeparator = settledText("_");
}

std::string PerItemPasses::settledText(std::string_view text) const
{
    std::string out(text);
    TransliterationCaches caches;
    // At most kSettleRounds rounds. A round that changes nothing ends the loop early, and a text
    // still changing after the last round is returned as it stands. For example, "_" with no
    // matching entry and a valid encoding needs one round.
    for (int round = 0; round < kSettleRounds; ++round) {
        const std::string before = out;
        m_effectiveTranslationTable.settleInPlace(out);
        std::string encoded;
        // encoded is used only when the encoder reports a change; otherwise out is kept as it is.
        if (encodeValidPath(out, encoded, caches) != Encoded::unchanged) {
            out = std::move(encoded);
        }
        if (out == before) {
            break;
        }
    }
    return out;
}

char PerItemPasses::chooseVisibleLead() const
{
    // Candidates are tried in this order, "_" first. If none passes every test, "_" is returned
    // anyway.
    static constexpr std::string_view kCandidates = "_-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (const char candidate : kCandidates) {
        // It stands in front of a dot or alone as a whole name, so neither
        // end's strip may take it, nor a table entry (tried with the dot
        // after it too, so that an entry of several characters beginning
        // with it counts), nor may it be a reserved name.
        std::string alone {candidate};
        if (m_stripLeadingCharacters.containsAsciiByte(candidate) || m_stripTrailingCharacters.containsAsciiByte(candidate)
            || isReservedKey(text::toUpper(alone))) {
            continue;
        }
        std::string beforeDot {candidate, '.'};
        // A candidate is taken only if no table entry applies to it, either alone or followed by a
        // dot.
        if (m_effectiveTranslationTable.applyInPlace(alone) == 0 && m_effectiveTranslationTable.applyInPlace(beforeDot) == 0) {
            return candidate;
        }
    }
    return kCandidates.front();
}

void PerItemPasses::addReservedNames(const TransformationSettings& settings)
{
    // Reserved names match whatever case they were entered in.
    for (const std::string& name : settings.reservedNames) {
        // Keys are upper-cased, then put in NFC. isReservedKey expects its argument already
        // upper-cased and normalises only non-ASCII keys at lookup.
        std::string key = text::nfc(text::toUpper(name));
        // The longest key in bytes bounds reservedKeyFor's early rejection of non-ASCII names
        // longer than four times this.
        m_longestReservedName = std::max(m_longestReservedName, key.size());
        // Only byte lengths that fall within the array are marked. For example, "con" becomes
        // "CON" and marks length 3, while longer keys leave their lengths unmarked, and
        // reservedKeyFor skips the length test for those.
        if (key.size() < m_reservedAsciiLengths.size()) {
            m_reservedAsciiLengths[key.size()] = true;
        }
        // The first non-ASCII key clears this for good.
        m_reservedNamesAllAscii = m_reservedNamesAllAscii && text::isAscii(key);
        m_effectiveReservedNames.insert(std::move(key));
    }
}

void PerItemPasses::rankSeparators()
{
    const auto count = static_cast<std::int64_t>(m_repeatedSeparatorCharacters.size());
    for (std::int64_t i = 0; i < count; ++i) {
        const std::string& character = m_repeatedSeparatorCharacters[static_cast<std::size_t>(i)];
        const std::string key = characterKey(character);
        if (key.empty()) {
            continue;
        }
        m_repeatedSeparatorSet.add(key);
        // The first listed character gets the highest rank. For example, ["_", "-", " "] gives 3,
        // 2 and 1, and 0 means not a separator. A character listed twice keeps the rank of its
        // later entry, since that entry overwrites the first.
        const std::int64_t rank = count - i;
        if (key.size() == 1 && text::isAsciiByte(key[0])) {
            m_asciiSeparatorRank[static_cast<unsigned char>(key[0])] = rank;
            continue;
        }
        const auto found = std::find_if(m_otherSeparatorRank.begin(), m_otherSeparatorRank.end(),
            [&](const auto& entry) { return entry.first == key; });
        if (found != m_otherSeparatorRank.end()) {
            found->second = rank;
        } else {
            m_otherSeparatorRank.emplace_back(key, rank);
        }
    }
}

std::int64_t PerItemPasses::separatorPrecedence(std::string_view character) const
{
    return separatorRankOf(character);
}

std::int64_t PerItemPasses::separatorRankOf(std::string_view character) const
{
    // A plain ASCII byte is read straight from the array, even when the set is empty.
    if (character.size() == 1 && text::isAsciiByte(character[0])) {
        return m_asciiSeparatorRank[static_cast<unsigned char>(character[0])];
    }
    // With no separators, no key is computed and the rank is 0.
    if (m_repeatedSeparatorSet.empty()) {
        return 0;
    }
    const std::string key = characterKey(character);
    if (key.size() == 1 && text::isAsciiByte(key[0])) {
        return m_asciiSeparatorRank[static_cast<unsigned char>(key[0])];
    }
    for (const auto& [member, rank] : m_otherSeparatorRank) {
        if (member == key) {
            return rank;
        }
    }
    return 0;
}

bool PerItemPasses::isReservedKey(std::string_view key) const
{
    if (m_effectiveReservedNames.empty()) {
        return false;
    }
    if (text::isAscii(key)) {
        // ASCII text is already in NFC, so the normalisation pass is skipped.
        return m_effectiveReservedNames.count(std::string(key)) > 0;
    }
    return m_effectiveReservedNames.count(text::nfc(key)) > 0;
}

std::string PerItemPasses::dropTrailingStripCharacters(std::string_view text) const
{
    // An empty set or empty text comes back unchanged as a copy.
    if (m_stripTrailingCharacters.empty() || text.empty()) {
        return std::string(text);
    }
    const std::size_t runStart = trailingStripRunStart(text);
    return runStart == std::string_view::npos ? std::string(text) : std::string(text.substr(0, runStart));
}

std::size_t PerItemPasses::trailingStripRunStart(std::string_view text) const
{
    // With only ASCII members, and none that a non-ASCII character can equal, a last byte that is
    // not a member means no run reaches the end. The last byte of a multi-byte character is never
    // ASCII.
    if (text.empty() || (m_stripTrailingCharacters.asciiOnly() && !m_stripTrailingCharacters.containsAsciiByte(text.back()))) {
        return std::string_view::npos;
    }
    // Start of the run of member characters that reaches the end.
    std::size_t runStart = std::string_view::npos;
    // Any non-member resets the start, so after the walk runStart marks the run that reaches the
    // end. For example, with members "." and " ", "ab. ." gives 2 and is cut to "ab".
    text::forEachCharacter(text, [&](std::string_view character, std::size_t offset) {
        if (m_stripTrailingCharacters.contains(character)) {
            if (runStart == std::string_view::npos) {
                runStart = offset;
            }
        } else {
            runStart = std::string_view::npos;
        }
        return true;
    });
    return runStart;
}

void PerItemPasses::emitLog(std::string message, std::string_view level, std::string_view file, int line) const
{
    // Messages go to the sink given to the constructor, or to the shared application logger when
    // none was given.
    if (m_logSink) {
        m_logSink(std::move(message), level, file, line);
    } else {
        AppLogger::shared().log(std::move(message), level, file, line);
    }
}

}  // namespace tess
