// The one UTF-8 writer, for the JSON reader's \u escapes and the XML
// reader's numeric character references, and the one check of a UTF-8
// sequence.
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

namespace utf8_detail {

// By first byte: the length of the sequence it starts, and the range its
// second byte must lie in, which keeps out overlong forms, surrogates and
// code points beyond U+10FFFF.  Length 0: no sequence starts there.
struct Lead {
    unsigned char length, low, high;
};
struct LeadTable {
    Lead v[256];
};
constexpr LeadTable make_lead_table() {
    LeadTable t{};
    for (unsigned b = 0xC2; b <= 0xDF; ++b) t.v[b] = {2, 0x80, 0xBF};
    for (unsigned b = 0xE0; b <= 0xEF; ++b) t.v[b] = {3, 0x80, 0xBF};
    for (unsigned b = 0xF0; b <= 0xF4; ++b) t.v[b] = {4, 0x80, 0xBF};
    t.v[0xE0].low = 0xA0;
    t.v[0xED].high = 0x9F;
    t.v[0xF0].low = 0x90;
    t.v[0xF4].high = 0x8F;
    return t;
}
inline constexpr LeadTable kLeads = make_lead_table();

}  // namespace utf8_detail

// The length of the well-formed UTF-8 sequence at `p`, whose first byte is
// 0x80 or above, or 0 when none starts there: a continuation byte, an
// overlong form, a surrogate, a code point beyond U+10FFFF, or a sequence
// cut short.  Reads no byte past the first one that does not fit, so a NUL
// after `p` ends the look.
inline int utf8_sequence_length(const unsigned char* p) {
    const utf8_detail::Lead lead = utf8_detail::kLeads.v[p[0]];
    if (lead.length == 0 || p[1] < lead.low || p[1] > lead.high) return 0;
    if (lead.length == 2) return 2;
    if ((p[2] & 0xC0) != 0x80) return 0;
    if (lead.length == 3) return 3;
    return (p[3] & 0xC0) == 0x80 ? 4 : 0;
}

}  // namespace velmora
