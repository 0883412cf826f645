// What the XML reader notes as it goes: the cases its tree cannot carry
// faithfully (text/findings.h), each at its offset in the text as given.
// Every offset is taken at a read position, which decoding in place never
// overwrites before it has passed it.
#pragma once

#include <cstddef>

#include "text/findings.h"

namespace velmora {

struct ReaderNotes {
    Findings& findings;
    const char* text;  // offset 0

    void note(Finding kind, const char* at) { findings.note(kind, static_cast<size_t>(at - text)); }
    // Notes every byte of [p, end) that does not begin or continue a
    // well-formed UTF-8 sequence; for runs the scans saw a byte from 0x80
    // up in.
    void check_utf8(const char* p, const char* end);
};

}  // namespace velmora
