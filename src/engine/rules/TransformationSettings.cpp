/*
 * Builds, stores and compares the settings that steer file-name transformation. `make` copies the
 * defaults, records the chosen filesystem preset, case sensitivity and operating systems, and only
 * then calls `applyPresetAndOSCapabilities`, which turns those selections into the translation
 * entries, case sensitivity, reserved names and length and depth limits. `encode` writes each
 * field under its own key in a keyed plist, and `decode` reads them back: most keys are required,
 * a few are optional and keep their defaults when absent, and decoding stops at the first key that
 * fails. Equality compares string collections by canonical equivalence rather than by bytes.
 */
#include "rules/TransformationSettings.h"

#include "coding/KeyedDecoder.h"
#include "coding/KeyedEncoder.h"
#include "coding/ValueDecoder.h"
#include "rules/IllegalCharacterEntries.h"
#include "text/Text.h"

#include <algorithm>

namespace tess {

namespace {

// Turns any range of std::string into a plist array in the range's iteration order; it serves both
// the canonical sets and the plain vectors.
template <class Range>
PlistValue stringArray(const Range& strings)
{
    PlistValue::Array out;
    for (const std::string& s : strings) {
        out.emplace_back(s);
    }
    return PlistValue(std::move(out));
}

// The first character of a string; nothing for an empty string.
std::optional<std::string> firstCharacter(std::string_view s)
{
    std::optional<std::string> first;
    // An empty string never calls the callback and leaves `first` empty; otherwise the callback
    // keeps the first grapheme and returns false to end the walk there.
    text::forEachGrapheme(s, [&first](std::string_view g) {
        first = std::string(g);
        return false;
    });
    return first;
}

// Decodes the value as an array whose elements each go through ValueDecoder::decodeString.
Result<std::vector<std::string>> decodeStrings(const PlistValue& value)
{
    return ValueDecoder::decodeArrayOf<std::string>(value, ValueDecoder::decodeString);
}

// Keeps only the first character of each decoded string and drops empty strings, so {"ab", "",
// "c"} gives {"a", "c"}. A decoding error is passed on unchanged.
Result<std::vector<std::string>> decodeCharacters(const PlistValue& value)
{
    auto strings = decodeStrings(value);
    if (!strings.ok()) {
        return strings.error();
    }
    std::vector<std::string> out;
    for (const std::string& s : *strings) {
        if (std::optional<std::string> c = firstCharacter(s)) {
            out.push_back(std::move(*c));
        }
    }
    return out;
}

// The same first-character list, gathered into a CanonicalStringSet; used for the strip sets.
Result<CanonicalStringSet> decodeCharacterSet(const PlistValue& value)
{
    auto characters = decodeCharacters(value);
    if (!characters.ok()) {
        return characters.error();
    }
    return CanonicalStringSet(characters->begin(), characters->end());
}

// Whole strings rather than first characters, for reserved names.
Result<CanonicalStringSet> decodeStringSet(const PlistValue& value)
{
    auto strings = decodeStrings(value);
    if (!strings.ok()) {
        return strings.error();
    }
    return CanonicalStringSet(strings->begin(), strings->end());
}

// A std::set collapses repeated presets and orders them by OSPreset's ordering, whatever order the
// array had.
Result<std::set<OSPreset>> decodeSystems(const PlistValue& value)
{
    auto systems = ValueDecoder::decodeArrayOf<OSPreset>(value, OSPreset::decode);
    if (!systems.ok()) {
        return systems.error();
    }
    return std::set<OSPreset>(systems->begin(), systems->end());
}

// The four-iterator std::equal also checks the lengths, so the lists must match element by element
// in order: {"a","b"} is not equal to {"b","a"}.
bool canonicallyEqualLists(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const std::string& x, const std::string& y) {
        return text::canonicallyEqual(x, y);
    });
}

// Assigns a decoded value to `field`, or remembers the first failure.
template <class T, class U>
bool take(Result<T> decoded, U& field, std::optional<Error>& failure)
{
    // On failure the field keeps its value and the error is stored; the false return ends the &&
    // chain in decode at this key.
    if (!decoded.ok()) {
        failure = decoded.error();
        return false;
    }
    field = std::move(decoded).value();
    return true;
}

