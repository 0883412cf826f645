// Byte-wise escaping of names and text for the markup the element writer
// produces.  None of them decodes UTF-8 or adds delimiters.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// As the body of a JSON string: control bytes, '"', '/' and '\' escaped.
std::string escape_json_text(std::string_view text);
// ASCII letters and digits kept, every other byte becomes '_'.
std::string escape_xml_name(std::string_view name);
// '<', '>', '&' and CR as references; every other byte unchanged.
std::string escape_markup(std::string_view text);

}  // namespace velmora
