/*
 * Turns engine values into the strings shown by the destination menus and the probe results table;
 * every function is pure. capabilityRows combines the others into six label, value and note rows.
 * osPathLengthCapNote uses combineOSCapabilities and osesImposingPathCap to explain a path limit
 * that the selected systems set below the probed one. System names are sorted by code point, not
 * by QString's UTF-16 order.
 */
#include "ui/settings/DestinationTexts.h"

#include "rules/ControlCharacters.h"
#include "rules/OSCapabilities.h"
#include "rules/TransformationSettings.h"

#include <algorithm>

namespace tess {

namespace {

QString fromView(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Names sorted by code point: QString's own ordering is by UTF-16 unit,
// which differs above U+FFFF; these names are ASCII, but the rule holds.
QStringList sortedByCodePoint(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // toUcs4 turns each name into a vector of code points, and vector < compares them element
        // by element, so "Windows" (0x57) comes before "macOS" (0x6D).
        return a.toUcs4() < b.toUcs4();
    });
    return names;
}

QString noLimitOr(std::int64_t value, const QString& suffix)
{
    // The kNoLimit sentinel is shown as "∞" with no suffix; any other value gets its suffix, for
    // example 255 becomes "255 bytes".
    if (value == kNoLimit) {
        return QStringLiteral("\u221E");
    }
    return QString::number(value) + suffix;
}

}  // namespace

QString clientOSMenuText(const std::set<OSPreset>& systems)
{
    if (systems.empty()) {
        return QStringLiteral("None");
    }
    // A std::set holds no duplicates, so a size equal to the number of presets means every system
    // is selected.
    if (systems.size() == OSPreset::allCases().size()) {
        return QStringLiteral("All");
    }
    QStringList names;
    for (OSPreset system : systems) {
        names.append(fromView(system.rawValue()));
    }
    return sortedByCodePoint(names).join(QStringLiteral(", "));
}

QString filesystemMenuTitle(bool isDetecting, const std::optional<DestinationConfig>& destination,
    std::optional<FilesystemPreset> selected)
{
    if (isDetecting) {
        return QStringLiteral("Probing\u2026");
    }
    // Only a destination with a folder counts as probed; a destination without one falls through
    // to the selected preset.
    if (destination && destination->folder() != nullptr) {
        return QStringLiteral("Probed: ") + QString::fromStdString(destination->displayName());
    }
    if (selected) {
        return fromView(selected->rawValue());
    }
    return QStringLiteral("None");
}

QString filesystemMenuSymbolName(const std::optional<DestinationConfig>& destination)
{
    if (destination && destination->folder() != nullptr) {
        return QStringLiteral("scope");
    }
    return QStringLiteral("externaldrive");
}

FilesystemMenuMark filesystemMenuMark(const std::optional<DestinationConfig>& destination, std::optional<FilesystemPreset> selected)
{
    if (destination && destination->folder() != nullptr) {
        // The default mark has noneEntry false and no preset, so nothing in the menu is checked.
        return {};
    }
    // With no preset selected this gives {true, nullopt}, which checks None; with a preset, only
    // that preset is checked.
    return {!selected.has_value(), selected};
}

QString encodingIdentifier(TargetEncoding encoding)
{
    switch (encoding) {
    case TargetEncoding::asciiOnly:
        return QStringLiteral("asciiOnly");
    case TargetEncoding::utf8Basic:
        return QStringLiteral("utf8Basic");
    case TargetEncoding::utf8Full:
        return QStringLiteral("utf8Full");
    case TargetEncoding::utf8FullNFC:
        return QStringLiteral("utf8FullNFC");
    }
    // Reached only for a value outside the four enumerators, and yields an empty string.
    return {};
}

