/*
 * Settles the header and root attributes, writes the header to the sink, then hands the tree to
 * render_tree, which appends the elements to the same sink.
 */
#include "xmlwriter/render_document.h"

#include "xmlwriter/document_header.h"
#include "xmlwriter/line_end.h"
#include "xmlwriter/render_tree.h"
#include "text/memory_sink.h"

namespace velmora {

// Expects bare LFs: with CrLf, "a\nb" becomes "a\r\nb", but a CR already before an LF is kept and
// a second one is added.
void write_text(TextSink& sink, std::string_view text, LineEnd line_end) {
    if (line_end == LineEnd::Lf) {
        sink.append(text.data(), text.size());
        return;
    }
    for (char c : text) {
        if (c == '\n') sink.put('\r');
        sink.put(c);
    }
}

void render_document(TextSink& sink, const JsonValue& root, XmlFormat format,
                     std::string_view header, std::string_view root_attributes, LineEnd line_end,
                     NumberMode numbers) {
    if (header.empty()) header = xmlwriter_detail::kXmlHeaderText;
    // Tags treat a value outside the enumeration as JSONx; so do the defaults.
    const bool sister = format == XmlFormat::JElement || format == XmlFormat::JElementWithValue ||
                        format == XmlFormat::NamedElement;
    // A sister dialect keeps empty attributes empty; only JSONx, or a format value such as 7, gets
    // the default.
    if (root_attributes.empty() && !sister) {
        root_attributes = xmlwriter_detail::kJsonxRootAttributesText;
    }
    write_text(sink, header, line_end);
    if (line_end == LineEnd::CrLf && root_attributes.find('\n') != std::string_view::npos) {
        // Attributes that span lines are rare enough to be translated apart.
        MemorySink lines;
        write_text(lines.sink(), root_attributes, line_end);
        // This view borrows the bytes of `lines`, which must therefore stay alive and unchanged
        // until render_tree returns.
        const std::string_view translated(lines.data(), lines.size());
        xmlwriter_detail::render_tree(sink, format, line_end, 0, std::string_view(), root, translated, numbers);
        return;
    }
    xmlwriter_detail::render_tree(sink, format, line_end, 0, std::string_view(), root, root_attributes, numbers);
}

}  // namespace velmora
