/*
 * Writes and reads back the history note that keeps a replaced folder's owner, group and mode.
 * read() takes the text after the prefix, splits it at the first colon and the first " mode ",
 * parses the three numbers, and accepts the record only when make() would write that same text
 * again.
 */
#include "history/FolderOwnerRecord.h"

#include "history/PathNote.h"

#include <charconv>
#include <string_view>

namespace tess {

namespace {

constexpr std::string_view kMode = " mode ";

// A whole unsigned number in `text`, in `base`.
template <class Number>
bool parseWhole(std::string_view text, Number& out, int base = 10)
{
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Rejects empty text, trailing characters and values too big for `Number`; a 32-bit uid of
    // 4294967296 fails here instead of wrapping to 0.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > static_cast<Number>(-1)) {
        return false;
    }
    out = static_cast<Number>(value);
    return true;
}

}  // namespace

HistoryRecord FolderOwnerRecord::make(const SourceFileRenamer::ReplacedFolder& folder)
{
    return PathNote::make(folder.original, std::string(kPrefix) + PathNote::ownerAndMode(folder.uid, folder.gid, folder.mode));
}

std::optional<SourceFileRenamer::ReplacedFolder> FolderOwnerRecord::read(const HistoryRecord& record)
{
    const std::optional<std::string_view> after = PathNote::textAfter(record, kPrefix);
    if (!after) {
        return std::nullopt;
    }
    const std::string_view text = *after;
    const std::size_t colon = text.find(':');
    const std::size_t mode = text.find(kMode);
    // A mode marker before the colon means the gid part would have a negative length.
    if (colon == std::string_view::npos || mode == std::string_view::npos || mode < colon) {
        return std::nullopt;
    }
    SourceFileRenamer::ReplacedFolder folder;
    folder.original = record.originalRelativePath;
    // For "1000:1000 mode 755", the uid is 1000, the gid is 1000 and the mode is octal 755, which
    // is 493.
    if (!parseWhole(text.substr(0, colon), folder.uid) || !parseWhole(text.substr(colon + 1, mode - colon - 1), folder.gid)
        || !parseWhole(text.substr(mode + kMode.size()), folder.mode, 8) || folder.mode > 07777) {
        return std::nullopt;
    }
    // -1 is no owner (chown's "leave as it is"); and only the form make()
    // writes: a number with a leading zero or a sign is no number it wrote.
    if (folder.uid == static_cast<uid_t>(-1) || folder.gid == static_cast<gid_t>(-1) || make(folder).error != record.error) {
        return std::nullopt;
    }
    return folder;
}

std::map<std::string, SourceFileRenamer::ReplacedFolder> FolderOwnerRecord::readAll(const std::vector<HistoryRecord>& records)
{
    std::map<std::string, SourceFileRenamer::ReplacedFolder> out;
    for (const HistoryRecord& record : records) {
        if (std::optional<SourceFileRenamer::ReplacedFolder> folder = read(record)) {
            // emplace leaves an existing key alone, so a later record for the same folder is
            // dropped.
            out.emplace(folder->original, std::move(*folder));
        }
    }
    return out;
}

}  // namespace tess
