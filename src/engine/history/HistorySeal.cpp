/*
 * Writes and reads a history file's seal as one extended attribute holding decimal size, decimal
 * record count and an optional hex checksum, separated by single spaces. read gives nothing when
 * the attribute is absent, empty, longer than its buffer, or malformed.
 */
#include "history/HistorySeal.h"

#include "history/HistoryChecksum.h"

#include <charconv>
#include <string_view>
#include <sys/xattr.h>

namespace tess {

namespace {

std::optional<std::uint64_t> number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits, so a sign, a space or a trailing character fails.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// "<bytes> <records>" or "<bytes> <records> <checksum>".
std::optional<HistorySeal::Content> parseSeal(std::string_view text)
{
    const std::size_t first = text.find(' ');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t second = text.find(' ', first + 1);
    const auto bytes = number(text.substr(0, first));
    // Without a second space the count runs to the end: "1024 12" gives 1024 bytes and 12 records.
    // A doubled space leaves the count empty and fails.
    const auto records = number(text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
    if (!bytes || !records) {
        return std::nullopt;
    }
    HistorySeal::Content content {*bytes, *records, std::nullopt};
    if (second != std::string_view::npos) {
        content.checksum = HistoryChecksum::fromHex(text.substr(second + 1));
        if (!content.checksum) {
            return std::nullopt;
        }
    }
    return content;
}

}  // namespace

void HistorySeal::write(int fd, const Content& content)
{
    std::string text = std::to_string(content.bytes) + " " + std::to_string(content.records);
    if (content.checksum) {
        text += " " + HistoryChecksum::hex(*content.checksum);
    }
    ::fsetxattr(fd, kAttribute, text.data(), text.size(), 0);
}

std::optional<HistorySeal::Content> HistorySeal::read(int fd)
{
    char buffer[96];
    const ssize_t length = ::fgetxattr(fd, kAttribute, buffer, sizeof buffer);
    // A value longer than the 96-byte buffer makes fgetxattr fail, which reads as no seal.
    if (length <= 0) {
        return std::nullopt;
    }
    return parseSeal(std::string_view(buffer, static_cast<std::size_t>(length)));
}

}  // namespace tess
