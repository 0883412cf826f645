// In-place decoding of character and entity references.
#pragma once

#include <cstdint>

#include "xmlreader/byte_classes.h"

namespace velmora {

// Writes one code point as UTF-8 at `out` and moves `out` behind it.
// Values from 0x110000 up raise "invalid numeric character entity" at `out`.
void put_utf8(char*& out, uint32_t code);

// Decodes the run at `cursor` up to the zero byte or `terminator`, shifting
// the decoded bytes down over the references they replace.  Returns the end
// of the decoded run; `cursor` is left on the terminator.  `stops` holds
// the zero byte, the terminator and "&".
char* expand_references(char*& cursor, const xml_bytes::Table& stops, char terminator);

}  // namespace velmora
