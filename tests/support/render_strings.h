// The XML writer's output as strings, for tests that look at one tag, one
// value or one small document.  The library writes into sinks only; these
// wrap the same code paths: tags.h (tag_strings.cpp), render_tree.h and
// render_document.h (render_strings.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "xmlwriter/xml_format.h"

namespace velmora {

std::string open_tag(XmlFormat format, char type_letter, std::string_view name,
                     std::string_view extra_attributes, std::string_view value_text);
std::string close_tag(XmlFormat format, char type_letter, std::string_view name);
std::string render_value(XmlFormat format, uint32_t depth, std::string_view name,
                         const JsonValue& value, std::string_view extra_attributes);
std::string render_object_document(const JsonObject& root, XmlFormat format,
                                   std::string_view header, std::string_view root_attributes);
std::string render_array_document(const JsonArray& root, XmlFormat format,
                                  std::string_view header, std::string_view root_attributes);

}  // namespace velmora
