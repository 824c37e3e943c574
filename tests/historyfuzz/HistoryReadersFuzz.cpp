/*
 * Checks that the history readers agree with one another and with the whole-file parsers, and
 * builds a seed corpus of history files and journals for fuzzing. checkHistoryReaders reads the
 * same bytes four ways: strictly, as a plain history file, as a sealed file when an original is
 * given, and as a journal. Each reading goes through readEveryWay, which compares the whole
 * reading with readings fed in pieces. The verdicts are then cross-checked against
 * TransformationHistory::parse and HistoryJournal::parseJournal, and the first disagreement comes
 * back as a message, or an empty string when none is found. historyCorpus serializes fixed batches
 * and writes real journals through HistoryJournal in a temporary folder, some completed and some
 * left without their last record and completion mark.
 */
#include "HistoryReadersFuzz.h"

#include "history/FolderOwnerRecord.h"
#include "history/HistoryChecksum.h"
#include "history/HistoryJournal.h"
#include "history/HistoryReader.h"
#include "history/ItemIdentityRecord.h"
#include "history/RemovedFolderRecord.h"
#include "history/TransformationHistory.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tess::fuzz {

namespace {

// One reading: the reader's final verdict plus every record it handed to its callback, in order.
struct Read {
    HistoryReader::Verdict verdict;
    std::vector<HistoryRecord> records;
};

// Reads `bytes` in pieces of `piece` bytes (0: whole).
Read readIn(std::string_view bytes, const HistoryReader::Context& context, std::size_t piece)
{
    Read out;
    // The record kind is ignored, so two readings only differ in records by content or order.
    HistoryReader reader(context, [&out](const HistoryRecord& record, HistoryRecordKind) { out.records.push_back(record); });
    if (piece == 0) {
        reader.feed(bytes);
    }
    // The loop is skipped when piece is 0; otherwise the last piece may be short, e.g. 10 bytes in
    // pieces of 3 are fed as 3, 3, 3, 1, since substr clamps the count.
    for (std::size_t at = 0; piece > 0 && at < bytes.size(); at += piece) {
        reader.feed(bytes.substr(at, piece));
    }
    // The verdict is taken only from finish, after all bytes have been fed.
    out.verdict = reader.finish();
    return out;
}

bool sameReading(const Read& a, const Read& b)
{
    const HistoryReader::Verdict& x = a.verdict;
    const HistoryReader::Verdict& y = b.verdict;
    return a.records == b.records && x.state == y.state && x.damage == y.damage && x.isHistoryFile == y.isHistoryFile
        && x.header == y.header && x.tokenCount == y.tokenCount && x.settled == y.settled && x.bootId == y.bootId
        && x.wholeEnd == y.wholeEnd && x.chainAtWholeEnd == y.chainAtWholeEnd && x.recordsMayBeLost == y.recordsMayBeLost;
}

// Gives an empty name for a value outside the three states.
std::string stateName(HistoryReader::State state)
{
    switch (state) {
    case HistoryReader::State::complete:
        return "complete";
    case HistoryReader::State::incomplete:
        return "incomplete";
    case HistoryReader::State::damaged:
        return "damaged";
    }
    return {};
}

// The same reading whole and in pieces of several sizes; the whole one.
std::string readEveryWay(std::string_view bytes, const HistoryReader::Context& context, const char* what, Read& whole)
{
    whole = readIn(bytes, context, 0);
    for (const std::size_t piece : {std::size_t {1}, std::size_t {3}, std::size_t {64}, std::size_t {4096}}) {
        // Sizes not below the length are skipped, because they would feed everything in one piece,
        // the same as the whole reading; e.g. 50 bytes are tested in pieces of 1 and 3 only.
        if (piece < bytes.size() && !sameReading(whole, readIn(bytes, context, piece))) {
            return std::string(what) + ": read in pieces of " + std::to_string(piece) + " bytes, not as when read whole ("
                + stateName(whole.verdict.state) + ")";
        }
    }
    return {};
}

// Builds the seal for `original`: its length, its record count and a checksum over all its bytes.
HistorySeal::Content sealOf(std::string_view bytes)
{
    HistoryChecksum checksum;
    checksum.add(bytes);
    HistoryReader::Context strict;
    strict.strict = true;
    const HistoryReader::Verdict verdict = readIn(bytes, strict, 0).verdict;
    // Counts six tokens before the records and five per record, e.g. 16 tokens give (16 - 6) / 5 =
    // 2 records; the guard keeps the unsigned subtraction from wrapping when there are fewer than
    // six.
    const std::uint64_t records = verdict.tokenCount >= 6 ? (verdict.tokenCount - 6) / 5 : 0;
    return {bytes.size(), records, checksum.value()};
}

}  // namespace

