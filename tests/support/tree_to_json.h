// Maps a parsed XML tree into a RapidJSON document, and writes such a
// document as compact JSON.  Both walk with explicit stacks, so nesting
// depth costs heap, not machine stack.
#pragma once

#include "support/mapped_json.h"

#include "text/text_sink.h"
#include "xmlreader/xml_node.h"

namespace velmora {

// Makes `json` an object with one member per child of `document`.  Names
// and values refer to the text buffer the tree was parsed from (only the
// "@" member names are copied into the document), so that buffer must
// outlive `json`; the tree itself may go as soon as this returns.
void map_document(const XmlNode& document, MappedDocument& json);

// RapidJSON's compact writer over the library's sink with RapidJSON's own
// byte-by-byte string scan: an allocator type of its own keeps the
// library's sixteen-byte scan, specialised for SinkWriter, out of it.  The
// twin of that scan.
struct TwinAllocator : CheckedAllocator {};
using PlainSinkWriter = rapidjson::Writer<SinkStream, rapidjson::UTF8<>, rapidjson::UTF8<>, TwinAllocator>;

// Writes `root` with PlainSinkWriter in default settings, passing the text
// on to `sink` in pieces.
void write_compact(const MappedValue& root, TextSink& sink);

}  // namespace velmora
