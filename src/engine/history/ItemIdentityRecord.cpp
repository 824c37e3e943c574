/*
 * Writes and reads the identity note of a moved item as one line of text on a PathNote record, and
 * places such notes among a batch's records. make builds the text from an ItemIdentity. read
 * splits the text into words, parses each value and accepts the record only if make gives back
 * exactly the same text. readAll gathers the notes by path. withIdentities takes each identity
 * from the batch result, keyed by the move's original and new path, and puts its note just before
 * the ok move record with the same two paths.
 */
#include "history/ItemIdentityRecord.h"

#include "history/PathNote.h"

#include <set>
#include <string_view>
#include <utility>

namespace tess {

namespace {

constexpr std::string_view kAfter = "after";
constexpr std::string_view kBefore = "before";

struct KindLetter {
    mode_t kind;
    char letter;
};
// Each kind has one letter both ways; a kind missing from the table is written as '?', which
// kindOf does not accept, so read refuses such a note.
constexpr KindLetter kKinds[] = {{S_IFREG, 'f'}, {S_IFDIR, 'd'}, {S_IFLNK, 'l'}, {S_IFIFO, 'p'}, {S_IFSOCK, 's'},
    {S_IFCHR, 'c'}, {S_IFBLK, 'b'}};

char letterOf(mode_t kind)
{
    for (const KindLetter& entry : kKinds) {
        if (entry.kind == kind) {
            return entry.letter;
        }
    }
    return '?';
}

std::optional<mode_t> kindOf(std::string_view letter)
{
    for (const KindLetter& entry : kKinds) {
        // A word longer than one character matches no letter.
        if (letter.size() == 1 && letter[0] == entry.letter) {
            return entry.kind;
        }
    }
    return std::nullopt;
}

// The words of `text` split at single spaces.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    // Consecutive spaces give empty words, and an empty text gives one empty word: "a  b" yields
    // "a", "", "b". A doubled space therefore changes the count, and read refuses the note.
    for (std::size_t start = 0;;) {
        const std::size_t space = text.find(' ', start);
        out.push_back(text.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start));
        if (space == std::string_view::npos) {
            return out;
        }
        start = space + 1;
    }
}

}  // namespace

HistoryRecord ItemIdentityRecord::make(const std::string& path, const ItemIdentity& identity, bool readAfterMove)
{
    std::string text(kPrefix);
    text += readAfterMove ? kAfter : kBefore;
    text += " dev " + std::to_string(static_cast<unsigned long long>(identity.device));
    text += " ino " + std::to_string(static_cast<unsigned long long>(identity.inode));
    text += std::string(" kind ") + letterOf(identity.kind);
    text += " birth " + (identity.hasBirth ? PathNote::timeText(identity.birthSeconds, identity.birthNanoseconds) : std::string("-"));
    text += " size " + std::to_string(identity.size);
    text += " change " + PathNote::timeText(identity.changeSeconds, identity.changeNanoseconds);
    return PathNote::make(path, std::move(text));
}

std::optional<ItemIdentityRecord::Recorded> ItemIdentityRecord::read(const HistoryRecord& record)
{
    const std::optional<std::string_view> after = PathNote::textAfter(record, kPrefix);
    if (!after) {
        return std::nullopt;
    }
    // Thirteen words: the when word, then six name and value pairs, with names at 1, 3 … 11 and
    // values at 2, 4 … 12.
    const std::vector<std::string_view> w = words(*after);
    if (w.size() != 13 || (w[0] != kAfter && w[0] != kBefore) || w[1] != "dev" || w[3] != "ino" || w[5] != "kind"
        || w[7] != "birth" || w[9] != "size" || w[11] != "change") {
        return std::nullopt;
    }
    // The path comes from the record; readAfterMove is true only for the "after" word.
    Recorded recorded {record.originalRelativePath, {}, w[0] == kAfter};
    ItemIdentity& identity = recorded.identity;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    const std::optional<mode_t> kind = kindOf(w[6]);
    // from_chars accepts a leading minus for the signed size, so a negative size is refused here.
    if (!PathNote::parseNumber(w[2], device) || !PathNote::parseNumber(w[4], inode) || !kind || !PathNote::parseNumber(w[10], identity.size)
        || identity.size < 0 || !PathNote::parseTime(w[12], identity.changeSeconds, identity.changeNanoseconds)) {
        return std::nullopt;
    }
    // A device or inode that does not fit its type is truncated here, and the round trip through
    // make below then refuses the note, because the text no longer matches.
    identity.device = static_cast<dev_t>(device);
    identity.inode = static_cast<ino_t>(inode);
    identity.kind = *kind;
    // "-" stands for no birth time; any other word must be a time.
    identity.hasBirth = w[8] != "-";
    if (identity.hasBirth && !PathNote::parseTime(w[8], identity.birthSeconds, identity.birthNanoseconds)) {
        return std::nullopt;
    }
    // Only the form make() writes: no leading zero, no sign, nothing cut.
    if (make(recorded.path, identity, recorded.readAfterMove).error != record.error) {
        return std::nullopt;
    }
    return recorded;
}

