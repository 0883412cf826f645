// Writes the compact JSON of a parsed XML tree straight from the member
// plans (see member_plan.h), through RapidJSON's writer, with no JSON
// document in between.  The walk keeps its open elements on the heap, so
// nesting depth costs heap, not machine stack.
#pragma once

#include "text/text_sink.h"
#include "xmlreader/xml_node.h"

namespace velmora {

// Writes the object of `document`'s top-level nodes into `sink`, compact
// when `indent` is 0, else one member or element per line, indented by
// `indent` spaces (1 to 8) or, for -1, a tab per level; lines end with LF
// and the last one has none.  Names
// and values are read from the text the tree was parsed from, which must
// still be there.  A text, name or count too large for JSON raises
// std::length_error, possibly after part of the text was written.
// `cancel`, the caller's flag when not null, is read once per
// kCancelInterval of the text the elements written come from; once set,
// the walk throws Cancelled (text/cancel_check.h).
void write_json(const XmlNode& document, TextSink& sink, const int* cancel = nullptr, int indent = 0);

// Walks `document` as write_json does, writing nothing, and raises
// std::length_error where write_json would: for a caller that must refuse
// before it opens its output.
void check_json_limits(const XmlNode& document, const int* cancel = nullptr);

}  // namespace velmora
