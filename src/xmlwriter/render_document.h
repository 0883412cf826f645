// Renders a JSON value tree as indented XML: JSONx, or one of its three
// sister dialects.  Lines end with LF (or CR LF, see line_end.h) and are
// indented by one tab per level.
#pragma once

#include <string_view>

#include "json/json_value.h"
#include "json/number_mode.h"
#include "text/text_sink.h"
#include "xmlwriter/line_end.h"
#include "xmlwriter/xml_format.h"

namespace velmora {

// Writes the document straight into a sink, in one pass with no
// intermediate strings; `root` is an Object or Array value.  An empty
// `header` gives kXmlHeader, and empty `root_attributes` of a JSONx
// document give kJsonxRootAttributes (document_header.h).
// `numbers` picks how numbers read as doubles are written; a number kept
// as text (JsonValue::number_text) is written as it is.
void render_document(TextSink& sink, const JsonValue& root, XmlFormat format,
                     std::string_view header, std::string_view root_attributes,
                     LineEnd line_end = LineEnd::Lf, NumberMode numbers = NumberMode::Fixed16);

}  // namespace velmora