std::map<std::string, ItemIdentityRecord::Recorded> ItemIdentityRecord::readAll(const std::vector<HistoryRecord>& records)
{
    std::map<std::string, Recorded> out;
    for (const HistoryRecord& record : records) {
        if (std::optional<Recorded> recorded = read(record)) {
            std::string path = recorded->path;
            // Because this uses insert_or_assign, the last note of a path replaces earlier ones.
            out.insert_or_assign(std::move(path), std::move(*recorded));
        }
    }
    return out;
}

std::vector<HistoryRecord> ItemIdentityRecord::withIdentities(std::vector<HistoryRecord> records,
    const SourceFileRenamer::RenameBatchResult& batch)
{
    // By the move's two paths: which identity goes before which record.
    std::map<std::pair<std::string_view, std::string_view>, HistoryRecord> identities;
    // Index i of renamed pairs with index i of movedIdentities and renamedIdentities. Example:
    // three items, movedIdentities {x, empty}, two renamedIdentities. Item 0 takes x as read after
    // the move, item 1 takes its reading from before the move, and item 2 gets no note.
    for (std::size_t i = 0; i < batch.renamed.size(); ++i) {
        const SourceFileRenamer::RenamedItem& item = batch.renamed[i];
        const bool after = i < batch.movedIdentities.size() && batch.movedIdentities[i].has_value();
        if (!after && i >= batch.renamedIdentities.size()) {
            continue;
        }
        const ItemIdentity& identity = after ? *batch.movedIdentities[i] : batch.renamedIdentities[i];
        // The keys view the batch's own strings, which outlive this call. emplace keeps the first
        // identity of a pair of paths.
        identities.emplace(std::pair<std::string_view, std::string_view>(item.original, item.newPath),
            make(item.newPath, identity, after));
    }
    for (const SourceFileRenamer::MergedItem& item : batch.mergedItems) {
        // The reading after the move is preferred. A merged item with no target path, or with no
        // reading at all, gets no note.
        const std::optional<ItemIdentity>& identity = item.identityAfter ? item.identityAfter : item.identityBefore;
        if (!item.to.empty() && identity) {
            identities.emplace(std::pair<std::string_view, std::string_view>(item.from, item.to),
                make(item.to, *identity, item.identityAfter.has_value()));
        }
    }
    std::vector<HistoryRecord> out;
    out.reserve(records.size() + identities.size());
    for (HistoryRecord& record : records) {
        // Notes have no final path, so a note is never taken for a move.
        const bool move = record.type == HistoryRecordType::file || record.type == HistoryRecordType::directory
            || (record.type == HistoryRecordType::storedMetadata && !record.finalRelativePath.empty());
        if (move && record.status == HistoryRecordStatus::ok) {
            // The note is erased once placed, so a second record with the same two paths gets no
            // second note. Identities that match no ok record are dropped.
            const auto found = identities.find({record.originalRelativePath, record.finalRelativePath});
            if (found != identities.end()) {
                out.push_back(std::move(found->second));
                identities.erase(found);
            }
        }
        // Every input record is kept, in its order.
        out.push_back(std::move(record));
    }
    return out;
}

}  // namespace tess
