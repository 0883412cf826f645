#include "support/escaping.h"

#include "xmlwriter/escape_tables.h"

namespace velmora {

namespace {

using xmlwriter_detail::EscapeTable;

// Sizing the result exactly first costs one more pass over the text but
// never reallocates, whatever the mix of bytes.
std::string escape_with(const EscapeTable& table, std::string_view text) {
    size_t length = 0;
    for (unsigned char c : text) length += table[c].length;
    std::string out(length, '\0');
    xmlwriter_detail::escape_to(table, text.data(), text.size(), out.data());
    return out;
}

}  // namespace

std::string escape_json_text(std::string_view text) {
    return escape_with(xmlwriter_detail::kJsonTextTable, text);
}

std::string escape_xml_name(std::string_view name) {
    return escape_with(xmlwriter_detail::kXmlNameTable, name);
}

std::string escape_markup(std::string_view text) {
    return escape_with(xmlwriter_detail::kMarkupTable, text);
}

}  // namespace velmora