std::string checkHistoryReaders(std::string_view bytes, std::string_view original)
{
    HistoryReader::Context strict;
    strict.strict = true;
    Read parsed;
    if (std::string broken = readEveryWay(bytes, strict, "strict parse", parsed); !broken.empty()) {
        return broken;
    }
    const bool parses = TransformationHistory::parse(bytes).ok();
    // The strict reading must be damaged exactly when the strict parse fails, in both directions.
    if (parses != (parsed.verdict.state != HistoryReader::State::damaged)) {
        return "the strict parse and the strict reading disagree";
    }

    Read history;
    HistoryReader::Context plain;
    if (std::string broken = readEveryWay(bytes, plain, "history file", history); !broken.empty()) {
        return broken;
    }
    // Only one direction is required here: the plain reader may accept more than the strict parse,
    // but never less.
    if (parses && history.verdict.state == HistoryReader::State::damaged) {
        return "a file the strict parse takes is damaged to the reader: " + history.verdict.damage.message;
    }

    if (!original.empty()) {
        HistoryReader::Context sealed;
        // The seal describes the unmutated original, while fileSize is the size of the bytes
        // actually being read.
        sealed.seal = sealOf(original);
        sealed.fileSize = bytes.size();
        Read read;
        if (std::string broken = readEveryWay(bytes, sealed, "sealed history file", read); !broken.empty()) {
            return broken;
        }
        // Covered means the bytes still begin with the whole original, e.g. a 100-byte original
        // with 20 bytes appended is covered, but the same file cut to 90 bytes is not.
        const bool covered = bytes.size() >= original.size() && bytes.substr(0, original.size()) == original;
        if (read.verdict.state == HistoryReader::State::complete && !covered) {
            return "a sealed file whose bytes changed reads as complete";
        }
        // A damaged verdict is only a fault when the original itself parses, since a broken
        // original may be rejected for its own sake.
        if (covered && read.verdict.state == HistoryReader::State::damaged && TransformationHistory::parse(original).ok()) {
            return "a sealed file that holds what its seal covers is damaged: " + read.verdict.damage.message;
        }
    }

    Read journal;
    HistoryReader::Context asJournal;
    asJournal.source = HistoryReader::Source::journal;
    if (std::string broken = readEveryWay(bytes, asJournal, "journal", journal); !broken.empty()) {
        return broken;
    }
    // Damage must match the journal parser in both directions, like the strict check above.
    if (HistoryJournal::parseJournal(bytes).ok() != (journal.verdict.state != HistoryReader::State::damaged)) {
        return "the journal parse and the reader disagree on damage";
    }
    // When both the mutated journal and its original carry checksums, every record the reader
    // hands on must be one the original yields, in the same order.
    if (journal.verdict.checked && !original.empty()) {
        HistoryReader::Context originalJournal = asJournal;
        const Read from = readIn(original, originalJournal, 0);
        // The size test comes first so std::equal never reads past the end of the original's
        // records.
        const bool prefix = journal.records.size() <= from.records.size()
            && std::equal(journal.records.begin(), journal.records.end(), from.records.begin());
        if (from.verdict.checked && !prefix) {
            return "a journal with checksums hands on records its original does not hold";
        }
    }
    return {};
}

