// One-call forms of the two drivers, for tests that convert a string.
// The library's exports call the drivers' read and write steps themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/text_sink.h"

namespace velmora {

// JsonxDocument's read + write; false, having written nothing, when the
// document would exceed `output_limit` bytes.
bool json_to_xml(char* text, size_t size, TextSink& sink, uint64_t output_limit);

// xml_to_json into a string (`text` as there: writable, zero-terminated).
std::string xml_to_json(char* text);

}  // namespace velmora
