// velmora: the command line over the public C API.
#include <cstdio>
#include <string>

#include "options.h"
#include "velmora.h"

using namespace velmora_cli;

namespace {

int report_failure(const Options& options, velmora_status status, const velmora_xml_error& error) {
    switch (status) {
        case VELMORA_ERROR_SYNTAX:
            std::fprintf(stderr, "%s:%zu:%zu: %s\n", options.input.c_str(), error.line, error.column,
                         error.message);
            break;
        case VELMORA_ERROR_INPUT:
            std::fprintf(stderr, "velmora: %s: cannot open or read the input\n", options.input.c_str());
            break;
        case VELMORA_ERROR_OUTPUT:
            std::fprintf(stderr, "velmora: %s: cannot write the output\n", options.output.c_str());
            break;
        default:
            std::fprintf(stderr, "velmora: %s: %s\n", options.input.c_str(), velmora_status_text(status));
            break;
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "velmora: %s\nTry 'velmora --help'.\n", error.c_str());
        return 2;
    }
    switch (options.command) {
        case Command::Help:
            std::fputs(kUsage, stdout);
            return 0;
        case Command::Version:
            std::printf("velmora %s\n", velmora_version());
            return 0;
        case Command::Json2Xml: {
            const velmora_status status = velmora_json2xml_file(options.input.c_str(), options.output.c_str());
            return status == VELMORA_OK ? 0 : report_failure(options, status, velmora_xml_error{});
        }
        case Command::Xml2Json: {
            velmora_xml_error xml_error{};
            const velmora_status status =
                velmora_xml2json_file(options.input.c_str(), options.output.c_str(), &xml_error);
            return status == VELMORA_OK ? 0 : report_failure(options, status, xml_error);
        }
    }
    return 2;
}
