// What the command line asked for.
#pragma once

#include <string>
#include <vector>

#include "velmora.h"

namespace velmora_cli {

// Usage: a conversion without an operand while standard input is a
// terminal, which gets the command's usage (exit status 2) instead of
// waiting for text typed there.
enum class Command { Help, Version, Usage, Json2Xml, Xml2Json, Jsonx2Json };

struct Options {
    Command command = Command::Help;
    // For Help: the command to explain, empty for the overview; for Usage
    // the command.
    std::string help_topic;
    // Batch when -o, -j or -r is given or the operand count is neither
    // two nor zero, or the one operand is not '-' (-n and --force choose no
    // form); otherwise operands are INPUT and OUTPUT, "-" "-" for none or
    // a single '-' (a filter).
    bool batch = false;
    std::vector<std::string> operands;
    std::string output_dir;  // batch: empty means beside each input
    unsigned jobs = 0;       // batch: 0 means one per core
    bool recursive = false;
    // json2xml: the dialect written; jsonx2json: the one read, when
    // format_given (else the one the text shows).
    velmora_xml_format format = VELMORA_FORMAT_JSONX;
    bool format_given = false;
    // Any warning fails the file, leaving no output; json2xml: a text whose
    // root cannot be read fails too instead of giving a header-only
    // document; xml2json and jsonx2json: only well-formed XML 1.0 is read
    // (jsonx2json: every member named).
    bool strict = false;
    // Output line ends LF instead of CR LF.
    bool lf = false;
    // xml2json, jsonx2json: 0 compact, 1 to 8 spaces per level,
    // VELMORA_INDENT_TAB.
    int indent = 0;
    velmora_number_mode numbers = VELMORA_NUMBERS_FIXED16;     // json2xml
    velmora_encoding_mode encoding = VELMORA_ENCODING_AS_IS;   // xml2json, jsonx2json
    velmora_names_mode names = VELMORA_NAMES_JSON;             // jsonx2json
    // An existing output is left as it is and counted as skipped.
    bool no_clobber = false;
    // The two-operand form writes over an existing OUTPUT that ends in the
    // input's own extension, which it otherwise refuses.
    bool force = false;
};

// Reads argv; on a usage error returns false with a one-line reason.
// `stdin_is_terminal` decides the form without an operand: a filter when
// standard input is not a terminal, else the usage error "needs an INPUT".
bool parse_options(int argc, char** argv, bool stdin_is_terminal, Options& options, std::string& error);

// The name given to --format for `format`, and back; false for an unknown name.
const char* format_name(velmora_xml_format format);
bool parse_format(const std::string& name, velmora_xml_format& format);

}  // namespace velmora_cli
