// The one UTF-8 writer, for the JSON reader's \u escapes and the XML
// reader's numeric character references, and the one check of UTF-8
// text, for the readers' findings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// Writes `code` (below 0x110000) at `w` in one to four bytes and returns the
// end.  Every value is encoded as it is, surrogates too (three bytes): each
// caller decides beforehand what it accepts.
inline char* put_utf8(char* w, uint32_t code) {
    if (code < 0x80) {
        *w++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *w++ = static_cast<char>(0xC0 | (code >> 6));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (code >> 12));
        *w++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (code >> 18));
        *w++ = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return w;
}

// The length of the well-formed UTF-8 sequence (RFC 3629: shortest form,
// no surrogates, nothing above U+10FFFF) that starts at `p` and lies
// wholly before `end`, or 0 when none does.  `p` is before `end`.
inline size_t utf8_sequence_length(const char* p, const char* end) {
    const auto at = [p](size_t i) { return static_cast<unsigned char>(p[i]); };
    const unsigned c = at(0);
    if (c < 0x80) return 1;
    size_t length;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (c < 0xC2) {
        return 0;
    } else if (c < 0xE0) {
        length = 2;
    } else if (c < 0xF0) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c < 0xF5) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<size_t>(end - p) < length) return 0;
    if (at(1) < low || at(1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((at(i) & 0xC0) != 0x80) return 0;
    return length;
}

// The first byte in [p, end) that does not begin a well-formed sequence
// (see utf8_sequence_length), or `end`.
inline const char* utf8_invalid_at(const char* p, const char* end) {
    while (p < end) {
        if (static_cast<unsigned char>(*p) < 0x80) {
            ++p;
            continue;
        }
        const size_t length = utf8_sequence_length(p, end);
        if (!length) return p;
        p += length;
    }
    return end;
}

// The code point of the well-formed sequence of `length` bytes at `p`.
inline uint32_t utf8_code_point(const char* p, size_t length) {
    const auto at = [p](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(p[i])); };
    switch (length) {
        case 1: return at(0);
        case 2: return (at(0) & 0x1F) << 6 | (at(1) & 0x3F);
        case 3: return (at(0) & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F);
        default: return (at(0) & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 | (at(3) & 0x3F);
    }
}

}  // namespace velmora
