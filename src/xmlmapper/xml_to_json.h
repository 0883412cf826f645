// XML text in, one line of compact JSON out (without a line end).
//
// Each top-level node becomes a member of the root object; an element maps
// to null, a string or an object of "@"-attributes, "#text" members and
// child members, children that share a name gathered into an array.
#pragma once

#include <string>

#include "platform/text_sink.h"

namespace velmora {

// Parses `text` in place (it must be writable and zero-terminated, and it
// is left rewritten) and appends the JSON to `sink`.  Malformed XML raises
// parse_error before anything is appended.
void xml_to_json(char* text, TextSink& sink);

// The same, returning the JSON.
std::string xml_to_json(char* text);

}  // namespace velmora
