#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tess {

// A history file's seal: an extended attribute ("user.tessaline.seal") set on
// the file before it is moved into place, holding the size, the record count
// and the checksum (HistoryChecksum) of the bytes the file was written with:
// "<bytes> <records> <16 hex digits>". The file's bytes keep their format
// exactly; the seal lets a reader tell a complete file from one cut short
// later (a disk error, a tool that truncated it), even when the cut falls on
// a record boundary, and a file whose bytes changed from one that did not.
// Files sealed before checksums existed hold only "<bytes> <records>".
// Files written before seals existed, files copied without their attributes,
// and volumes without user attributes have none: such a file is read by the
// checksum and the end mark it holds itself (TransformationHistory::
// fileContent), or, written before those, as files always were.
class HistorySeal {
public:
    HistorySeal() = delete;

    struct Content {
        std::uint64_t bytes = 0;
        std::uint64_t records = 0;
        std::optional<std::uint64_t> checksum;  // none in seals older than checksums
        friend bool operator==(const Content&, const Content&) = default;
    };

    static constexpr const char* kAttribute = "user.tessaline.seal";

    // Best effort: a seal that cannot be set leaves the file unsealed.
    static void write(int fd, const Content& content);
    // The seal of the open file `fd`; nothing when it has none that reads.
    static std::optional<Content> read(int fd);
};

}  // namespace tess
