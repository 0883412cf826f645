// In-place decoding of character and entity references.
#pragma once

#include <cstdint>

#include "xmlreader/byte_scan.h"

namespace velmora {

// The decoding part of expand_references, from the first "&" at `cursor`.
char* decode_references(char*& cursor, char terminator);

// Decodes the run at `cursor` up to the zero byte or `terminator`, shifting
// the decoded bytes down over the references they replace.  Returns the end
// of the decoded run; `cursor` is left on the terminator.
inline char* expand_references(char*& cursor, char terminator) {
    // Runs without references are only scanned, never moved.
    char* stop = xml_scan::run_end(cursor, terminator);
    cursor = stop;
    if (*stop != '&') return stop;
    return decode_references(cursor, terminator);
}

}  // namespace velmora
