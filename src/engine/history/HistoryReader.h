#pragma once

#include "core/Error.h"
#include "history/HistoryChecksum.h"
#include "history/HistoryEntry.h"
#include "history/HistoryRecordKind.h"
#include "history/HistorySeal.h"
#include "history/HistoryUtf8Stream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tess {

// The one reader of the bytes of history files and journals. The history
// list, the report, the undo and the journal's settlement all read through
// it, so every one of them reads a file by the same rules:
//
// - Tokens are separated by NULs. The scan root and the two paths of every
//   record are raw bytes; every other token is UTF-8 text.
// - The header is six tokens, the magic first. A file whose header is whole
//   is a history file: the list shows it, as incomplete or damaged when so.
// - A record is acted on only when each of its five tokens is whole and
//   valid: its type, its status, its text, and the form of the note its text
//   claims to be (HistoryRecordKinds).
// - A file may have been cut when it ends inside a record or inside a
//   character, in a run of two NULs or more where records should be (what a
//   power loss leaves when a file's size reached the disk and its data did
//   not), or short of the size its seal gives. Its last record is then
//   dropped whatever it says, since the cut may have shortened its last
//   token; the record's tokens that end before the cut must still be valid.
//   Such a file is incomplete. A history file this program writes begins
//   with a note that it ends with a mark (HistoryRecordKind::endMarkFollows),
//   so that a cut at a record boundary, or inside the last token, shows
//   without a seal too; and, before the mark, a checksum record over every
//   byte before it, which must match (older files end with the mark alone).
// - A history file whose seal holds a checksum is read as far as the seal
//   reaches; the checksum must match, or the file is damaged.
// - A journal ends each write with a checksum record over every byte before
//   it. It is read up to its last record that checks and is incomplete when
//   anything follows that does not. A journal without checksum records (an
//   older one) is read by the rules of a history file without a seal.
// - A date outside 1678-2261 is damage (HistoryTimestamp).
// - Damage is told as the format's first failing check, in the format's
//   order; nothing is undone from a damaged file.
//
// Bytes are fed in pieces of any size; memory stays within the current
// record (and, for a journal, the records it has not yet seen checked).
class HistoryReader {
public:
    enum class Source { historyFile,
        journal };

    struct Context {
        Source source = Source::historyFile;
        // The bytes are the whole file as it was written: nothing is read as
        // a cut (the plain format's strict parse).
        bool strict = false;
        // A history file's seal, and the size of the file.
        std::optional<HistorySeal::Content> seal;
        std::uint64_t fileSize = 0;
    };

    enum class State { complete,
        incomplete,
        damaged };

    struct Verdict {
        State state = State::damaged;
        Error damage;  // when damaged: the reason, in the format's words
        // The magic and the six header tokens are there: a history file.
        bool isHistoryFile = false;
        // The header as read; its timestamp and operation hold only when
        // `headerValid`.
        HistoryEntry header;
        bool headerValid = false;
        bool timestampValid = false;
        std::uint64_t tokenCount = 0;  // every token, as the plain format counts them
        std::uint64_t recordsRead = 0;  // the records handed on
        // Journals.
        bool checked = false;  // it carries checksum records
        bool settled = false;  // a settled mark follows its last step
        bool recordsMayBeLost = false;  // a reader that settled it found so
        std::string bootId;  // the boot its batch ran in; empty when unknown
        std::uint64_t wholeEnd = 0;  // the bytes its whole records take: where more may be appended
        std::uint64_t chainAtWholeEnd = 0;  // the checksum state after those bytes
    };

    // Receives each record that is acted on, in file order. A journal's own
    // notes (checksum, boot, settled and records-may-be-lost marks) are told
    // in the verdict instead.
    using Sink = std::function<void(const HistoryRecord&, HistoryRecordKind)>;

    HistoryReader(Context context, Sink sink);

    // How many bytes of the file belong to it: a sealed file with a checksum
    // ends where its seal says; the rest is not read.
    static std::uint64_t bytesToRead(const Context& context);

