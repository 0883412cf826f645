// Keys that two of the sister dialects cannot write.
//
// NamedElement writes a key as an element name, JElementWithValue as an
// attribute name, both through escape_xml_name, which keeps ASCII letters
// and digits and turns every other byte into '_' (so no colon survives).
// What it keeps can still break the document: a leading digit starts no
// XML name, and in JElementWithValue the key "son" repeats the element's
// own attribute while "xmlns" declares a default namespace.  Such a
// document is refused instead of written; every other key, and every key
// of JSONx and JElement, is written as before.
#pragma once

#include <string_view>

#include "json/json_value.h"
#include "xmlwriter/xml_format.h"

namespace velmora {

// Whether `format` checks its keys at all.
bool dialect_checks_keys(XmlFormat format);

// Whether `key` (as decoded; an empty key gives an unnamed element) can be
// written in `format`.
bool dialect_can_write_key(XmlFormat format, std::string_view key);

// The first key of the tree under `root`, in the order the document
// writes them, that `format` cannot write; false when there is none.  One
// pass over the keys, with a heap stack rather than recursion.
bool find_unwritable_key(const JsonValue& root, XmlFormat format, std::string_view& key);

}  // namespace velmora
