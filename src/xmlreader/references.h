// In-place decoding of character and entity references.
#pragma once

#include <cstdint>

#include "xmlreader/byte_scan.h"
#include "xmlreader/reader_notes.h"

namespace velmora {

// The decoding part of expand_references, from the first "&" at `cursor`.
char* decode_references(char*& cursor, char terminator, ReaderNotes& notes);

// Decodes the run at `cursor` up to the zero byte or `terminator`, shifting
// the decoded bytes down over the references they replace.  Returns the end
// of the decoded run; `cursor` is left on the terminator.  Notes bytes that
// are not UTF-8, references to surrogates and to U+0000, and entity
// references left as written.
inline char* expand_references(char*& cursor, char terminator, ReaderNotes& notes) {
    // Runs without references are only scanned, never moved.
    unsigned high = 0;
    char* stop = xml_scan::run_end(cursor, terminator, high);
    if (high) notes.check_utf8(cursor, stop);
    cursor = stop;
    if (*stop != '&') return stop;
    return decode_references(cursor, terminator, notes);
}

}  // namespace velmora
