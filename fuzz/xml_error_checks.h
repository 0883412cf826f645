// What the XML targets hold a refused text's error to: one of the parser's
// messages, and a line and column that count the text as the caller gave
// it (lines end with LF, columns count bytes).  Those place the error's
// offset itself, or for a bad numeric reference the '&' that starts it,
// which lies at or after the offset (the offset is where the reference's
// value would have been written).
#pragma once

#include <cstddef>
#include <cstring>

#include "velmora.h"

namespace fuzz_support {

constexpr const char* kMessages[] = {
    "expected <",
    "unexpected end of data",
    "expected element name or prefix",
    "expected element local name",
    "expected >",
    "expected =",
    "expected ' or \"",
    "expected ;",
    "invalid numeric character entity",
};

inline bool known_message(const char* message) {
    for (const char* m : kMessages)
        if (std::strcmp(m, message) == 0) return true;
    return false;
}

constexpr size_t kNowhere = static_cast<size_t>(-1);

// The offset of 1-based `line` and `column` in `text`, counted plainly;
// the text's end is a place too.
inline size_t byte_at(const char* text, size_t size, size_t line, size_t column) {
    if (line < 1 || column < 1) return kNowhere;
    size_t start = 0;
    for (size_t l = 1; l < line; ++l) {
        const void* lf = std::memchr(text + start, '\n', size - start);
        if (!lf) return kNowhere;
        start = static_cast<size_t>(static_cast<const char*>(lf) - text) + 1;
    }
    const void* lf = std::memchr(text + start, '\n', size - start);
    const size_t end = lf ? static_cast<size_t>(static_cast<const char*>(lf) - text) : size;
    return column - 1 <= end - start ? start + column - 1 : kNowhere;
}

// What is wrong with the error's line and column, or null when nothing.
inline const char* misplaced(const char* text, size_t size, const velmora_xml_error& error) {
    const size_t at = byte_at(text, size, error.line, error.column);
    if (at == kNowhere) return "line or column out of range";
    if (std::strcmp(error.message, "invalid numeric character entity") == 0)
        return at >= error.offset && at < size && text[at] == '&' ? nullptr : "a bad reference not placed at its '&'";
    return at == error.offset ? nullptr : "line and column not those of the offset";
}

}  // namespace fuzz_support
