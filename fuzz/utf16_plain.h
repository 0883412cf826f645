// The plain twin of the library's UTF-16 front, for the XML targets: a text
// that opens with a byte-order mark or with "<" in two bytes, decoded one
// code unit at a time into UTF-8, with where each UTF-8 byte came from
// (UTF-32's little-endian mark refused).
// The library's result for such a text must be that of this UTF-8 text,
// and its error's position this text's, carried back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "velmora.h"

namespace fuzz_support {

struct Utf16Plain {
    bool utf16 = false;  // the text opens as UTF-16
    bool ok = false;     // and decodes without a fault
    std::string utf8;
    // Per UTF-8 byte, the offset of the character it came from; one more
    // entry for the end: where the decoding stopped.
    std::vector<size_t> origin;
    const char* message = nullptr;  // the fault
    size_t offset = 0;              // and where it lies
};

inline void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// `file`: the file frame's rules (U+001A ends the text too, CR LF reads
// as LF); else memory's (only U+0000 ends it).
inline Utf16Plain plain_utf16(const uint8_t* p, size_t size, bool file) {
    Utf16Plain r;
    if (size < 2) return r;
    size_t i = 0;
    bool be = false;
    if (p[0] == 0xFF && p[1] == 0xFE) {
        i = 2;
    } else if (p[0] == 0xFE && p[1] == 0xFF) {
        be = true;
        i = 2;
    } else if (p[0] == '<' && p[1] == 0) {
    } else if (p[0] == 0 && p[1] == '<') {
        be = true;
    } else {
        return r;
    }
    r.utf16 = true;
    const auto unit = [&](size_t at) -> uint32_t { return be ? (p[at] << 8) | p[at + 1] : p[at] | (p[at + 1] << 8); };
    const auto fault = [&](const char* message, size_t at) {
        r.message = message;
        r.offset = at;
        return r;
    };
    // UTF-32's little-endian mark is refused, not read as UTF-16.
    if (i == 2 && !be && size >= 4 && p[2] == 0 && p[3] == 0) return fault("unsupported encoding", 0);
    while (i < size) {
        if (i + 1 == size) return fault("incomplete UTF-16 character", i);
        const uint32_t u = unit(i);
        uint32_t c = u;
        size_t next = i + 2;
        if (u >= 0xDC00 && u <= 0xDFFF) return fault("unpaired surrogate", i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= size) return fault("unpaired surrogate", i);
            const uint32_t v = unit(i + 2);
            if (v < 0xDC00 || v > 0xDFFF) return fault("unpaired surrogate", i);
            c = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
            next = i + 4;
        }
        if (c == 0 || (file && c == 0x1A)) break;
        if (file && c == '\n' && !r.utf8.empty() && r.utf8.back() == '\r' && i >= 2 && unit(i - 2) == '\r') {
            // The CR's byte becomes the LF, still at the CR's place.
            r.utf8.back() = '\n';
        } else {
            const size_t before = r.utf8.size();
            append_utf8(r.utf8, c);
            r.origin.insert(r.origin.end(), r.utf8.size() - before, i);
        }
        i = next;
    }
    r.origin.push_back(i < size ? i : size);
    r.ok = true;
    return r;
}

// What is wrong with the place the library gave a UTF-16 text's error,
// `error`, against `plain`'s UTF-8 refused with `utf8_error`; null when
// nothing.  The line is the UTF-8 text's; the column counts the caller's
// bytes from the line's start; the offset is the caller's byte of the
// UTF-8 error's offset.
inline const char* misplaced_utf16(const Utf16Plain& plain, const velmora_xml_error& utf8_error,
                                   const velmora_xml_error& error) {
    if (std::strcmp(error.message, utf8_error.message) != 0) return "a message other than the UTF-8 text's";
    if (utf8_error.offset >= plain.origin.size()) return "the UTF-8 text's error outside it";
    if (error.offset != plain.origin[utf8_error.offset]) return "the offset not the UTF-8 error's carried back";
    if (error.line != utf8_error.line) return "a line other than the UTF-8 text's";
    // The UTF-8 error's line start and column, and so its byte.
    size_t start = 0;
    for (size_t line = 1; line < utf8_error.line; ++line) {
        const size_t lf = plain.utf8.find('\n', start);
        if (lf == std::string::npos) return "the UTF-8 error's line past the text";
        start = lf + 1;
    }
    const size_t at = start + utf8_error.column - 1;
    if (at >= plain.origin.size()) return "the UTF-8 error's column past the text";
    if (error.column != plain.origin[at] - plain.origin[start] + 1 + (utf8_error.line == 1 ? plain.origin[0] : 0))
        return "the column not the caller's bytes from the line's start";
    return nullptr;
}

}  // namespace fuzz_support
