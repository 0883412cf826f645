// 256-entry byte tables for the XML parser: one lookup per byte decides
// whether a scan goes on.
#pragma once

#include <array>
#include <cstdint>

namespace velmora::xml_bytes {

using Table = std::array<uint8_t, 256>;

constexpr bool is_blank(unsigned c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20; }

// Every byte is a member except the ones listed in `excluded`.
constexpr Table all_but(const char* excluded) {
    Table t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = 1;
    t[0] = 0;
    for (unsigned c = 0; c < 256; ++c)
        if (is_blank(c)) t[c] = 0;
    for (const char* p = excluded; *p; ++p) t[static_cast<unsigned char>(*p)] = 0;
    return t;
}

constexpr Table whitespace_table() {
    Table t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = is_blank(c) ? 1 : 0;
    return t;
}

// Digit values; 0xFF marks a byte that is not a digit of the base.
constexpr Table digit_values(bool hexadecimal) {
    Table t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = 0xFF;
    for (unsigned c = '0'; c <= '9'; ++c) t[c] = static_cast<uint8_t>(c - '0');
    if (hexadecimal) {
        for (unsigned c = 'A'; c <= 'F'; ++c) t[c] = static_cast<uint8_t>(c - 'A' + 10);
        for (unsigned c = 'a'; c <= 'f'; ++c) t[c] = static_cast<uint8_t>(c - 'a' + 10);
    }
    return t;
}

inline constexpr Table kWhitespace = whitespace_table();
inline constexpr Table kElementName = all_but("/:>?");
// End-tag names use it too; a colon belongs.
inline constexpr Table kLocalName = all_but("/>?");
// A colon and both quote characters belong.
inline constexpr Table kAttributeName = all_but("!/<=>?");
inline constexpr Table kHexDigit = digit_values(true);
inline constexpr Table kDecimalDigit = digit_values(false);

inline unsigned byte(const char* p) { return static_cast<unsigned char>(*p); }
inline bool in(const Table& table, const char* p) { return table[byte(p)] != 0; }

}  // namespace velmora::xml_bytes