QString probedPathLengthText(std::int64_t probedLength, std::optional<std::string_view> probedPath)
{
    if (probedLength == kNoLimit) {
        return QStringLiteral("\u221E (no limit found)");
    }
    if (!probedPath) {
        return QString::number(probedLength) + QStringLiteral(" bytes");
    }
    // size() counts the UTF-8 bytes of the path. For example, 1024 with "/Volumes/X" (10 bytes)
    // gives "1024 bytes (1014 content + 10 base)"; when the probed length is below the base,
    // content is shown as 0.
    const auto base = static_cast<std::int64_t>(probedPath->size());
    // A probed length is never negative, so the difference cannot overflow.
    const std::int64_t content = std::max<std::int64_t>(probedLength - base, 0);
    return QString::number(probedLength) + QStringLiteral(" bytes (") + QString::number(content)
        + QStringLiteral(" content + ") + QString::number(base) + QStringLiteral(" base)");
}

QStringList osesImposingPathCap(const std::set<OSPreset>& systems, std::int64_t cap)
{
    QStringList names;
    for (OSPreset system : systems) {
        const std::optional<OSPathLimit> limit = system.capabilities().maxPathLength;
        // A system with no path limit of its own counts as imposing the cap only when the cap is
        // itself kNoLimit.
        const bool imposes = limit ? limit->defaultValue() == cap : cap == kNoLimit;
        if (imposes) {
            names.append(fromView(system.rawValue()));
        }
    }
    return sortedByCodePoint(names);
}

std::optional<QString> osPathLengthCapNote(std::int64_t probedLength, const std::set<OSPreset>& systems)
{
    if (systems.empty()) {
        return std::nullopt;
    }
    const std::optional<OSPathLimit> combined = TransformationSettings::combineOSCapabilities(systems).maxPathLength;
    // No note when the systems set no combined limit, or one at least as large as the probed
    // length. For example, a combined 260 against a probed 1024 produces a note naming 260.
    if (!combined || combined->defaultValue() >= probedLength) {
        return std::nullopt;
    }
    const std::int64_t cap = combined->defaultValue();
    const QStringList names = osesImposingPathCap(systems, cap);
    // The combined limit may match no single system's own default; in that case the note falls
    // back to the generic "selected OS".
    const QString who = names.isEmpty() ? QStringLiteral("selected OS") : names.join(QStringLiteral(", "));
    return QStringLiteral("(capped to ") + QString::number(cap) + QStringLiteral(" by ") + who + QStringLiteral(")");
}

QString illegalCharactersText(const CodePointSet& illegalCharacters)
{
    QStringList kept;
    // Only printable ASCII is scanned, so members of the set outside 0x20 to 0x7E never appear in
    // this text.
    for (char32_t c = 0x20; c <= 0x7E; ++c) {
        if (illegalCharacters.count(c) != 0 && !ControlCharacters::contains(c)) {
            // Every value in the scanned range is at most 0x7E, so it fits in one UTF-16 unit.
            kept.append(QChar(static_cast<char16_t>(c)));
        }
    }
    if (kept.isEmpty()) {
        return QStringLiteral("(none beyond control chars)");
    }
    // Characters come out in ascending order, so a set holding ':' and '/' gives "/ :".
    return kept.join(u' ');
}

std::vector<CapabilityRow> capabilityRows(const FilesystemCapabilities& capabilities,
    std::optional<std::string_view> probedPath, const std::set<OSPreset>& systems)
{
    // Only the "Max path length" row can carry a note; the other five rows always have none.
    return {
        {QStringLiteral("Case-sensitive"), capabilities.isCaseSensitive ? QStringLiteral("Yes") : QStringLiteral("No"), std::nullopt},
        {QStringLiteral("Encoding"), encodingIdentifier(capabilities.encodingCapability), std::nullopt},
        {QStringLiteral("Max filename length"), noLimitOr(capabilities.maxFilenameLength, QStringLiteral(" bytes")), std::nullopt},
        {QStringLiteral("Max path depth"), noLimitOr(capabilities.maxPathDepth, QString()), std::nullopt},
        {QStringLiteral("Max path length"), probedPathLengthText(capabilities.maxPathLength, probedPath),
            osPathLengthCapNote(capabilities.maxPathLength, systems)},
        {QStringLiteral("Illegal characters"), illegalCharactersText(capabilities.illegalCharacters), std::nullopt},
    };
}

}  // namespace tess
