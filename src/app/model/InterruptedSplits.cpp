/*
 * Finds folders that a stopped rename batch left split between the original folder and one it
 * made, and withholds renames that would keep the two parts apart. find reads the non-hidden
 * journal files of the history folder in sorted order and skips live batches, other roots and
 * non-rename operations. For each made folder that still holds a moved item, while its original
 * folder is still a directory, it yields a Split. refuse then drops each instruction whose current
 * path lies in a split folder and whose target lies outside the made part, returning it as a
 * failure.
 */
#include "model/InterruptedSplits.h"

#include "history/HistoryFile.h"
#include "history/HistoryJournal.h"
#include "history/HistoryUndo.h"
#include "rename/RenamePaths.h"

#include <dirent.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace tess {

namespace {

// Root-relative `path` is `folder` or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view folder)
{
    // The separator check keeps siblings apart: "a/b" is below "a", but "ab" is not.
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The journals of stopped batches in `historyFolder`, by path.
std::vector<std::string> journalsIn(const std::string& historyFolder)
{
    std::vector<std::string> journals;
    // A missing or unreadable folder yields no journals, so find returns nothing.
    DIR* folder = ::opendir(historyFolder.c_str());
    if (folder == nullptr) {
        return journals;
    }
    const std::string extension = "." + std::string(HistoryJournal::kExtension);
    while (const dirent* item = ::readdir(folder)) {
        const std::string_view name = item->d_name;
        // Hidden names are skipped; only names ending in "." plus kExtension count.
        if (!name.empty() && name.front() != '.' && name.ends_with(extension)) {
            journals.push_back(historyFolder + "/" + std::string(name));
        }
    }
    ::closedir(folder);
    // Sorted by path, so splits come out in the same order whatever order readdir gives.
    std::sort(journals.begin(), journals.end());
    return journals;
}

// The folders `records` made that an item the batch moved still sits in,
// each with the folder it was made for (HistoryUndo's mapping).
std::map<std::string, std::string> madeFoldersHoldingItems(const std::vector<HistoryRecord>& records, const std::string& root,
    FileSystemOps& fs)
{
    std::set<std::string> made;
    for (const HistoryRecord& record : records) {
        // Only folders whose creation succeeded count as made.
        if (record.type == HistoryRecordType::createdDirectory && record.status == HistoryRecordStatus::ok) {
            made.insert(record.originalRelativePath);
        }
    }
    const std::map<std::string, std::string> mapping = HistoryUndo::createdFolderMapping(records, made);
    std::map<std::string, std::string> holding;
    for (const HistoryRecord& record : records) {
        // Stops early once every mapped folder is known to hold an item.
        if (holding.size() == mapping.size()) {
            break;
        }
        const bool moved = record.type == HistoryRecordType::file || record.type == HistoryRecordType::directory
            || record.type == HistoryRecordType::storedMetadata;
        // Only successful moves that recorded a new path.
        if (!moved || record.status != HistoryRecordStatus::ok || record.finalRelativePath.empty()) {
            continue;
        }
        // The made folders above the item's new path not known yet to hold an item.
        std::vector<std::map<std::string, std::string>::const_iterator> above;
        const std::string& path = record.finalRelativePath;
        // Checks each leading folder of the new path: for "n/x/f.txt" it checks "n" and then "n/x"
        // against the mapping.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            const auto found = mapping.find(path.substr(0, slash));
            if (found != mapping.end() && holding.count(found->first) == 0) {
                above.push_back(found);
            }
        }
        struct stat status { };
        // lstat confirms the moved item is still where the batch put it; a missing item marks no
        // folder as holding one.
        if (above.empty() || fs.lstat(RenamePaths::join(root, path), status) != 0) {
            continue;
        }
        for (const auto& folder : above) {
            holding.insert(*folder);
        }
    }
    return holding;
}

}  // namespace

std::vector<InterruptedSplits::Split> InterruptedSplits::find(const std::string& historyFolder, const std::string& root,
    FileSystemOps& fs)
{
    std::vector<Split> splits;
    for (const std::string& journal : journalsIn(historyFolder)) {
        // Nothing for a batch that still runs. The journal is read once.
        if (HistoryJournal::isLive(journal)) {
            continue;
        }
        const Result<HistoryFile::Loaded> loaded = HistoryFile::load(journal, fs);
        // Unloadable journals, other roots and non-rename batches are skipped.
        if (!loaded.ok() || loaded.value().entry.scanRoot != root || loaded.value().entry.operation != HistoryOperation::rename) {
            continue;
        }
        for (const auto& [made, folder] : madeFoldersHoldingItems(loaded.value().entry.records, root, fs)) {
            struct stat status { };
            // A split is reported only while the original folder is still a directory, so that
            // both parts exist.
            if (fs.lstat(RenamePaths::join(root, folder), status) == 0 && S_ISDIR(status.st_mode)) {
                splits.push_back({folder, made, journal});
            }
        }
    }
    return splits;
}

std::vector<SourceFileRenamer::FailedItem> InterruptedSplits::refuse(std::vector<RenameInstruction>& instructions,
    const std::vector<Split>& splits, const std::string& errorDomain)
{
    std::vector<SourceFileRenamer::FailedItem> refused;
    if (splits.empty()) {
        return refused;
    }
    std::erase_if(instructions, [&](const RenameInstruction& instruction) {
        for (const Split& split : splits) {
            // Example: split folder "A", made part "B". "A/x"→"C/x" is refused, "A/x"→"B/x" is
            // kept, and "Z"→"A2" is untouched. Each instruction is refused at its first matching
            // split, so it gives one failure.
            if (isAtOrBelow(instruction.currentRelativePath, split.folder) && !isAtOrBelow(instruction.targetRelativePath, split.madeFolder)) {
                refused.push_back({instruction.currentRelativePath,
                    Error {errorDomain, -1,
                        "Not renamed: a rename that was interrupted moved part of " + split.folder + " into " + split.madeFolder
                            + ", and this would leave the folder in two parts. Undo the interrupted rename from History first, then retry."}});
                return true;
            }
        }
        return false;
    });
    return refused;
}

}  // namespace tess
