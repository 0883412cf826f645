/*
 * Turns JSON text into JSONx: read() parses an object or array root into a tree, and write()
 * renders that tree, or the bare XML header where no root was read. read() has to come first, as
 * the size bound and write() go by what it left. The json_to_xml functions run both steps, with
 * the size check in between.
 */
#include "entry/json_to_xml.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/memory_sink.h"
#include "json/json_parser.h"
#include "xmlwriter/element_writer.h"

namespace velmora {

// The cast to unsigned char keeps bytes from 0x80 on, negative where char is signed, from being
// skipped as blanks.
void JsonxDocument::read(char* text, size_t size) {
    // Every byte up to 0x20 before the root is skipped, not just JSON's
    // whitespace.
    size_t i = 0;
    while (i < size && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
    if (i < size && text[i] == '{') {
        has_root_ = parse_object(text + i, size - i, arena_, root_);
    } else if (i < size && text[i] == '[') {
        has_root_ = parse_array(text + i, size - i, arena_, root_);
    }
}

uint64_t JsonxDocument::size_lower_bound() const {
    return has_root_ ? rendered_size_lower_bound(root_) : kXmlHeader.size();
}

void JsonxDocument::write(TextSink& sink) const {
    if (has_root_) {
        render_document(sink, root_, XmlFormat::Jsonx, {}, {});
    } else {
        sink.append(kXmlHeader.data(), kXmlHeader.size());
    }
}

bool json_to_xml(char* text, size_t size, TextSink& sink, uint64_t output_limit) {
    JsonxDocument document;
    document.read(text, size);
    // Refuses before the sink gets a byte. Passing does not promise an output within the limit, as
    // the size is a lower bound.
    if (document.size_lower_bound() > output_limit) return false;
    document.write(sink);
    return true;
}

std::string json_to_xml(std::string_view text) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    const size_t size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text.data()) : text.size();
    std::vector<char> copy(text.data(), text.data() + size);
    copy.push_back('\0');
    MemorySink out;
    if (!json_to_xml(copy.data(), size, out.sink(), UINT64_MAX)) throw std::bad_alloc();
    return std::string(out.data(), out.size());
}

}  // namespace velmora
