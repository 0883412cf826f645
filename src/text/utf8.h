// The one UTF-8 writer, for the JSON reader's \u escapes and the XML
// reader's numeric character references.
#pragma once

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

}  // namespace velmora
