#include "convert_file.h"

namespace velmora_cli {

Conversion convert_file(Command command, velmora_xml_format format, const char* input, const char* output) {
    Conversion c;
    if (command == Command::Xml2Json) {
        c.status = velmora_xml2json_file(input, output, &c.error);
    } else if (format == VELMORA_FORMAT_JSONX) {
        c.status = velmora_json2xml_file(input, output);
    } else {
        c.status = velmora_json2xml_file_format(input, output, format);
    }
    return c;
}

std::string failure_text(const Conversion& conversion, const std::string& input, const std::string& output) {
    switch (conversion.status) {
        case VELMORA_ERROR_SYNTAX:
            return input + ":" + std::to_string(conversion.error.line) + ":" +
                   std::to_string(conversion.error.column) + ": " + conversion.error.message;
        case VELMORA_ERROR_INPUT:
            return "velmora: " + input + ": cannot open or read the input";
        case VELMORA_ERROR_OUTPUT:
            return "velmora: " + output + ": cannot write the output";
        default:
            return "velmora: " + input + ": " + velmora_status_text(conversion.status);
    }
}

}  // namespace velmora_cli