template <class T, class U>
bool takeIfPresent(Result<std::optional<T>> decoded, U& field, std::optional<Error>& failure)
{
    // A key that is absent (an empty optional) counts as success and leaves the field at the value
    // it already had.
    if (!decoded.ok()) {
        failure = decoded.error();
        return false;
    }
    if (*decoded) {
        field = std::move(**decoded);
    }
    return true;
}

}  // namespace

const TransformationSettings& TransformationSettings::defaultSettings()
{
    // A function-local static, built once on first use; make starts each settings value from a
    // copy of it.
    static const TransformationSettings kDefault;
    return kDefault;
}

// An empty set gives default-constructed capabilities with nothing stated. Otherwise case
// sensitivity is true only when every system that states it says true, and it stays unset when
// none does: {true, unset, false} gives false. The length limits are the smallest of those stated,
// while illegal characters and reserved names are the union over all systems.
OSCapabilities TransformationSettings::combineOSCapabilities(const std::set<OSPreset>& systems)
{
    OSCapabilities combined;
    if (systems.empty()) {
        return combined;
    }
    std::vector<OSPathLimit> nameLimits;
    std::vector<OSPathLimit> pathLimits;
    for (const OSCapabilities& caps : OSCapabilities::forOperatingSystems(systems)) {
        if (caps.isCaseSensitive) {
            // value_or(true) lets the first stated value start the chain, so a single system's
            // value passes through unchanged.
            combined.isCaseSensitive = combined.isCaseSensitive.value_or(true) && *caps.isCaseSensitive;
        }
        if (caps.maxFilenameLength) {
            nameLimits.push_back(*caps.maxFilenameLength);
        }
        if (caps.maxPathLength) {
            pathLimits.push_back(*caps.maxPathLength);
        }
        combined.illegalCharacters.insert(caps.illegalCharacters.begin(), caps.illegalCharacters.end());
        combined.reservedNames.insert(caps.reservedNames.begin(), caps.reservedNames.end());
    }
    combined.maxFilenameLength = OSPathLimit::smallest(nameLimits);
    combined.maxPathLength = OSPathLimit::smallest(pathLimits);
    return combined;
}

// Derives the effective fields from the selected ones and writes them only at the end. Without a
// filesystem preset the values start as no limits, no entries and the selected case sensitivity; a
// preset replaces all of these with its own capabilities. Operating systems can then only narrow
// the result: case sensitivity needs both sides, the smaller name and path limits win (255 and 143
// give 143), and reserved names are added. The depth limit comes from the filesystem alone.
void TransformationSettings::applyPresetAndOSCapabilities()
{
    std::vector<TranslationEntry> entries;
    bool caseSensitive = selectedCaseSensitive;
    CanonicalStringSet reserved;
    std::int64_t nameLimit = kNoLimit;
    std::int64_t depthLimit = kNoLimit;
    std::int64_t pathLimit = kNoLimit;
    std::optional<FilesystemCapabilities> destination;
    if (selectedFilesystem) {
        // The preset's capabilities depend on the selected case sensitivity, so that selection
        // must be set before this runs.
        const FilesystemCapabilities caps = selectedFilesystem->capabilities(selectedCaseSensitive);
        destination = caps;
        entries = selectedFilesystem->defaultTranslationEntries();
        caseSensitive = caps.isCaseSensitive;
        reserved = caps.reservedNames;
        nameLimit = caps.maxFilenameLength;
        depthLimit = caps.maxPathDepth;
        pathLimit = caps.maxPathLength;
    }
    if (!selectedOperatingSystems.empty()) {
        const OSCapabilities folded = combineOSCapabilities(selectedOperatingSystems);
        for (OSPreset system : selectedOperatingSystems) {
            // Each system's default entries are merged with those gathered so far, visiting
            // systems in std::set order.
            entries = TranslationTable::mergeEntries(system.defaultTranslationEntries(), entries);
        }
        if (folded.isCaseSensitive) {
            caseSensitive = *folded.isCaseSensitive && caseSensitive;
        }
        if (folded.maxFilenameLength) {
            nameLimit = std::min(folded.maxFilenameLength->defaultValue(), nameLimit);
        }
        if (folded.maxPathLength && folded.maxPathLength->defaultValue() < pathLimit) {
            pathLimit = folded.maxPathLength->defaultValue();
        }
        reserved.insert(folded.reservedNames.begin(), folded.reservedNames.end());
    }
    if (destination) {
        // Every character the destination refuses has a row, whatever the
        // clients ("\\" on SMB, the protocol's separator, with no Windows
        // client).
        entries = entriesCoveringIllegalCharacters(entries, destination->illegalCharacters);
    }
    // Folder names get the same limit as file names.
    translationTable.entries = std::move(entries);
    isCaseSensitive = caseSensitive;
    reservedNames = std::move(reserved);
    maxFilenameLength = nameLimit;
    maxFolderNameLength = nameLimit;
    maxPathDepth = depthLimit;
    maxPathLength = pathLimit;
}

