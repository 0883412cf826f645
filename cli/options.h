// What the command line asked for.
#pragma once

#include <string>
#include <vector>

#include "velmora.h"

namespace velmora_cli {

enum class Command { Help, Version, Json2Xml, Xml2Json };

struct Options {
    Command command = Command::Help;
    // For Help: the command to explain, empty for the overview.
    std::string help_topic;
    // Batch when -o, -j or -r is given or the operand count is not two
    // (-n and --force choose no form);
    // otherwise operands are INPUT and OUTPUT.
    bool batch = false;
    std::vector<std::string> operands;
    std::string output_dir;  // batch: empty means beside each input
    unsigned jobs = 0;       // batch: 0 means one per core
    bool recursive = false;
    velmora_xml_format format = VELMORA_FORMAT_JSONX;
    // json2xml: a text whose root cannot be read fails instead of giving
    // a header-only document with a warning.
    bool strict = false;
    // An existing output is left as it is and counted as skipped.
    bool no_clobber = false;
    // The two-operand form writes over an existing OUTPUT that ends in the
    // input's own extension, which it otherwise refuses.
    bool force = false;
};

// Reads argv; on a usage error returns false with a one-line reason.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

// The name given to --format for `format`, and back; false for an unknown name.
const char* format_name(velmora_xml_format format);
bool parse_format(const std::string& name, velmora_xml_format& format);

}  // namespace velmora_cli