namespace {

HistoryRecord record(std::string original, std::string final, HistoryRecordType type,
    HistoryRecordStatus status = HistoryRecordStatus::ok, std::string error = {})
{
    return {std::move(original), std::move(final), type, status, std::move(error)};
}

// Only inode, kind and the birth flag vary between identities; every other field is fixed.
ItemIdentity identity(ino_t inode, mode_t kind, bool birth)
{
    return {2049, inode, kind, birth, 1'700'000'000, 5, 12, 1'700'000'100, 7};
}

// A fixed timestamp and records covering every record type, failure statuses, and non-ASCII UTF-8
// bytes in error text make each call give the same bytes. A parent history ID is set only for an
// undo.
HistoryEntry batch(HistoryOperation operation)
{
    HistoryEntry entry;
    entry.timestamp = std::chrono::system_clock::from_time_t(1'741'183'629);
    entry.scanRoot = "/data/Photos";
    entry.operation = operation;
    entry.parentHistoryID = operation == HistoryOperation::undo ? "2025-03-05_140709_Photos" : "";
    entry.records = {ItemIdentityRecord::make("a_1.txt", identity(11, S_IFREG, true), true),
        record("a:1.txt", "a_1.txt", HistoryRecordType::file),
        ItemIdentityRecord::make("Docs 2", identity(12, S_IFDIR, false), false),
        record("Docs", "Docs 2", HistoryRecordType::directory),
        record("b?.txt", "b_.txt", HistoryRecordType::file, HistoryRecordStatus::fail, "Permission denied. caf\xC3\xA9"),
        record("v.txt", "v_.txt", HistoryRecordType::file, HistoryRecordStatus::verifyFail,
            "Neither original nor target holds the renamed item \xE2\x80\x94 the target is another item."),
        record("Shared", "", HistoryRecordType::removedDirectory), record("Shared_", "", HistoryRecordType::createdDirectory),
        ItemIdentityRecord::make("New/sub", identity(13, S_IFDIR, true), true),
        record("Old/sub", "New/sub", HistoryRecordType::storedMetadata),
        FolderOwnerRecord::make({"Shared", 4242, 4343, 02770}),
        RemovedFolderRecord::make({"Shared", 4242, 4343, 02770, {1700000000, 5}, {1700000001, 999999999}})};
    return entry;
}

std::string journalBytes(bool killed, HistoryOperation operation)
{
    // mkdtemp fills in the trailing X characters in place; on failure the empty result is dropped
    // by historyCorpus.
    char folder[] = "/tmp/tessaline-fuzz-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        return {};
    }
    std::string bytes;
    {
        HistoryEntry header = batch(operation);
        auto journal = HistoryJournal::begin(header, std::string(folder), "0e8f9a7c-5d1b-4c2a-9f3e-7b6a5d4c3b2a");
        if (journal.ok()) {
            HistoryJournal& j = **journal;
            using Step = BatchRecorder::Step;
            (void)j.willReplaceFolder({"Shared", 4242, 4343, 02770});
            (void)j.willDo(Step::createFolder, "Shared_", "");
            (void)j.willMove(Step::moveFile, "Shared/x:y", "Shared_/x_y", identity(21, S_IFREG, true));
            // Each willMove is followed by didMove or didFail, as in a batch that reached that
            // step.
            j.didMove("Shared_/x_y", identity(21, S_IFREG, true));
            (void)j.willMove(Step::moveFile, "b?.txt", "b_.txt", identity(22, S_IFREG, false));
            (void)j.didFail(Step::moveFile, "b?.txt", "b_.txt", "Permission denied.");
            (void)j.willMove(Step::mergeMove, "Shared/keep", "Shared_/keep", identity(23, S_IFREG, true));
            j.didMove("Shared_/keep", identity(23, S_IFREG, true));
            (void)j.willRemoveFolder({"Shared", 4242, 4343, 02770, {1700000000, 5}, {1700000001, 999999999}});
            (void)j.willDo(Step::removeFolder, "Shared", "");
            // Without the final record and completion mark, the journal stands for a batch stopped
            // after its last folder removal was announced.
            if (!killed) {
                (void)j.append(record("v.txt", "v_.txt", HistoryRecordType::file, HistoryRecordStatus::verifyFail, "Neither"));
                (void)j.markComplete();
            }
            // The journal's bytes are read while it is still open, before finish is called on it.
            std::ifstream in(j.path(), std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            bytes = content.str();
            (void)j.finish();
        }
    }
    ::rmdir(folder);
    return bytes;
}

}  // namespace

std::vector<std::string> historyCorpus()
{
    std::vector<std::string> corpus;
    // Each operation gives the current file content and the older serialization.
    for (const HistoryOperation operation : {HistoryOperation::rename, HistoryOperation::undo}) {
        corpus.push_back(TransformationHistory::fileContent(batch(operation)));
        corpus.push_back(TransformationHistory::serialize(batch(operation)));  // older files: no marks
    }
    // A batch with no records at all, in both forms.
    HistoryEntry empty = batch(HistoryOperation::rename);
    empty.records.clear();
    corpus.push_back(TransformationHistory::fileContent(empty));
    corpus.push_back(TransformationHistory::serialize(empty));
    for (const bool killed : {false, true}) {
        for (const HistoryOperation operation : {HistoryOperation::rename, HistoryOperation::undo}) {
            // A journal that could not be written gives no bytes and is left out.
            if (std::string journal = journalBytes(killed, operation); !journal.empty()) {
                corpus.push_back(std::move(journal));
            }
        }
    }
    return corpus;
}

}  // namespace tess::fuzz
