// Character and entity references: the five predefined entities and
// character references, decoded; any other entity refused.
#pragma once

#include <cstddef>

#include "jsonxreader/text_notes.h"

namespace velmora::jsonx_text {

// Decodes the reference whose "&" is at `amp` into `out` (room for four
// bytes) and returns the byte after its ";"; `written` gets the bytes
// written.  Refuses (parse_error) a reference that is malformed, out of
// the code range or to an entity other than the five.  Characters XML
// does not allow, and surrogates, are written as they stand and noted.
char* decode_reference(char* amp, char* out, size_t& written, TextNotes& notes);

}  // namespace velmora::jsonx_text
