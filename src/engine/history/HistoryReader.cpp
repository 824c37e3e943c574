/*
 * Parses a history file or journal of NUL-separated tokens piece by piece and decides whether it
 * is complete, incomplete (cut) or damaged. feed splits the bytes at NULs and passes them to
 * appendToToken and endToken, which hash every byte, check text tokens as UTF-8, store the header
 * and fill m_current field by field. Each finished record goes to onRecord. For a history file,
 * pushCut and confirmPending hold each record back so the one before a trailing run of zeros can
 * still be dropped; a journal instead buffers records in m_frame until a checksum record vouches
 * for them. Sound records reach handOn and the sink, and the first damage kept by note stops every
 * later hand-on. After the last feed, finish closes the open token, applies the seal and cut rules
 * and builds the Verdict.
 */
#include "history/HistoryReader.h"

#include "history/HistoryTimestamp.h"
#include "history/TransformationHistory.h"
#include "history/TransformationHistoryError.h"

#include <cstring>
#include <limits>
#include <utility>

namespace tess {

namespace {

constexpr std::size_t kHeaderTokens = TransformationHistory::kHeaderTokenCount;
constexpr std::size_t kFields = TransformationHistory::kTokensPerRecord;
// Caps how much of a first token that is not the magic is kept for the missing-magic message, so a
// large non-history file cannot grow m_header[0] without bound.
constexpr std::size_t kShownOfNoMagic = 256;

Error formatError(std::string detail)
{
    return TransformationHistoryError::invalidFormat(std::move(detail)).toError();
}

// Every token but the scan root and a record's two paths is UTF-8 text.
bool isTextToken(std::uint64_t index)
{
    if (index < kHeaderTokens) {
        return index != 3;
    }
    // E.g. token kHeaderTokens + 7 is field 2 of the second record, since 7 % kFields is 2, so it
    // is text; field 1 would be a raw path.
    return (index - kHeaderTokens) % kFields >= 2;
}

}  // namespace

// Readies the record for reuse as record `number`, whose leading NUL sits at `at` and whose hash
// of every byte before that NUL is `hash`; ends is left as is, and count says how many of its
// entries hold.
void HistoryReader::Record::reset(std::uint64_t number, std::uint64_t at, std::uint64_t hash)
{
    for (std::string& token : tokens) {
        token.clear();
    }
    index = number;
    count = 0;
    for (bool& valid : utf8) {
        valid = true;
    }
    content = false;
    start = at;
    hashAtStart = hash;
    hashAtEnd = hash;
}

HistoryRecord HistoryReader::Record::toRecord() const
{
    // The fallbacks only let the build always succeed: assess rejects an unknown type or status
    // before any kind is classified, so no record built with them is handed on.
    return {tokens[0], tokens[1], historyRecordTypeFromRaw(tokens[2]).value_or(HistoryRecordType::storedMetadata),
        historyRecordStatusFromRaw(tokens[3]).value_or(HistoryRecordStatus::fail), tokens[4]};
}

// The checks of a record's first `tokens` tokens, in the format's order;
// with all five, also the form of what it is (`whole`, the record built).
HistoryReader::Assessment HistoryReader::assess(const Record& record, std::size_t tokens, const HistoryRecord* whole)
{
    const std::string* fields = record.tokens;
    const std::uint64_t index = record.index;
    Assessment out;
    // Only tokens 2 onward are text; a UTF-8 failure returns with no damage set, so note records
    // it as UTF-8 damage instead of a format error.
    for (std::size_t i = 2; i < tokens; ++i) {
        out.utf8 = out.utf8 && record.utf8[i];
    }
    if (!out.utf8) {
        return out;
    }
    // Each check runs only when its token is intact: with tokens == 3 the type is checked and the
    // status is not, and kind stays empty because fewer than five tokens are whole.
    if (tokens > 2 && !historyRecordTypeFromRaw(fields[2])) {
        out.damage = formatError("invalid record type: '" + fields[2] + "' at record " + std::to_string(index));
        return out;
    }
    if (tokens > 3 && !historyRecordStatusFromRaw(fields[3])) {
        out.damage = formatError("invalid record status: '" + fields[3] + "' at record " + std::to_string(index));
        return out;
    }
    if (tokens == kFields && whole != nullptr) {
        out.kind = HistoryRecordKinds::classify(*whole);
        if (!out.kind) {
            out.damage = formatError("invalid stored metadata: '" + fields[4] + "' at record " + std::to_string(index));
        }
    }
    return out;
}

namespace {

// A note record has both paths empty, type SM, status ok, and a text exactly equal to `text`.
bool isMark(const std::string* fields, std::string_view text)
{
    return fields[0].empty() && fields[1].empty() && fields[2] == "SM" && fields[3] == "ok" && fields[4] == text;
}

bool isEndMarkFollows(const std::string* fields)
{
    return isMark(fields, HistoryRecordKinds::endMarkFollowsRecord().error) || isMark(fields, HistoryRecordKinds::kOlderEndMarkFollows);
}

bool isChecksumCandidate(const std::string* fields)
{
    // Only the form is tested here; the caller decides whether the hex after the prefix matches.
    return fields[0].empty() && fields[1].empty() && fields[2] == "SM" && fields[3] == "ok"
        && std::string_view(fields[4]).starts_with(HistoryRecordKinds::kChecksumPrefix);
}

}  // namespace

// m_limit is computed from m_context, which is declared, and so initialised, before it.
HistoryReader::HistoryReader(Context context, Sink sink)
    : m_context(std::move(context))
    , m_sink(std::move(sink))
    , m_limit(bytesToRead(m_context))
{
}

std::uint64_t HistoryReader::bytesToRead(const Context& context)
{
    // Only a lenient read of a history file whose seal holds a checksum is clamped, and only when
    // the file holds at least the sealed bytes; a shorter file keeps the maximum and finish judges
    // it cut.
    const bool sealedWhole = context.source == Source::historyFile && !context.strict && context.seal
        && context.seal->checksum && context.fileSize >= context.seal->bytes;
    return sealedWhole ? context.seal->bytes : std::numeric_limits<std::uint64_t>::max();
}

void HistoryReader::feed(std::string_view bytes)
{
    // Bytes past the limit are neither hashed nor parsed, so data after a sealed file's end has no
    // effect.
    if (m_offset >= m_limit) {
        return;
    }
    if (bytes.size() > m_limit - m_offset) {
        bytes = bytes.substr(0, static_cast<std::size_t>(m_limit - m_offset));
    }
    // For the bytes ab, NUL, NUL, c this appends ab, ends that token, ends an empty token and
    // leaves c open, so a token may span any number of feeds.
    while (!bytes.empty()) {
        const void* nul = std::memchr(bytes.data(), '\0', bytes.size());
        const std::size_t span = nul == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
        if (span > 0) {
            appendToToken(bytes.substr(0, span));
        }
        if (nul == nullptr) {
            return;
        }
        endToken(true);
        bytes.remove_prefix(span + 1);
    }
}

void HistoryReader::appendToToken(std::string_view bytes)
{
    // Non-NUL bytes are hashed and counted here and NULs in endToken, so m_offset and m_hash
    // advance over the same bytes in file order.
    m_hash.add(bytes);
    m_offset += bytes.size();
    m_trailingNuls = 0;
    // UTF-8 is checked across pieces; after the first bad byte the rest of the token is skipped,
    // since it is already invalid.
    if (isTextToken(m_tokenIndex) && m_tokenUtf8) {
        for (const char c : bytes) {
            if (!m_utf8.add(static_cast<unsigned char>(c))) {
                m_tokenUtf8 = false;
                break;
            }
        }
    }
    if (m_tokenIndex == 0) {
        // What is kept of a first token that is no magic names it in the error.
        std::string& token = m_header[0];
        // Once the first token grows longer than the magic it cannot be the magic, so nothing
        // further is stored and memory stays bounded.
        token.append(bytes.substr(0, kShownOfNoMagic - std::min(token.size(), kShownOfNoMagic)));
        m_storing = m_storing && token.size() <= TransformationHistory::kMagic.size();
        return;
    }
    if (!m_storing) {
        return;
    }
    if (m_tokenIndex < kHeaderTokens) {
        m_header[m_tokenIndex].append(bytes);
        return;
    }
    m_current.tokens[(m_tokenIndex - kHeaderTokens) % kFields].append(bytes);
    m_current.content = true;
}

void HistoryReader::endToken(bool terminated)
{
    const std::uint64_t index = m_tokenIndex;
    bool utf8 = m_tokenUtf8;
    if (isTextToken(index) && !m_utf8.end()) {
        // Ended inside a character: damage, or at the end of the file a cut.
        if (terminated || index < kHeaderTokens || !utf8 || m_context.strict) {
            utf8 = false;
        } else {
            m_finalCutInsideCharacter = true;
        }
    }
    m_tokenUtf8 = true;
    // Records carry their UTF-8 state per field for assess; header tokens, and tokens of a file
    // that stores nothing, have nowhere to carry it, so it is recorded here directly.
    if (!utf8 && (index < kHeaderTokens || !m_storing)) {
        m_utf8Damage = true;
    }
    if (index < kHeaderTokens) {
        if (index == 0 && m_header[0] != TransformationHistory::kMagic) {
            m_storing = false;
        }
        // Record 0 begins at the NUL ending this token; m_offset and m_hash do not yet include
        // that NUL, so hashAtStart covers every byte before it.
        if (index == kHeaderTokens - 1) {
            m_current.reset(0, m_offset, m_hash.value());
        }
    } else if (m_storing) {
        // E.g. the second record's status is token kHeaderTokens + 8, field 3.
        const std::size_t field = (index - kHeaderTokens) % kFields;
        m_current.ends[field] = m_offset;
        m_current.utf8[field] = utf8;
        m_current.count = field + 1;
        // A record is finished only when its fifth token is NUL-terminated; one whose fifth token
        // runs to the end of the file stays in m_current for finish, as a cut may have shortened
        // it.
        if (field == kFields - 1 && terminated) {
            // Taken before onRecord, which may swap m_current's contents with m_pending or move
            // them into m_frame.
            const std::uint64_t next = m_current.index + 1;
            m_current.hashAtEnd = m_hash.value();
            onRecord(m_current);  // may swap in the storage of another record
            m_current.reset(next, m_offset, m_hash.value());
        }
    }
    // m_tokenIndex counts terminating NULs, so the number of tokens is m_tokenIndex + 1 and a file
    // with no NUL has one token.
    if (terminated) {
        m_hash.add('\0');
        ++m_offset;
        ++m_trailingNuls;
        ++m_tokenIndex;
    }
}

void HistoryReader::onRecord(Record& record)
{
    // Only the first record can announce the end mark; the current wording also promises a
    // checksum record before it, the older one does not.
    if (record.index == 0 && isEndMarkFollows(record.tokens)) {
        m_endMarkFollows = true;
        m_checksumFollows = isMark(record.tokens, HistoryRecordKinds::endMarkFollowsRecord().error);
    }
    if (m_context.source == Source::journal) {
        onJournalRecord(record);
    } else {
        pushCut(record);
    }
}

void HistoryReader::onJournalRecord(Record& record)
{
    // After a frame fails, nothing more is buffered or handed on, so the usable records end at the
    // last frame that checked.
    if (m_stopped) {
        return;
    }
    if (!isChecksumCandidate(record.tokens)) {
        const std::uint64_t index = record.index;
        m_frame.push_back(std::move(record));
        record.reset(index, 0, 0);
        return;
    }
    // The end of a write: everything before this record must check.
    m_checked = true;
    // hashAtStart covers every byte before the checksum record's leading NUL: the header, this
    // frame and all earlier frames.
    bool whole = record.utf8[4] && HistoryChecksum::fromHex(std::string_view(record.tokens[4]).substr(HistoryRecordKinds::kChecksumPrefix.size())) == record.hashAtStart;
    std::vector<std::pair<HistoryRecord, HistoryRecordKind>> records;
    records.reserve(m_frame.size());
    // Records are assessed in order and the first failure ends the loop; none of the frame is
    // handed on unless all of it passes.
    for (const Record& inFrame : m_frame) {
        if (!whole) {
            break;
        }
        HistoryRecord built = inFrame.toRecord();
        const Assessment assessment = assess(inFrame, kFields, &built);
        whole = assessment.ok();
        if (whole) {
            records.emplace_back(std::move(built), *assessment.kind);
        }
    }
    m_frame.clear();
    if (!whole) {
        m_stopped = true;  // what follows does not count: records may be lost
        return;
    }
    for (const auto& [built, kind] : records) {
        handOn(built, kind);
    }
    m_anyFrame = true;
    // The NUL after the checksum record's fifth token is the next record's leading NUL, so
    // wholeEnd stops before it and the chain value is the hash up to that point.
    m_wholeEnd = record.ends[kFields - 1];
    m_chainAtWholeEnd = record.hashAtEnd;
}

void HistoryReader::pushCut(Record& record)
{
    if (!record.content) {
        // Perhaps zeros where records should be: known once something follows.
        if (m_emptyAfterPending++ == 0) {
            m_firstEmptyIndex = record.index;
        }
        return;
    }
    confirmPending();
    // The swap gives the caller the old pending storage, which endToken resets; each record thus
    // waits for the next record with content before it is checked.
    std::swap(m_pending, record);
    m_hasPending = true;
}

void HistoryReader::confirmPending()
{
    if (m_hasPending) {
        m_hasPending = false;
        checkAndHandOn(m_pending);
    }
    if (m_emptyAfterPending > 0) {
        // Followed by more: no run of zeros at the end, but records of nothing.
        note({true, formatError("invalid record type: '' at record " + std::to_string(m_firstEmptyIndex)), std::nullopt});
        m_emptyAfterPending = 0;
    }
}

void HistoryReader::endCut(Record* last, bool cut, std::uint64_t cutAt)
{
    // Not cut: the pending record and empties after it are confirmed, and a fifth token ending at
    // the end of the file counts as whole.
    if (!cut) {
        confirmPending();
        if (last != nullptr && last->count == kFields) {
            if (last->content) {
                checkAndHandOn(*last);
            } else {
                note({true, formatError("invalid record type: '' at record " + std::to_string(last->index)), std::nullopt});
            }
        }
        return;
    }
    Record* dropped = nullptr;
    // A file ending inside a record with content may have shortened that record, so the pending
    // one is sound; otherwise the file ends in zeros and the pending record before them is
    // dropped.
    if (last != nullptr && last->content) {
        confirmPending();
        dropped = last;
    } else if (m_hasPending) {
        dropped = &m_pending;  // the empty records after it are the run of zeros
    }
    // Empty records after the dropped one are the zeros of the cut itself, so they are forgotten
    // without damage.
    m_hasPending = false;
    m_emptyAfterPending = 0;
    if (dropped != nullptr) {
        // Its tokens that end before the cut cannot have been touched by it.
        std::size_t intact = 0;
        // Strictly less, since a token ending exactly at the cut may have lost bytes: with cutAt
        // 100 and ends 80, 90, 95, 120, three tokens are intact, so the type is checked and the
        // status is not.
        while (intact < dropped->count && dropped->ends[intact] < cutAt) {
            ++intact;
        }
        note(assess(*dropped, intact, nullptr));
    }
}

void HistoryReader::checkAndHandOn(const Record& record)
{
    // note runs before any other check so the kept damage is the first in file order.
    HistoryRecord built = record.toRecord();
    const Assessment assessment = assess(record, kFields, &built);
    note(assessment);
    if (m_ended && m_context.source == Source::historyFile && assessment.ok()) {
        // A history file's end mark is its last record.
        note({true, formatError("a record after the end of the file at record " + std::to_string(record.index)), std::nullopt});
        return;
    }
    if (assessment.ok() && assessment.kind && m_context.source == Source::historyFile && !checksumHolds(record, built, *assessment.kind)) {
        return;
    }
    if (assessment.ok() && assessment.kind) {
        m_ended = m_endMarkFollows && *assessment.kind == HistoryRecordKind::settled;
        // Reached only for a journal without checksum records, read by the history-file rules;
        // each sound record moves its append point to that record's end.
        if (m_context.source == Source::journal) {
            m_wholeEnd = record.ends[kFields - 1];
            m_chainAtWholeEnd = record.hashAtEnd;
        }
        handOn(built, *assessment.kind);
    }
}

bool HistoryReader::checksumHolds(const Record& record, const HistoryRecord& built, HistoryRecordKind kind)
{
    const std::string where = " at record " + std::to_string(record.index);
    // The checksum text must equal the hash of every byte before this record's leading NUL.
    if (kind == HistoryRecordKind::checksum && HistoryRecordKinds::checksumOf(built) != record.hashAtStart) {
        note({true, formatError("the contents do not match their checksum" + where), std::nullopt});
        return false;
    }
    // In a file that promised a checksum, the record handed on just before the end mark must be a
    // checksum that held; m_lastWasChecksum changes only for records passing both rules.
    const bool ending = m_endMarkFollows && kind == HistoryRecordKind::settled;
    if (ending && m_checksumFollows && !m_lastWasChecksum) {
        note({true, formatError("the file's checksum is missing before its end" + where), std::nullopt});
        return false;
    }
    m_lastWasChecksum = kind == HistoryRecordKind::checksum;
    return true;
}

void HistoryReader::note(const Assessment& assessment)
{
    m_utf8Damage = m_utf8Damage || !assessment.utf8;
    if (assessment.damage && !m_recordDamage) {
        m_recordDamage = assessment.damage;
    }
}

void HistoryReader::handOn(const HistoryRecord& record, HistoryRecordKind kind)
{
    if (m_utf8Damage || m_recordDamage) {
        return;  // the file is refused: nothing after its damage is of use
    }
    // A journal's notes only update the verdict's fields; they are neither counted nor sent to the
    // sink.
    switch (kind) {
    case HistoryRecordKind::checksum:
        return;
    case HistoryRecordKind::boot:
        m_bootId = HistoryRecordKinds::bootOf(record);
        return;
    case HistoryRecordKind::settled:
        m_settled = true;
        return;
    case HistoryRecordKind::recordsMayBeLost:
        m_recordsMayBeLost = true;
        return;
    case HistoryRecordKind::endMarkFollows:
        return;
    default:
        break;
    }
    // Any step clears m_settled, so a settled mark counts only when no step follows it.
    if (!HistoryRecordKinds::isNote(kind)) {
        m_settled = false;
    }
    ++m_recordsRead;
    if (m_sink) {
        m_sink(record, kind);
    }
}

std::optional<Error> HistoryReader::headerDamage() const
{
    // Checks run in the format's order and the first failure is returned; the scan root and the
    // parent history ID are not checked.
    if (m_tokenIndex + 1 < kHeaderTokens) {
        return formatError("too few tokens for header: got " + std::to_string(m_tokenIndex + 1) + ", need " + std::to_string(kHeaderTokens));
    }
    if (m_header[0] != TransformationHistory::kMagic) {
        return formatError("missing magic: got '" + m_header[0] + "'");
    }
    if (m_header[1] != TransformationHistory::kVersion) {
        return TransformationHistoryError::invalidVersion(m_header[1]).toError();
    }
    if (!HistoryTimestamp::parse(m_header[2])) {
        return formatError("invalid timestamp: '" + m_header[2] + "'");
    }
    if (!historyOperationFromRaw(m_header[4])) {
        return formatError("invalid operation: '" + m_header[4] + "'");
    }
    return std::nullopt;
}

HistoryReader::Verdict HistoryReader::finish()
{
    // Closes the final token unterminated; after a trailing NUL that token is empty, so a file
    // ending in a NUL after a whole record leaves a partial record that a lenient read counts as
    // cut.
    endToken(false);
    const bool journal = m_context.source == Source::journal;
    const bool records = m_storing && m_tokenIndex >= kHeaderTokens;
    Record* last = records ? &m_current : nullptr;
    if (last != nullptr) {
        last->hashAtEnd = m_hash.value();
    }
    // A checksum record running to the end of the file still closes its frame, since its own hash
    // vouches for it.
    if (journal && last != nullptr && last->count == kFields && isChecksumCandidate(last->tokens)) {
        onJournalRecord(*last);
        last = nullptr;
    }

    std::optional<Error> remainder;
    std::optional<Error> sealDamage;
    State state = State::complete;
    const bool sealedWhole = m_limit != std::numeric_limits<std::uint64_t>::max();
    // E.g. with six header tokens and 18 tokens in all, (18 - 6) / 5 = 2 whole records; the
    // partial third one does not count.
    const std::uint64_t wholeRecords = m_tokenIndex + 1 >= kHeaderTokens ? (m_tokenIndex + 1 - kHeaderTokens) / kFields : 0;
    if (journal && m_checked) {
        // What follows the last write that checks is not whole.
        m_frame.clear();
        // A journal ending exactly at a checksum record's fifth token is complete; a single NUL
        // after it already makes it incomplete.
        state = m_wholeEnd < m_offset ? State::incomplete : State::complete;
    } else {
        // A journal with no checksum records falls back to the history-file rules, so its buffered
        // records go through the cut hold-back.
        for (Record& record : m_frame) {
            pushCut(record);
        }
        m_frame.clear();
        const HistorySeal::Content* seal = m_context.seal ? &*m_context.seal : nullptr;
        bool cut = false;
        if (sealedWhole) {
            if (m_hash.value() != *seal->checksum || wholeRecords != seal->records) {
                sealDamage = formatError("the contents do not match the checksum in the file's seal");
            }
        } else if (!m_context.strict) {
            // A seal without a checksum is checked by size and record count alone; with one, only
            // a file shorter than the sealed size is cut.
            const bool sealCut = seal != nullptr && !journal
                && (m_context.fileSize < seal->bytes
                    || (!seal->checksum && (m_context.fileSize != seal->bytes || wholeRecords != seal->records)));
            const bool partial = last != nullptr && last->count < kFields;
            // A file that says it ends with a mark and does not was cut.
            const bool unmarked = m_endMarkFollows && (last == nullptr || partial || !isMark(last->tokens, {}));
            cut = sealCut || partial || unmarked || m_trailingNuls >= 2 || m_finalCutInsideCharacter;
        }
        // When cut is not set, in a strict or clamped read, a partial last record is damage by
        // token count, and its text tokens still count towards UTF-8 damage.
        if (!cut && last != nullptr && last->count < kFields) {
            remainder = TransformationHistoryError::invalidTokenCount(static_cast<std::int64_t>(kFields), static_cast<std::int64_t>(last->count)).toError();
            for (std::size_t i = 2; i < last->count; ++i) {
                m_utf8Damage = m_utf8Damage || !last->utf8[i];
            }
            last = nullptr;
        }
        // With a trailing run of NULs the cut sits at its start: 200 bytes ending in three NULs
        // give cutAt 197.
        endCut(last, cut, m_trailingNuls >= 2 ? m_offset - m_trailingNuls : m_offset);
        state = cut ? State::incomplete : State::complete;
    }

    Verdict out = verdict(state);
    std::optional<Error> damage;
    // The first match wins: UTF-8, header, partial last record, first record damage, seal, then a
    // checked journal with no frame that checked.
    if (m_utf8Damage) {
        damage = formatError("not valid UTF-8");
    } else if (std::optional<Error> header = headerDamage()) {
        damage = std::move(header);
    } else if (remainder) {
        damage = std::move(remainder);
    } else if (m_recordDamage) {
        damage = m_recordDamage;
    } else if (sealDamage) {
        damage = std::move(sealDamage);
    } else if (journal && m_checked && !m_anyFrame) {
        damage = formatError("the journal's first records do not match their checksum");
    }
    if (damage) {
        out.state = State::damaged;
        out.damage = std::move(*damage);
    }
    return out;
}

HistoryReader::Verdict HistoryReader::verdict(State state)
{
    Verdict out;
    out.state = state;
    out.tokenCount = m_tokenIndex + 1;
    // isHistoryFile needs only the magic and enough tokens for a header; headerValid also needs
    // valid values.
    out.isHistoryFile = m_tokenIndex + 1 >= kHeaderTokens && m_header[0] == TransformationHistory::kMagic;
    out.header.version = m_header[1];
    out.header.scanRoot = m_header[3];
    out.header.parentHistoryID = m_header[5];
    const std::optional<HistoryTimestamp::TimePoint> timestamp = HistoryTimestamp::parse(m_header[2]);
    const std::optional<HistoryOperation> operation = historyOperationFromRaw(m_header[4]);
    out.headerValid = out.isHistoryFile && timestamp && operation && m_header[1] == TransformationHistory::kVersion;
    out.timestampValid = timestamp.has_value();
    out.header.timestamp = timestamp.value_or(HistoryTimestamp::TimePoint {});
    out.header.operation = operation.value_or(HistoryOperation::rename);
    out.recordsRead = m_recordsRead;
    out.checked = m_checked;
    out.settled = m_settled;
    out.recordsMayBeLost = m_recordsMayBeLost;
    out.bootId = m_bootId;
    out.wholeEnd = m_wholeEnd;
    out.chainAtWholeEnd = m_chainAtWholeEnd;
    return out;
}

HistoryReader::Reading HistoryReader::read(std::string_view bytes, const Context& context)
{
    Reading reading;
    HistoryReader reader(context, [&reading](const HistoryRecord& record, HistoryRecordKind) {
        reading.entry.records.push_back(record);
    });
    reader.feed(bytes);
    reading.verdict = reader.finish();
    // Assigning the header over entry would replace the collected records, so they are moved out
    // and back in.
    std::vector<HistoryRecord> records = std::move(reading.entry.records);
    reading.entry = reading.verdict.header;
    reading.entry.records = std::move(records);
    return reading;
}

}  // namespace tess