// Everything not derived here comes from the default settings. The strip sets are set to a single
// space after the derivation, so they hold a space whatever the presets say.
TransformationSettings TransformationSettings::make(std::optional<FilesystemPreset> filesystem, bool caseSensitive,
    const std::set<OSPreset>& operatingSystems)
{
    TransformationSettings settings = defaultSettings();
    settings.selectedFilesystem = filesystem;
    settings.selectedCaseSensitive = caseSensitive;
    settings.selectedOperatingSystems = operatingSystems;
    settings.applyPresetAndOSCapabilities();
    settings.stripLeadingCharacters = {" "};
    settings.stripTrailingCharacters = {" "};
    return settings;
}

// Every key that decode requires is written; selectedFilesystem is left out when none is chosen,
// and decode then leaves it unset.
PlistValue TransformationSettings::encode() const
{
    KeyedEncoder out;
    if (selectedFilesystem) {
        out.encode("selectedFilesystem", selectedFilesystem->encode());
    }
    out.encode("selectedCaseSensitive", PlistValue(selectedCaseSensitive));
    PlistValue::Array systems;
    for (OSPreset system : selectedOperatingSystems) {
        systems.push_back(system.encode());
    }
    out.encode("selectedOperatingSystems", PlistValue(std::move(systems)));
    out.encode("translationTable", translationTable.encode());
    out.encode("targetEncoding", targetEncoding.encode());
    out.encode("isCaseSensitive", PlistValue(isCaseSensitive));
    out.encode("reservedNames", stringArray(reservedNames));
    out.encode("maxFilenameLength", PlistValue(maxFilenameLength));
    out.encode("maxFolderNameLength", PlistValue(maxFolderNameLength));
    out.encode("maxPathDepth", PlistValue(maxPathDepth));
    out.encode("maxPathLength", PlistValue(maxPathLength));
    out.encode("stripLeadingCharacters", stringArray(stripLeadingCharacters));
    out.encode("stripTrailingCharacters", stringArray(stripTrailingCharacters));
    out.encode("cleanRepeatedSeparators", PlistValue(cleanRepeatedSeparators));
    out.encode("repeatedSeparatorCharacters", stringArray(repeatedSeparatorCharacters));
    out.encode("excludePatterns", stringArray(excludePatterns));
    out.encode("smartPathShortening", PlistValue(smartPathShortening));
    out.encode("cleanupEmptyDirsAfterRename", PlistValue(cleanupEmptyDirsAfterRename));
    out.encode("stripControlCharacters", PlistValue(stripControlCharacters));
    out.encode("normalizeDeceptiveWhitespace", PlistValue(normalizeDeceptiveWhitespace));
    out.encode("stripZeroWidthCharacters", PlistValue(stripZeroWidthCharacters));
    return out.take();
}

