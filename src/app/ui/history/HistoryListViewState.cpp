/*
 * Pure functions that turn a history batch's fields into the row texts, alert messages, row looks
 * and undo availability that the history list shows, so the view only places these plain values.
 */
#include "ui/history/HistoryListViewState.h"

#include "rename/RenamePaths.h"

namespace tess::HistoryListViewState {

std::string countText(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " operation" : " operations");
}

std::string folderName(std::string_view scanRoot)
{
    // Trailing slashes are stripped first, so "/a/photos/" names "photos"; the root trims to "/"
    // and is returned as it is rather than split.
    const std::string trimmed = RenamePaths::withoutTrailingSlash(scanRoot);
    if (trimmed == "/") {
        return trimmed;
    }
    return RenamePaths::lastComponent(trimmed);
}

std::string itemsText(std::int64_t count)
{
    return std::to_string(count) + " items";
}

std::string detailText(std::int64_t doneCount, bool interrupted, bool incomplete, bool damaged)
{
    // A damaged file overrides the count and the other flags. Otherwise both suffixes can appear,
    // interrupted first: "3 items, interrupted, incomplete".
    if (damaged) {
        return "Damaged file: cannot be read";
    }
    std::string text = itemsText(doneCount);
    if (interrupted) {
        text += ", interrupted";
    }
    if (incomplete) {
        text += ", incomplete";
    }
    return text;
}

RowLook rowLook(HistoryOperation operation)
{
    // An undo batch is orange with a badge and no Undo button; every other operation gets the
    // rename look and the button.
    if (operation == HistoryOperation::undo) {
        return {"arrow.uturn.backward.circle", true, true, false};
    }
    return {"pencil.circle", false, false, true};
}

UndoAvailability undoAvailability(std::string_view scanRoot, const std::optional<std::string>& sourcePath, bool batchRunning,
    bool resolvesToSource)
{
    // The checks run in order, so a missing source folder wins over a folder mismatch, and both
    // win over a running batch.
    if (!sourcePath || sourcePath->empty()) {
        return {false, "Open the folder this rename was made in to undo it: no source folder is open."};
    }
    // Paths are compared with trailing slashes removed, so "/a/b/" matches "/a/b". A
    // resolvesToSource of true skips this text comparison altogether.
    if (!resolvesToSource && RenamePaths::withoutTrailingSlash(scanRoot) != RenamePaths::withoutTrailingSlash(*sourcePath)) {
        return {false, "This rename was made in another folder. Open that folder as the source to undo it."};
    }
    if (batchRunning) {
        return {false, "A rename or undo is running. Undo this rename when it has finished."};
    }
    return {true, "Undo this rename"};
}

std::string deleteMessage(std::string_view folderName, std::string_view dateText)
{
    std::string message = "Delete the history entry for ";
    message += folderName;
    message += " from ";
    message += dateText;
    message += "?";
    return message;
}

std::string undoMessage(std::string_view folderName, std::int64_t count)
{
    std::string message = "Reverse the rename operation on ";
    message += folderName;
    message += "? This will restore ";
    message += std::to_string(count);
    message += " items to their original names.";
    return message;
}

RowButtonText rowButtonText(RowButton button)
{
    // deleteEntry and any value outside the enum both fall through to the Delete texts after the
    // switch.
    switch (button) {
    case RowButton::viewReport:
        return {"View", "View report"};
    case RowButton::undo:
        return {"Undo", "Undo this rename"};
    case RowButton::deleteEntry:
        break;
    }
    return {"Delete", "Delete history entry"};
}

std::string rowAccessibleName(std::string_view folderName, std::string_view dateText, std::string_view detailText, bool undoBatch)
{
    std::string name(folderName);
    // Date and detail each follow a comma and a space, as in "photos, <date>, 3 items", and undo
    // batches add ", undo".
    for (const std::string_view part : {dateText, detailText}) {
        name += ", ";
        name += part;
    }
    if (undoBatch) {
        name += ", undo";
    }
    return name;
}

}  // namespace tess::HistoryListViewState
