// Attribute values as XML reads them (references decoded, each blank a
// space, CR LF one space) and keys as Velmora writes them: JSON string
// content, escapes and all.
#pragma once

#include <cstddef>

#include "jsonxreader/scratch_text.h"
#include "jsonxreader/text_notes.h"

namespace velmora::jsonx_text {

// Appends the decoded value of the n bytes at `value` (an attribute's
// value as written, between its quotes) to `out`.  `notes` null: what the
// value holds goes into no JSON, and nothing is noted.
void decode_attribute(char* value, size_t n, ScratchText& out, TextNotes* notes);

// Appends the JSON string content of the n bytes at p, its escapes
// decoded, to `out`: \" \\ \/ \b \f \n \r \t and \uXXXX (pairs of
// surrogates joined, a lone one written as its three bytes and noted at
// `at`).  False, with `out` partly written, for any other backslash.
bool decode_json_content(const char* p, size_t n, ScratchText& out, TextNotes& notes, const char* at);

}  // namespace velmora::jsonx_text
