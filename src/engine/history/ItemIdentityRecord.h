#pragma once

#include "history/HistoryRecord.h"
#include "rename/ItemIdentity.h"
#include "rename/SourceFileRenamer.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// The identity of an item a batch moved, kept in the batch's journal and
// history file so that the undo moves back only that item: an "SM" record
// with the item's path after the move, no final path, status "ok" and the text
//   "identity <when> dev <n> ino <n> kind <f|d|l|p|s|c|b|?> birth <s.n|-> size <n> change <s.n>"
// where <when> is "after" for a reading taken right after the move and
// "before" for one taken before it (the change time of which the move then
// changed). Written just before the record of the move it belongs to, so a
// file cut after the move's record never leaves the move without it.
class ItemIdentityRecord {
public:
    ItemIdentityRecord() = delete;

    // The words its text begins with.
    static constexpr std::string_view kPrefix = "identity ";

    struct Recorded {
        std::string path;  // where the batch left the item
        ItemIdentity identity;
        bool readAfterMove = false;
    };

    static HistoryRecord make(const std::string& path, const ItemIdentity& identity, bool readAfterMove);
    // Only the form make() writes; nothing for any other record.
    static std::optional<Recorded> read(const HistoryRecord& record);
    // Every such record of `records` by path; a later one of a path wins (a
    // reading after the move follows the one before it).
    static std::map<std::string, Recorded> readAll(const std::vector<HistoryRecord>& records);

    // `records` with the identity of each item `batch` moved (renamed, or
    // moved along by a folder merge) put just before the ok record of its
    // move (the same two paths), taken after the move where that reading was
    // made, else before it.
    static std::vector<HistoryRecord> withIdentities(std::vector<HistoryRecord> records,
        const SourceFileRenamer::RenameBatchResult& batch);
};

}  // namespace tess
