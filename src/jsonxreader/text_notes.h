// What the reader notes about the characters it passes into the JSON: raw
// or referenced characters XML 1.0 does not allow, bytes that are not
// UTF-8, references to surrogates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/findings.h"

namespace velmora::jsonx_text {

struct TextNotes {
    Findings& findings;
    const char* text;  // offset 0

    void note(Finding kind, const char* at) { findings.note(kind, static_cast<size_t>(at - text)); }

    // Notes each byte of [p, end) that starts no well-formed UTF-8
    // sequence (NotUtf8), and U+FFFE and U+FFFF (XmlCharacter): for runs
    // holding a byte from 0x80 up.
    void check_high(const char* p, const char* end);
    // A character given by reference: control characters but TAB, LF and
    // CR, U+FFFE and U+FFFF, surrogates.
    void check_code(uint32_t code, const char* at) {
        if ((code < 0x20 && code != 0x09 && code != 0x0A && code != 0x0D) || code == 0xFFFE || code == 0xFFFF)
            note(Finding::XmlCharacter, at);
        else if (code >= 0xD800 && code <= 0xDFFF)
            note(Finding::Surrogate, at);
    }
};

// Whether a raw byte below 0x20 is one XML does not allow.
inline bool foreign_control(unsigned char c) { return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D; }

}  // namespace velmora::jsonx_text
