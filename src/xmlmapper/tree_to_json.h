// Maps a parsed XML tree into a RapidJSON document, and writes such a
// document as compact JSON.  Both walk with explicit stacks, so nesting
// depth costs heap, not machine stack.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "xmlreader/xml_node.h"

namespace velmora {

// Makes `json` an object with one member per child of `document`.  The
// members' names refer to the tree's names; values are read as
// zero-terminated strings, so they too must stay alive until `json` is
// written.
void map_document(const XmlNode& document, rapidjson::Document& json);

// Writes `root` with rapidjson's compact writer in default settings.
void write_compact(const rapidjson::Value& root, rapidjson::StringBuffer& out);

}  // namespace velmora
