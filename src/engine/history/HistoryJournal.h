#pragma once

#include "core/Error.h"
#include "history/HistoryChecksum.h"
#include "history/HistoryEntry.h"
#include "history/TransformationHistory.h"
#include "rename/BatchRecorder.h"
#include "rename/FileSystemOps.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tess {

// The record of a batch while it runs: a file "<name>.tsjournal" in the
// history folder, in the history file format, created (and made durable)
// before the batch's first step and appended to before every step. Each
// write is one write(2) of whole records ending in a checksum record over
// every byte of the journal before it (HistoryRecordKind::checksum), so a
// reader takes a record only when it is whole and what was written, and
// knows where records may have been lost. The first write after the header
// names the boot the batch runs in.
//
// Each record reaches the kernel before its step is taken, so a killed
// process leaves a record of everything it did. Against a power loss the
// records are synced to disk every kSyncEvery records and at each folder
// merge, but never more often than every kSyncInterval: on a busy disk a
// sync can take longer than the steps it covers. So a journal left behind by
// an earlier boot may lack the records of steps that were taken: it is read
// as possibly incomplete.
//
// A move is announced with the identity of the item (ItemIdentityRecord,
// taken before it moves) in the same write, and the identity as it is right
// after the move follows in a write of its own: the undo moves back only
// that item. An item a folder merge moves along is an "SM" record (original
// path, final path); a subfolder the merge emptied and removed, an "RD"
// record, or, in a merge into a folder the batch made, an "SM" record with an
// empty final path (the batch's history file leaves such a folder out: it
// goes back with the made folder's contents).
//
// Before the step that makes a folder in place of another (the final path of
// a renamed folder), the owner, group and mode of the other are written as
// the history file writes them (FolderOwnerRecord), so that the undo of a
// batch stopped at any moment gives them back to the folder it makes again.
// Such a record is no step: nothing withdraws it and it is never checked
// against the disk. So is the record, before a folder is removed, of the
// owner, group, mode and times it had before the batch (RemovedFolderRecord).
//
// A step announced and then withdrawn leaves an ok record followed by a
// fail record of the same step; a reader cancels the two. Steps run one
// after the other, so a record followed by any other was taken or
// withdrawn; only the last step (or the last chain of folders made at once)
// may have been announced and never taken. The first reader of a journal
// left behind checks those steps against the disk, appends a withdrawal for
// each that did not happen and a "settled" mark (preceded by a mark that
// records may have been lost, when it found so), so every later reading
// counts the same. Where that cannot be appended (a read-only or full
// volume, a journal whose tail is damaged), what the first reader found is
// kept beside the journal and in memory, so that an undo, which puts the
// items back, does not change what later readings count. A batch that ran to
// its end writes the mark itself (`markComplete`).
//
// When the batch has finished and its history file is saved, `finish`
// removes the journal. A journal left behind is a batch that never
// finished: the history lists it as interrupted, and its undo restores
// what it did.
//
// While its batch runs, the journal holds an exclusive lock on its file;
// the list skips a journal whose lock is held.
class HistoryJournal final : public BatchRecorder {
public:
    static constexpr std::string_view kExtension = "tsjournal";
    static constexpr std::uint64_t kSyncEvery = 256;
    static constexpr std::chrono::milliseconds kSyncInterval {50};

    // Creates the journal of a batch described by `header` (its timestamp,
    // scan root, operation and parent id; its records are ignored) in
    // `folder` (default: the history folder, created when missing). The
    // error's message is the sentence for the user: without its journal a
    // batch must not start.
    // `bootId` is the boot the batch runs in (tests give another).
    static Result<std::unique_ptr<HistoryJournal>> begin(const HistoryEntry& header,
        const std::optional<std::string>& folder = std::nullopt, const std::string& bootId = currentBootId());

    // The kernel's id of this boot (/proc/sys/kernel/random/boot_id); empty
    // when it cannot be read.
    static const std::string& currentBootId();

    ~HistoryJournal() override;
    HistoryJournal(const HistoryJournal&) = delete;
    HistoryJournal& operator=(const HistoryJournal&) = delete;

    Status willDo(Step step, const std::string& from, const std::string& to) override;
    Status willMove(Step step, const std::string& from, const std::string& to, const ItemIdentity& item) override;
    void didMove(const std::string& to, const ItemIdentity& item) override;
    Status didFail(Step step, const std::string& from, const std::string& to, const std::string& error) override;
    Status willReplaceFolder(const ReplacedFolder& folder) override;
    Status willRemoveFolder(const RemovedFolder& folder) override;
    void checkpoint() override;

    // Records a step taken outside the renamer (a folder the clean-up is
    // about to remove, as a "RD" record).
    Status append(const HistoryRecord& record);

    // Every announced step has been taken or withdrawn: writes the settled
    // mark and syncs, so a journal the batch cannot remove reads as it is.
    Status markComplete();

    // The batch's history file is saved: the journal is no longer needed.
    Status finish();

    const std::string& path() const { return m_path; }

    // --- reading ---------------------------------------------------------

    // The entry a journal holds, as HistoryReader reads it (records up to
    // its last whole write), each withdrawn step cancelled against its
    // announcement; its own marks are not among the records. Not settled
    // against the disk.
    static Result<HistoryEntry> parseJournal(std::string_view bytes);

    struct Reading {
        HistoryEntry entry;
        // Records may have been lost: its tail is not whole records, a
        // reader found so, or it was left unsettled by an earlier boot (a
        // power loss may have taken records of steps that were taken).
        bool incomplete = false;
    };
    // A journal left behind, settled: steps that may never have been taken
    // are checked against the disk under the journal's scan root, and what
    // was found is appended (to the file when its lock can be taken, it can
    // be written and it ends in a whole write; to what is returned in any
    // case). A journal whose batch still runs is read as it is. A damaged
    // journal is an error.
    static Result<Reading> readSettled(const std::string& path, FileSystemOps& fs = FileSystemOps::posix());

    // The history list's row of a journal left behind (interrupted); a
    // journal that is damaged is shown as such when its header is whole;
    // nothing for a journal whose batch still runs, or one that is no
    // history file or cannot be read.
    static std::optional<TransformationHistory::HeaderSummary> readSummary(const std::string& path);

    // Another batch holds the journal's lock: it is still running.
    static bool isLive(const std::string& path);

    // Appends `records` and the checksum record that ends a write to `out`;
    // `chain` holds the checksum of every byte before and is carried on.
    static void appendWrite(std::string& out, HistoryChecksum& chain, const HistoryRecord* records, std::size_t count);

private:
    HistoryJournal(int fd, std::string path, std::uint64_t size, HistoryChecksum chain);
    // One write of `records`; a write that fails is taken back whole.
    Status write(std::initializer_list<HistoryRecord> records);
    // The lock is advisory and only tells the list that a batch still runs;
    // a file system without locks (flock's `error`) must not keep a batch
    // from starting, nor a journal from being settled.
    static bool locksUnsupported(int error);

    int m_fd;
    std::string m_path;
    std::uint64_t m_size;
    HistoryChecksum m_chain;
    // Syncs what was written unless the last sync is more recent than
    // kSyncInterval (or `force`).
    void sync(bool force);

    std::uint64_t m_unsynced = 0;
    std::chrono::steady_clock::time_point m_lastSync;
    std::string m_buffer;
};

}  // namespace tess
