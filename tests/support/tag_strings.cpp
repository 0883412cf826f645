/*
 * Renders one opening or closing tag as a string by running the writer's own tag routines into a
 * fresh in-memory sink.
 */
#include "support/render_strings.h"

#include "text/memory_sink.h"
#include "xmlwriter/tags.h"

namespace velmora {

std::string open_tag(XmlFormat format, char type_letter, std::string_view name,
                     std::string_view extra_attributes, std::string_view value_text) {
    MemorySink s;
    xmlwriter_detail::SinkOut out{s.sink()};
    xmlwriter_detail::write_open_tag(out, format, type_letter, name, extra_attributes, value_text);
    // Copied by length into a string of its own, since the sink is local to this call.
    return std::string(s.data(), s.size());
}

// Starts from its own empty sink, so the result holds nothing from an earlier open_tag call.
std::string close_tag(XmlFormat format, char type_letter, std::string_view name) {
    MemorySink s;
    xmlwriter_detail::SinkOut out{s.sink()};
    xmlwriter_detail::write_close_tag(out, format, type_letter, name);
    return std::string(s.data(), s.size());
}

}  // namespace velmora
