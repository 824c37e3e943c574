/*
 * Maps issue-type keys to a label, colour and symbol through one table ordered like
 * FileTransformationIssue::Kind, and derives a row's summary text, dots and leading symbol from an
 * item's stored issue text. The text functions split that text with IssueTypesText::forEachPiece
 * and splitIssueEntry, then look each type up with find; keys find does not know fall back to the
 * key itself, to no colour, or to the fallback symbol. The rest compute plain strings and numbers
 * for badges, column widths and the selection box.
 */
#include "ui/issuelist/IssueTypePresentation.h"

#include "analysis/FileTransformationIssue.h"
#include "index/IssueTypesText.h"

#include <algorithm>
#include <iterator>

namespace tess {
namespace {

struct IssueType {
    std::string_view label;
    ColorName color;
    std::string_view symbol;
};

// In the order of FileTransformationIssue::Kind.
constexpr IssueType kIssueTypes[] = {
    {"Char Transform", ColorName::brandMagenta, "text.badge.xmark"},
    {"Collision", ColorName::brandIndigo, "doc.on.doc"},
    {"Encoding", ColorName::brandGreen, "character.textbox"},
    {"Long Name", ColorName::brandMint, "text.line.first.and.arrowtriangle.forward"},
    {"No Fix", ColorName::brandRed, "exclamationmark.triangle.fill"},
    {"Long Folder", ColorName::cool, "folder.badge.questionmark"},
    {"Path Shortened", ColorName::brandBrown, "scissors"},
    {"Deep Path", ColorName::brandViolet, "folder.badge.minus"},
    {"Long Path", ColorName::warm, "exclamationmark.triangle"},
    {"Repeated Seps", ColorName::brandAmber, "arrow.right.arrow.left"},
    {"Reserved Name", ColorName::brandRed, "exclamationmark.shield"},
    {"Trim", ColorName::brandBlue, "space"},
};
// A kind without a table row, or a row without a kind, stops the build, so indexing the table by
// kind stays in range.
static_assert(std::size(kIssueTypes) == FileTransformationIssue::kKindCount);

constexpr std::string_view kFallbackSymbol = "exclamationmark.triangle";

const IssueType* find(std::string_view key)
{
    const std::optional<FileTransformationIssue::Kind> kind = FileTransformationIssue::kindFromKey(key);
    // Unknown keys give null, which each caller turns into its own fallback.
    return kind ? &kIssueTypes[static_cast<std::size_t>(*kind)] : nullptr;
}

}  // namespace

std::string issueTypeShortLabel(std::string_view key)
{
    const IssueType* t = find(key);
    return std::string(t != nullptr ? t->label : key);
}

std::optional<ColorName> issueTypeColor(std::string_view key)
{
    const IssueType* t = find(key);
    return t != nullptr ? std::optional(t->color) : std::nullopt;
}

std::string_view issueTypeIcon(std::string_view key)
{
    const IssueType* t = find(key);
    return t != nullptr ? t->symbol : kFallbackSymbol;
}

IssueEntry splitIssueEntry(std::string_view entry)
{
    const std::size_t open = entry.find('(');
    const std::size_t close = entry.rfind(')');
    // With no "(", no ")" or the last ")" before the first "(", the entry is all type; in "a)b(c"
    // the "(" is at 3 and the ")" at 1.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return {std::string(entry), std::nullopt};
    }
    // For "Encoding(latin1)" open is 8 and close 15, giving type "Encoding" and detail "latin1";
    // "x()" gives an empty but present detail.
    return {std::string(entry.substr(0, open)), std::string(entry.substr(open + 1, close - open - 1))};
}

std::vector<IssueEntry> splitIssueEntries(const std::optional<std::string>& issueTypes)
{
    std::vector<IssueEntry> entries;
    if (issueTypes) {
        IssueTypesText::forEachPiece(*issueTypes, [&](std::string_view piece) { entries.push_back(splitIssueEntry(piece)); });
    }
    return entries;
}

std::string issueSummaryLine(std::string_view type, const std::optional<std::string>& detail)
{
    std::string line = issueTypeShortLabel(type);
    if (detail) {
        line += ": ";
        line += *detail;
    }
    return line;
}

std::string issueSummary(const std::optional<std::string>& issueTypes)
{
    std::string summary;
    for (const IssueEntry& e : splitIssueEntries(issueTypes)) {
        // Lines are joined, not terminated, so the summary has no trailing newline.
        if (!summary.empty()) {
            summary += '\n';
        }
        summary += issueSummaryLine(e.type, e.detail);
    }
    return summary;
}

IssueDots issueDots(const std::optional<std::string>& issueTypes)
{
    IssueDots dots;
    if (!issueTypes) {
        return dots;
    }
    IssueTypesText::forEachPiece(*issueTypes, [&](std::string_view piece) {
        // Entries past the sixth are not kept and only set the overflow flag: eight entries give
        // six types and overflow true.
        if (static_cast<int>(dots.types.size()) < kMaxIssueDots) {
            dots.types.push_back(splitIssueEntry(piece).type);
        } else {
            dots.overflow = true;
        }
    });
    return dots;
}

IssueSymbol firstIssueSymbol(const std::optional<std::string>& issueTypes)
{
    std::optional<std::string> first;
    if (issueTypes) {
        IssueTypesText::forEachPiece(*issueTypes, [&](std::string_view piece) {
            // forEachPiece visits every piece; this guard keeps the first type and ignores the
            // rest.
            if (!first) {
                first = splitIssueEntry(piece).type;
            }
        });
    }
    if (!first) {
        // No entries at all; an unknown first type instead gets the fallback symbol with no
        // colour.
        return {kFallbackSymbol, ColorName::warm};
    }
    return {issueTypeIcon(*first), issueTypeColor(*first)};
}

QString issueCountText(qint64 count, const QLocale& locale)
{
    QLocale grouped = locale;
    // Only the omit-grouping flag is cleared, so the count is grouped whatever other options the
    // caller's locale carries.
    grouped.setNumberOptions(grouped.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouped.toString(count);
}

QString issueCardAccessibleName(const QString& label, qint64 count, const QLocale& locale)
{
    return label + QStringLiteral(", ") + issueCountText(count, locale) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

double sideBySideColumnWidth(double listWidth)
{
    return listWidth / 2.0;
}

double originalColumnWidth(double columnWidth)
{
    // A 400 column gives 380; any column below 170 gets the floor of 150.
    return std::max(columnWidth - 20.0, 150.0);
}

RowCheckboxLook rowCheckboxLook(bool needsRename, bool hasIssues, bool isSelected)
{
    // Issues without an automatic fix: a disabled, unchecked warning, whatever the selection.
    if (hasIssues && !needsRename) {
        return {.showsWarning = true, .checked = false, .enabled = false, .opacity = 1.0};
    }
    // Items with neither issues nor a rename get a disabled box at 0.35 opacity.
    return {.showsWarning = false, .checked = isSelected, .enabled = needsRename, .opacity = needsRename ? 1.0 : 0.35};
}

}  // namespace tess
