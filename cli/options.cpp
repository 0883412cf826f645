#include "options.h"

#include <cstring>

namespace velmora_cli {

const char* const kUsage =
    "Usage: velmora json2xml INPUT OUTPUT   convert a JSON file to JSONx\n"
    "       velmora xml2json INPUT OUTPUT   convert an XML file to compact JSON\n"
    "       velmora --help | --version\n"
    "\n"
    "INPUT or OUTPUT may be '-' for standard input or standard output.\n"
    "Exit status: 0 on success, 1 when a conversion failed, 2 on a usage error.\n"
    "\n"
    "Examples:\n"
    "  velmora json2xml order.json order.xml\n"
    "  velmora xml2json catalog.xml catalog.json\n"
    "  curl -s https://example.com/data.json | velmora json2xml - -\n";

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
    if (argc < 2) {
        error = "missing command";
        return false;
    }
    const char* command = argv[1];
    if (!std::strcmp(command, "--help") || !std::strcmp(command, "-h") || !std::strcmp(command, "help")) {
        options.command = Command::Help;
        return true;
    }
    if (!std::strcmp(command, "--version")) {
        options.command = Command::Version;
        return true;
    }
    if (!std::strcmp(command, "json2xml")) {
        options.command = Command::Json2Xml;
    } else if (!std::strcmp(command, "xml2json")) {
        options.command = Command::Xml2Json;
    } else {
        error = std::string("unknown command '") + command + "'";
        return false;
    }
    if (argc != 4) {
        error = std::string(command) + " takes an INPUT and an OUTPUT";
        return false;
    }
    options.input = argv[2];
    options.output = argv[3];
    return true;
}

}  // namespace velmora_cli
