#pragma once

#include "history/HistoryRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tess {

// What a record means to this program. The plain format gives "SM" records
// no meaning and every reader of it passes them over; this program keeps its
// own notes in them, each told apart by its paths and the start of its text.
// To add a kind of note: a value here, its text form in HistoryRecordKinds
// (classify and a maker), and, when it is no step, nothing else: every
// reader passes over notes it does not act on.
enum class HistoryRecordKind {
    fileMove,  // "F"
    folderMove,  // "D"
    removedFolder,  // "RD"
    createdFolder,  // "CD"
    // "SM" records:
    mergeMove,  // an item a folder merge moved along: both paths, no text
    mergeRemovedIntoCreated,  // journals: a subfolder a merge into a folder the batch made emptied: one path
    folderOwner,  // "folder owner <uid>:<gid> mode <octal>" (FolderOwnerRecord)
    removedFolderState,  // "removed folder <uid>:<gid> mode <octal> times ..." (RemovedFolderRecord)
    itemIdentity,  // "identity ..." (ItemIdentityRecord)
    checksum,  // journals: "sum <16 hex digits>", the checksum of every byte before the record
    boot,  // journals: "boot <id>", the boot the batch ran in
    // No paths, no text: in a journal, every step announced before it is
    // settled; in a history file, its end (see endMarkFollows).
    settled,
    // History files: "ends with a checksum and a mark", the first record of
    // a file that ends with a checksum record over every byte before it and
    // a settled mark, so that a file cut at a record boundary, or inside its
    // last token, is known to be cut, and one whose bytes changed is known
    // to be damaged, without its seal. Files written before the checksum
    // say "ends with a mark" and end with the mark alone.
    endMarkFollows,
    recordsMayBeLost,  // journals: settled by a reader that found records may have been lost
    otherMetadata,  // any other "SM" record
};

class HistoryRecordKinds {
public:
    HistoryRecordKinds() = delete;

    // The kind of `record`; nothing when its text claims a kind of note whose
    // form it does not have (a number out of range, a cut text): damage.
    static std::optional<HistoryRecordKind> classify(const HistoryRecord& record);

    // A record no step stands for: nothing moved or was made for it.
    static bool isNote(HistoryRecordKind kind);

    static HistoryRecord checksumRecord(std::uint64_t value);
    static std::optional<std::uint64_t> checksumOf(const HistoryRecord& record);
    static HistoryRecord bootRecord(std::string_view bootId);
    static std::string bootOf(const HistoryRecord& record);
    static HistoryRecord settledMark();
    static HistoryRecord endMarkFollowsRecord();
    // The text of the first record of files written before they ended with
    // a checksum.
    static constexpr std::string_view kOlderEndMarkFollows = "ends with a mark";
    // The words a checksum record's text begins with.
    static constexpr std::string_view kChecksumPrefix = "sum ";
    static HistoryRecord recordsMayBeLostMark();
};

}  // namespace tess
