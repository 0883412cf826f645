#include "support/render_strings.h"

#include "support/padded_text.h"
#include "text/memory_sink.h"
#include "xmlwriter/render_document.h"
#include "xmlwriter/render_tree.h"

namespace velmora {

std::string render_value(XmlFormat format, uint32_t depth, std::string_view name,
                         const JsonValue& value, std::string_view extra_attributes) {
    // The name as a parsed text would hold it, padded.
    const TextBuffer padded = velmora_test::padded_text(std::string(name));
    MemorySink s;
    xmlwriter_detail::render_tree(s.sink(), format, LineEnd::Lf, depth, std::string_view(padded.data(), name.size()),
                                  value, extra_attributes);
    return std::string(s.data(), s.size());
}

// The root value only views the caller's container: values in this model
// own nothing, so there is nothing to hand back afterwards.
std::string render_object_document(const JsonObject& root, XmlFormat format,
                                   std::string_view header, std::string_view root_attributes) {
    MemorySink s;
    render_document(s.sink(), JsonValue::make_object(root), format, header, root_attributes);
    return std::string(s.data(), s.size());
}

std::string render_array_document(const JsonArray& root, XmlFormat format,
                                  std::string_view header, std::string_view root_attributes) {
    MemorySink s;
    render_document(s.sink(), JsonValue::make_array(root), format, header, root_attributes);
    return std::string(s.data(), s.size());
}

}  // namespace velmora
