#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tess {

// The checksum of history files and journals: a 64-bit FNV-1a hash, fed as
// the bytes come. Each step is a bijection of the state for a given byte,
// so a change of any one byte always changes the value; it guards against
// damage (a flipped bit, zeros, a lost or repeated record), not against
// someone who means to forge a file.
class HistoryChecksum {
public:
    HistoryChecksum() = default;
    // Goes on from the state `value` of bytes hashed before.
    explicit HistoryChecksum(std::uint64_t value)
        : m_value(value)
    {
    }

    void add(std::string_view bytes)
    {
        std::uint64_t value = m_value;
        for (const char c : bytes) {
            value ^= static_cast<unsigned char>(c);
            value *= kPrime;
        }
        m_value = value;
    }
    void add(char c) { add(std::string_view(&c, 1)); }

    std::uint64_t value() const { return m_value; }

    // Sixteen lowercase hexadecimal digits.
    static std::string hex(std::uint64_t value);
    // Exactly sixteen lowercase hexadecimal digits; nothing otherwise.
    static std::optional<std::uint64_t> fromHex(std::string_view text);

private:
    static constexpr std::uint64_t kPrime = 1099511628211ULL;
    std::uint64_t m_value = 14695981039346656037ULL;
};

}  // namespace tess