    void feed(std::string_view bytes);
    Verdict finish();

    // The header and the records acted on, with the verdict.
    struct Reading {
        HistoryEntry entry;
        Verdict verdict;
    };
    static Reading read(std::string_view bytes, const Context& context);

private:
    struct Record {
        std::string tokens[5];
        std::uint64_t index = 0;  // the record's number in the file
        std::size_t count = 0;  // tokens read
        std::uint64_t ends[5] {};  // where each token ends
        bool utf8[5] {true, true, true, true, true};
        bool content = false;  // a byte other than NUL
        std::uint64_t start = 0;  // where its leading NUL is
        std::uint64_t hashAtStart = 0;  // the checksum of every byte before it
        std::uint64_t hashAtEnd = 0;  // ... and of it
        void reset(std::uint64_t number, std::uint64_t at, std::uint64_t hash);
        HistoryRecord toRecord() const;
    };
    // What the checks of a record's first tokens found.
    struct Assessment {
        bool utf8 = true;
        std::optional<Error> damage;
        std::optional<HistoryRecordKind> kind;  // set when all five tokens are whole and valid
        bool ok() const { return utf8 && !damage; }
    };
    static Assessment assess(const Record& record, std::size_t tokens, const HistoryRecord* whole);

    void appendToToken(std::string_view bytes);
    void endToken(bool terminated);
    void onRecord(Record& record);
    void onJournalRecord(Record& record);
    // The rule of cuts: records are handed on once a byte other than NUL
    // follows them, so the last one before a run of zeros can be dropped.
    void pushCut(Record& record);
    void confirmPending();
    // The end of the records: `last` is the record the file ends in (none
    // after a bare header); `cut` whether the file may have been cut, at `cutAt`.
    void endCut(Record* last, bool cut, std::uint64_t cutAt);
    // Checks a whole record and hands it on when it is sound.
    void checkAndHandOn(const Record& record);
    // A history file's checksum record matches every byte before it, and a
    // file that announced one has it just before its end mark; false (and
    // the file damaged) otherwise.
    bool checksumHolds(const Record& record, const HistoryRecord& built, HistoryRecordKind kind);
    // Keeps the first damage found.
    void note(const Assessment& assessment);
    void handOn(const HistoryRecord& record, HistoryRecordKind kind);
    std::optional<Error> headerDamage() const;
    Verdict verdict(State state);

    Context m_context;
    Sink m_sink;
    std::uint64_t m_limit;
    std::uint64_t m_offset = 0;
    HistoryChecksum m_hash;
    std::uint64_t m_tokenIndex = 0;
    std::uint64_t m_trailingNuls = 0;
    HistoryUtf8Stream m_utf8;
    bool m_tokenUtf8 = true;  // the current token's bytes so far
    bool m_finalCutInsideCharacter = false;
    bool m_endMarkFollows = false;  // its first record says it ends with a mark
    bool m_checksumFollows = false;  // ... and a checksum before it
    bool m_lastWasChecksum = false;  // the last record handed on was a checksum that held
    bool m_ended = false;  // ... and that mark was read
    std::string m_header[6];
    bool m_storing = true;  // false once the file is no history file
    Record m_current;
    // The last record with content, handed on once a byte other than NUL
    // follows it; and the records of nothing after it.
    Record m_pending;
    bool m_hasPending = false;
    std::uint64_t m_emptyAfterPending = 0;
    std::uint64_t m_firstEmptyIndex = 0;
    bool m_utf8Damage = false;
    std::optional<Error> m_recordDamage;
    // Journals.
    std::vector<Record> m_frame;
    bool m_checked = false;
    bool m_stopped = false;  // a frame did not check: nothing after it counts
    bool m_anyFrame = false;
    std::uint64_t m_wholeEnd = 0;
    std::uint64_t m_chainAtWholeEnd = 0;
    bool m_settled = false;
    bool m_recordsMayBeLost = false;
    std::string m_bootId;
    std::uint64_t m_recordsRead = 0;
};

}  // namespace tess
