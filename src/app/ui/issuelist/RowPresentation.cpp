/*
 * Turns one indexed item into the plain values its list row shows: a tooltip, a spoken name and
 * description, context menu entries, a one-item rename request and the empty-list content. Each
 * function reads only its arguments. isRenameable is the one test that gates the proposal text,
 * the rename menu entry and the rename request alike.
 */
#include "ui/issuelist/RowPresentation.h"

#include "text/Text.h"
#include "ui/issuelist/IssueTypePresentation.h"

namespace tess {

bool isRenameable(const IndexedFile& file)
{
    return file.needsRename && file.proposedRename.has_value();
}

std::string rowPathToolTip(const IndexedFile& file, const std::string& changeDescription)
{
    std::string tip = text::displayPath(file.path);
    if (!changeDescription.empty()) {
        tip += "\n\n";
        tip += changeDescription;
    }
    return tip;
}

std::string rowAccessibleName(const IndexedFile& file)
{
    std::string name = text::displayPath(file.relativePath);
    // The proposal is read only for a renameable item, so an item that needs a rename but has no
    // proposal gets the no-fix text instead.
    name += isRenameable(file) ? ", proposed: " + text::displayPath(*file.proposedRename) : std::string(", no automatic fix available");
    return name;
}

std::string rowAccessibleDescription(const IndexedFile& file, bool selected)
{
    std::string description;
    for (const IssueEntry& entry : splitIssueEntries(file.issueTypes)) {
        // The first issue opens with "Issues: " and later ones are joined by "; ". With no
        // entries, the string stays empty.
        description += description.empty() ? "Issues: " : "; ";
        description += issueSummaryLine(entry.type, entry.detail);
    }
    if (file.needsRename) {
        // ". " is added only after issue text. An item that needs a rename but has no issue
        // entries gets the selection sentence alone.
        description += description.empty() ? "" : ". ";
        description += selected ? "Selected for renaming." : "Not selected.";
    }
    return description;
}

std::vector<RowMenuEntry> rowMenuEntries(RowStyle style, const IndexedFile& file, bool renameOffered, bool renameAllowed)
{
    std::vector<RowMenuEntry> entries;
    if (renameOffered && isRenameable(file)) {
        std::string title = style == RowStyle::inlineRow ? "Rename to " + text::displayPath(*file.proposedRename) : "Rename";
        // The fields are action, title, symbol, divider after and enabled. Only the rename entry
        // has a divider and can be disabled.
        entries.push_back({RowAction::rename, std::move(title), "pencil", true, renameAllowed});
    }
    entries.push_back({RowAction::reveal, "Reveal in File Manager", "magnifyingglass", false, true});
    entries.push_back({RowAction::copyPath, "Copy Path", "doc.on.clipboard", false, true});
    return entries;
}

std::optional<FileTransformationResult> singleRenameResult(const IndexedFile& file)
{
    if (!isRenameable(file)) {
        return std::nullopt;
    }
    FileTransformationResult result;
    result.originalFile = FileItem {file.path, file.isDirectory};
    result.originalRelativePath = file.relativePath;
    result.finalRelativePath = *file.proposedRename;
    result.needsRename = true;
    result.shortenedComponents = file.shortenedComponents;
    return result;
}

EmptyListState emptyListState(long long issueCount, long long totalIndexed)
{
    if (issueCount == 0) {
        // For example, 0 issues and 1200 indexed gives "1200 files indexed, all compatible.". Any
        // other count means issues exist but the filters hide them all.
        return {"checkmark.circle", ColorName::brandGreen, "No Issues Found", std::to_string(totalIndexed) + " files indexed, all compatible."};
    }
    return {"magnifyingglass", std::nullopt, "No Matching Results", "Try adjusting your search or filters."};
}

std::string_view displayModeHelp(bool showSideBySide)
{
    return showSideBySide ? "Switch to inline view" : "Switch to side-by-side view";
}

}  // namespace tess
