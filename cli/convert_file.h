// One conversion through the public API, and the line that reports its
// failure.
#pragma once

#include <string>

#include "options.h"
#include "velmora.h"

namespace velmora_cli {

struct Conversion {
    velmora_status status = VELMORA_OK;
    velmora_xml_error error{};  // filled for VELMORA_ERROR_SYNTAX
};

// `command` is Json2Xml or Xml2Json; '-' stands for a stream.
Conversion convert_file(Command command, velmora_xml_format format, const char* input, const char* output);

// "INPUT:LINE:COLUMN: MESSAGE" for malformed XML, else "velmora: FILE: reason"
// naming the file at fault; `output` is the name the user knows.
std::string failure_text(const Conversion& conversion, const std::string& input, const std::string& output);

}  // namespace velmora_cli
