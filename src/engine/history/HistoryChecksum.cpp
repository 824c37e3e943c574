/*
 * Converts a checksum value to and from its fixed text form of exactly sixteen lowercase hex
 * digits, most significant digit first, so hex and fromHex invert each other.
 */
#include "history/HistoryChecksum.h"

namespace tess {

namespace {

constexpr std::size_t kDigits = 16;
constexpr const char* kHexDigits = "0123456789abcdef";

}  // namespace

std::string HistoryChecksum::hex(std::uint64_t value)
{
    std::string out(kDigits, '0');
    // Fills the string from the last digit backwards, shifting four bits per digit; e.g. 0x1f
    // gives fourteen zeros followed by "1f".
    for (std::size_t i = kDigits; i-- > 0; value >>= 4) {
        out[i] = kHexDigits[value & 0xF];
    }
    return out;
}

std::optional<std::uint64_t> HistoryChecksum::fromHex(std::string_view text)
{
    if (text.size() != kDigits) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        // Uppercase letters and any other character give -1, so the whole text is refused.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                                : -1;
        if (digit < 0) {
            return std::nullopt;
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace tess
