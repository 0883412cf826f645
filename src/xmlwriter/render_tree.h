// The one implementation of the rendering rules, shared by every public
// rendering operation.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/json_value.h"
#include "json/number_mode.h"
#include "text/text_sink.h"
#include "xmlwriter/line_end.h"
#include "xmlwriter/xml_format.h"

namespace velmora {
namespace xmlwriter_detail {

// Writes the element(s) of `value` at `depth`, named `name`, into the sink.
// Walks the tree with a stack on the heap, so any nesting renders with a
// small, fixed amount of machine stack and in time linear in the output.
// `numbers` as in render_document.
void render_tree(TextSink& sink, XmlFormat format, LineEnd line_end, uint64_t depth, std::string_view name,
                 const JsonValue& value, std::string_view extra_attributes,
                 NumberMode numbers = NumberMode::Fixed16);

}  // namespace xmlwriter_detail
}  // namespace velmora
