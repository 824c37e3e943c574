/*
 * Gives history records their typed meaning and writes the program's own notes. classify maps the
 * four step types straight to kinds and sends "SM" records to classifyMetadata, which sorts failed
 * or text-less records by their paths and matches other texts against each note's form, returning
 * nothing for a malformed note. Each maker builds an ok, path-less storedMetadata record whose
 * text classify reads back as that kind. checksumOf and bootOf go through classify, so a damaged
 * note yields nothing or an empty id.
 */
#include "history/HistoryRecordKind.h"

#include "history/FolderOwnerRecord.h"
#include "history/HistoryChecksum.h"
#include "history/ItemIdentityRecord.h"
#include "history/RemovedFolderRecord.h"

namespace tess {

namespace {

constexpr std::string_view kBootPrefix = "boot ";
constexpr std::string_view kRecordsMayBeLost = "records may be lost";
constexpr std::string_view kEndMarkFollows = "ends with a checksum and a mark";
// The longest id isBootId accepts. A longer text after "boot " is damage to classify, and
// bootRecord writes "unknown" instead.
constexpr std::size_t kMaxBootId = 64;

// A boot id as the kernel gives it: a short run of letters, digits and "-".
bool isBootId(std::string_view id)
{
    if (id.empty() || id.size() > kMaxBootId) {
        return false;
    }
    for (const char c : id) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::optional<HistoryRecordKind> classifyMetadata(const HistoryRecord& record)
{
    using Kind = HistoryRecordKind;
    const bool hasOriginal = !record.originalRelativePath.empty();
    const bool hasFinal = !record.finalRelativePath.empty();
    // A withdrawn step of a merge: its text is the reason it failed.
    if (record.status != HistoryRecordStatus::ok || record.error.empty()) {
        // Reached when the status is not ok or the text is empty, so the text is never read.
        // verifyFail records become otherMetadata before any path is looked at.
        if (record.status == HistoryRecordStatus::verifyFail) {
            return Kind::otherMetadata;
        }
        if (hasOriginal && hasFinal) {
            return Kind::mergeMove;
        }
        if (hasOriginal) {
            return Kind::mergeRemovedIntoCreated;
        }
        // Only an ok record with no paths and no text is settled. A failed record with no paths,
        // or an ok one with a final path only, is otherMetadata.
        return !hasFinal && record.status == HistoryRecordStatus::ok ? Kind::settled : Kind::otherMetadata;
    }
    const std::string_view text = record.error;
    // A text that starts with a note's prefix but fails that note's reader yields nothing rather
    // than otherMetadata. This makes a cut or out-of-range note show as damage.
    if (text.starts_with(FolderOwnerRecord::kPrefix)) {
        return FolderOwnerRecord::read(record) ? std::optional(Kind::folderOwner) : std::nullopt;
    }
    if (text.starts_with(RemovedFolderRecord::kPrefix)) {
        return RemovedFolderRecord::read(record) ? std::optional(Kind::removedFolderState) : std::nullopt;
    }
    if (text.starts_with(ItemIdentityRecord::kPrefix)) {
        return ItemIdentityRecord::read(record) ? std::optional(Kind::itemIdentity) : std::nullopt;
    }
    if (text.starts_with(HistoryRecordKinds::kChecksumPrefix)) {
        // Checksum and boot notes must carry no paths; one that does, or whose hex or id does not
        // read, is damage.
        return !hasOriginal && !hasFinal && HistoryChecksum::fromHex(text.substr(HistoryRecordKinds::kChecksumPrefix.size()))
            ? std::optional(Kind::checksum)
            : std::nullopt;
    }
    if (text.starts_with(kBootPrefix)) {
        return !hasOriginal && !hasFinal && isBootId(text.substr(kBootPrefix.size())) ? std::optional(Kind::boot) : std::nullopt;
    }
    // These fixed texts must match whole, and a copy that carries a path falls through to
    // otherMetadata instead of counting as damage.
    if (text == kRecordsMayBeLost && !hasOriginal && !hasFinal) {
        return Kind::recordsMayBeLost;
    }
    if ((text == kEndMarkFollows || text == HistoryRecordKinds::kOlderEndMarkFollows) && !hasOriginal && !hasFinal) {
        return Kind::endMarkFollows;
    }
    return Kind::otherMetadata;
}

}  // namespace

std::optional<HistoryRecordKind> HistoryRecordKinds::classify(const HistoryRecord& record)
{
    switch (record.type) {
    case HistoryRecordType::file:
        return HistoryRecordKind::fileMove;
    case HistoryRecordType::directory:
        return HistoryRecordKind::folderMove;
    case HistoryRecordType::removedDirectory:
        return HistoryRecordKind::removedFolder;
    case HistoryRecordType::createdDirectory:
        return HistoryRecordKind::createdFolder;
    case HistoryRecordType::storedMetadata:
        break;
    }
    return classifyMetadata(record);
}

bool HistoryRecordKinds::isNote(HistoryRecordKind kind)
{
    switch (kind) {
    case HistoryRecordKind::folderOwner:
    case HistoryRecordKind::removedFolderState:
    case HistoryRecordKind::itemIdentity:
    case HistoryRecordKind::checksum:
    case HistoryRecordKind::boot:
    case HistoryRecordKind::settled:
    case HistoryRecordKind::recordsMayBeLost:
    case HistoryRecordKind::endMarkFollows:
    case HistoryRecordKind::otherMetadata:
        return true;
    case HistoryRecordKind::fileMove:
    case HistoryRecordKind::folderMove:
    case HistoryRecordKind::removedFolder:
    case HistoryRecordKind::createdFolder:
    case HistoryRecordKind::mergeMove:
    case HistoryRecordKind::mergeRemovedIntoCreated:
        break;
    }
    return false;
}

HistoryRecord HistoryRecordKinds::checksumRecord(std::uint64_t value)
{
    return {{}, {}, HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, std::string(HistoryRecordKinds::kChecksumPrefix) + HistoryChecksum::hex(value)};
}

std::optional<std::uint64_t> HistoryRecordKinds::checksumOf(const HistoryRecord& record)
{
    // A record that cannot be classified compares unequal to checksum. Past this test the hex
    // after the prefix is known to read.
    if (classify(record) != HistoryRecordKind::checksum) {
        return std::nullopt;
    }
    return HistoryChecksum::fromHex(std::string_view(record.error).substr(HistoryRecordKinds::kChecksumPrefix.size()));
}

HistoryRecord HistoryRecordKinds::bootRecord(std::string_view bootId)
{
    // Swapping in "unknown", which isBootId accepts, makes every record built here classify as
    // boot.
    const std::string id = isBootId(bootId) ? std::string(bootId) : std::string("unknown");
    return {{}, {}, HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, std::string(kBootPrefix) + id};
}

std::string HistoryRecordKinds::bootOf(const HistoryRecord& record)
{
    return classify(record) == HistoryRecordKind::boot ? record.error.substr(kBootPrefix.size()) : std::string();
}

HistoryRecord HistoryRecordKinds::settledMark()
{
    return {{}, {}, HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, {}};
}

HistoryRecord HistoryRecordKinds::endMarkFollowsRecord()
{
    return {{}, {}, HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, std::string(kEndMarkFollows)};
}

HistoryRecord HistoryRecordKinds::recordsMayBeLostMark()
{
    return {{}, {}, HistoryRecordType::storedMetadata, HistoryRecordStatus::ok, std::string(kRecordsMayBeLost)};
}

}  // namespace tess