Result<TransformationSettings> TransformationSettings::decode(const PlistValue& value)
{
    auto container = KeyedDecoder::container(value);
    if (!container.ok()) {
        return container.error();
    }
    const KeyedDecoder& in = *container;
    // A default-constructed value, not defaultSettings(): absent optional keys keep the
    // constructor's values.
    TransformationSettings s;
    // Absent optional keys take these values (the separator list without the
    // space that the default value holds).
    s.repeatedSeparatorCharacters = {".", "-", "_"};
    // Each step sets `failure` before it returns false, so when `ok` is false `failure` holds the
    // error of the first key that failed, and no later key is read.
    std::optional<Error> failure;
    const bool ok = takeIfPresent(in.decodeIfPresent<FilesystemPreset>("selectedFilesystem", FilesystemPreset::decode), s.selectedFilesystem, failure)
        && takeIfPresent(in.decodeBoolIfPresent("selectedCaseSensitive"), s.selectedCaseSensitive, failure)
        && takeIfPresent(in.decodeIfPresent<std::set<OSPreset>>("selectedOperatingSystems", decodeSystems), s.selectedOperatingSystems, failure)
        && take(in.decode<TranslationTable>("translationTable", TranslationTable::decode), s.translationTable, failure)
        && take(in.decode<TargetEncoding>("targetEncoding", TargetEncoding::decode), s.targetEncoding, failure)
        && take(in.decodeBool("isCaseSensitive"), s.isCaseSensitive, failure)
        && take(in.decode<CanonicalStringSet>("reservedNames", decodeStringSet), s.reservedNames, failure)
        && take(in.decodeInt64("maxFilenameLength"), s.maxFilenameLength, failure)
        && take(in.decodeInt64("maxFolderNameLength"), s.maxFolderNameLength, failure)
        && take(in.decodeInt64("maxPathDepth"), s.maxPathDepth, failure)
        && take(in.decodeInt64("maxPathLength"), s.maxPathLength, failure)
        && take(in.decode<CanonicalStringSet>("stripLeadingCharacters", decodeCharacterSet), s.stripLeadingCharacters, failure)
        && take(in.decode<CanonicalStringSet>("stripTrailingCharacters", decodeCharacterSet), s.stripTrailingCharacters, failure)
        && take(in.decodeBool("cleanRepeatedSeparators"), s.cleanRepeatedSeparators, failure)
        && takeIfPresent(in.decodeIfPresent<std::vector<std::string>>("repeatedSeparatorCharacters", decodeCharacters), s.repeatedSeparatorCharacters, failure)
        && take(in.decode<std::vector<std::string>>("excludePatterns", decodeStrings), s.excludePatterns, failure)
        && takeIfPresent(in.decodeBoolIfPresent("smartPathShortening"), s.smartPathShortening, failure)
        && takeIfPresent(in.decodeBoolIfPresent("cleanupEmptyDirsAfterRename"), s.cleanupEmptyDirsAfterRename, failure)
        && takeIfPresent(in.decodeBoolIfPresent("stripControlCharacters"), s.stripControlCharacters, failure)
        && takeIfPresent(in.decodeBoolIfPresent("normalizeDeceptiveWhitespace"), s.normalizeDeceptiveWhitespace, failure)
        && takeIfPresent(in.decodeBoolIfPresent("stripZeroWidthCharacters"), s.stripZeroWidthCharacters, failure);
    if (!ok) {
        return *failure;
    }
    return s;
}

// Reserved names and the strip sets are compared canonically as sets, while the separator list and
// exclude patterns are compared canonically but in order.
bool operator==(const TransformationSettings& a, const TransformationSettings& b)
{
    return a.selectedFilesystem == b.selectedFilesystem
        && a.selectedCaseSensitive == b.selectedCaseSensitive
        && a.selectedOperatingSystems == b.selectedOperatingSystems
        && a.translationTable == b.translationTable
        && a.targetEncoding == b.targetEncoding
        && a.isCaseSensitive == b.isCaseSensitive
        && canonicallyEqualSets(a.reservedNames, b.reservedNames)
        && a.maxFilenameLength == b.maxFilenameLength
        && a.maxFolderNameLength == b.maxFolderNameLength
        && a.maxPathDepth == b.maxPathDepth
        && a.maxPathLength == b.maxPathLength
        && canonicallyEqualSets(a.stripLeadingCharacters, b.stripLeadingCharacters)
        && canonicallyEqualSets(a.stripTrailingCharacters, b.stripTrailingCharacters)
        && a.cleanRepeatedSeparators == b.cleanRepeatedSeparators
        && canonicallyEqualLists(a.repeatedSeparatorCharacters, b.repeatedSeparatorCharacters)
        && canonicallyEqualLists(a.excludePatterns, b.excludePatterns)
        && a.smartPathShortening == b.smartPathShortening
        && a.cleanupEmptyDirsAfterRename == b.cleanupEmptyDirsAfterRename
        && a.stripControlCharacters == b.stripControlCharacters
        && a.normalizeDeceptiveWhitespace == b.normalizeDeceptiveWhitespace
        && a.stripZeroWidthCharacters == b.stripZeroWidthCharacters;
}

}  // namespace tess
