#pragma once

#include "core/Error.h"
#include "history/HistoryEntry.h"
#include "history/HistoryFileOps.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// The operations on transformation-history files. One file holds one
// HistoryEntry as NUL-separated tokens:
//   "TSHISTORY", "1", timestamp, scanRoot, operation, parentHistoryID,
//   then five tokens per record: original path, final path, type, status, error.
// Path tokens (the scan root and the records' two paths) keep their raw
// bytes; every other token is UTF-8 text. Stateless; safe from any thread.
class TransformationHistory {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    // One row of the history list.
    struct HeaderSummary {
        std::string id;  // the file name without its extension
        std::string url;  // the file's path
        TimePoint timestamp;
        std::string scanRoot;
        HistoryOperation operation = HistoryOperation::rename;
        std::int64_t recordCount = 0;  // the records read (HistoryReader), notes included
        std::int64_t userFacingCount = 0;  // records of type "F", "D" or "RD", any status
        // What the batch actually did, by the one count rule (countsAsDone):
        // the number the history row and the undo alert show.
        std::int64_t doneCount = 0;
        // The journal of a batch that never finished (a crash, a kill): it
        // lists what was done up to then and can be undone.
        bool interrupted = false;
        // The file may have been cut short after it was written (it is
        // shorter than its seal says, it ends inside a record, or in a run of
        // zeros where records should be), or a journal's records may have
        // been lost: records after its last whole one are unknown.
        bool incomplete = false;
        // The file cannot be read: a version this program does not know, a
        // token or date that is no valid one, contents that fail their
        // checksum. Its undo is refused.
        bool damaged = false;

        friend bool operator==(const HeaderSummary&, const HeaderSummary&) = default;
    };

    static constexpr std::string_view kMagic = "TSHISTORY";
    static constexpr std::string_view kVersion = "1";
    static constexpr std::string_view kExtension = "tshistory";
    static constexpr std::size_t kHeaderTokenCount = 6;
    static constexpr std::size_t kTokensPerRecord = 5;
    // The longest file name save() produces, in UTF-8 bytes.
    static constexpr std::size_t kMaxFileNameBytes = 200;

    // The folder "history" in the application's data folder.
    static std::string historyDirectory();

    // Writes the entry (fileContent) into a new file of `folder` (default:
    // historyDirectory(), created when missing), sealed (HistorySeal), and
    // returns the file's path. The file is written
    // to a temporary file, synced and moved into place without replacing
    // anything: a name already taken gets "-2", "-3", ... before the extension.
    // Where the file system offers neither a no-replace rename nor hard
    // links, the file is written under a name created exclusively instead.
    static Result<std::string> save(const HistoryEntry& entry, const std::optional<std::string>& folder = std::nullopt,
        HistoryFileOps& ops = HistoryFileOps::posix());

    // Strict parse of a whole file as it was written; the first failing
    // check ends it. (Reading a file that may have been cut or damaged since:
    // HistoryFile::load.)
    static Result<HistoryEntry> parse(std::string_view bytes);

    // The list's row of a history file: nothing when it is no history file
    // (its magic and six header tokens are not there) or cannot be read.
    // Read by the same rules as every reading (HistoryReader): a file whose
    // header is whole is listed, as incomplete or damaged when it is.
    static std::optional<HeaderSummary> readHeader(const std::string& path);

    // The readable history files of `folder` (default: historyDirectory()),
    // newest first; hidden files and other extensions are skipped. A folder
    // that cannot be listed gives an empty list.
    static std::vector<HeaderSummary> listHistories(const std::optional<std::string>& folder = std::nullopt);

    // Removes one history file (or journal).
    static Status deleteHistory(const std::string& path);

    // The one count rule: a record counts as done when it has status ok and
    // is a file or folder rename or, in a rename batch, a removed folder, or,
    // in an undo, a folder the undo made again. Failed records, failed
    // verifications, folders a rename batch created and stored metadata
    // (such as the moves of a folder merge) never count.
    static bool countsAsDone(HistoryOperation operation, HistoryRecordType type, HistoryRecordStatus status);
    // The records that count as done, less each rename that the batch's
    // verification then found otherwise (a "verify-fail" record with the same
    // two paths): the batch's message does not count those as renamed either.
    static std::int64_t doneCount(const HistoryEntry& entry);

    // Appends one record as the file holds it: a NUL, then its five tokens.
    static void appendRecord(std::string& out, const HistoryRecord& record);

    // What an undo of `entry` does, in order: "RD" folders to recreate
    // (shallowest first), "D" moves to reverse (outer first), "F" moves to
    // reverse (entry order), "CD" folders to remove (deepest first). Only
    // records with status ok take part; paths of "D" and "F" are swapped.
    static HistoryEntry undoPlan(const HistoryEntry& entry);

    // "yyyy-MM-dd_HHmmss" (local time) + "_" + the scan root's last component
    // ("/", " " and ":" made "_", at most 50 characters) + ".tshistory", cut
    // on a character boundary so the whole name has at most kMaxFileNameBytes.
    static std::string makeFileName(TimePoint timestamp, std::string_view scanRoot);

    // The file content. The version token is always "1". A NUL inside a token
    // (impossible in a real path) is written as U+FFFD so the token structure
    // always holds; the error and parent-id texts are written as valid UTF-8.
    static std::string serialize(const HistoryEntry& entry);

    // The bytes save() writes: serialize() of the entry with a first record
    // that says the file ends with a checksum and a mark, and those two as
    // its last records (HistoryRecordKind::endMarkFollows, ::checksum,
    // ::settled), which every reader of the format passes over.
    static std::string fileContent(const HistoryEntry& entry);
    // The records fileContent() puts around the entry's.
    static constexpr std::size_t kRecordsAroundEntry = 3;

    // Creates `folder` with its missing parents unless a folder is there.
    static Status ensureHistoryDirectory(const std::string& folder);
    // The same, answering 0 or the reason as an errno.
    static int makeHistoryDirectory(const std::string& folder);

private:
    static std::string makeFileName(TimePoint timestamp, std::string_view scanRoot, unsigned sequence);
};

}  // namespace tess
