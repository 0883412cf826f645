// One conversion through the library's file functions, and the lines that
// report how it went.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "velmora.h"

namespace velmora_cli {

// What one conversion asks for besides its two paths.
struct Request {
    Command command = Command::Json2Xml;  // Json2Xml, Xml2Json or Jsonx2Json
    // json2xml: the dialect written; jsonx2json: the one read, 0 for the
    // one the text shows.
    velmora_xml_format format = VELMORA_FORMAT_JSONX;
    // Any warning fails, as does (json2xml) a text whose root cannot be
    // read and (xml2json, jsonx2json) XML that is not well-formed; no
    // output is left.
    bool strict = false;
    // An existing output is left as it is, and the input is not read.
    bool no_clobber = false;
    bool lf = false;  // LF line ends instead of CR LF
    int indent = 0;   // xml2json, jsonx2json (velmora_options.indent)
    velmora_number_mode numbers = VELMORA_NUMBERS_FIXED16;
    velmora_encoding_mode encoding = VELMORA_ENCODING_AS_IS;
    velmora_names_mode names = VELMORA_NAMES_JSON;
};

// The request of each conversion the command line asks for.
Request request_of(const Options& options);

struct Conversion {
    velmora_status status = VELMORA_OK;
    velmora_xml_format format = VELMORA_FORMAT_JSONX;
    velmora_report report{};
};

// How a conversion ended, for the command's lines and counts.
struct Outcome {
    std::string failure;  // the line reporting a failure; empty otherwise
    // A converted file's warning lines: a header-only result's, then one
    // per kind of the report's warnings, by their first position.
    std::vector<std::string> warnings;
    bool skipped = false;   // no_clobber: the output existed and was kept
    bool replaced = false;  // converted over an output that existed
    bool cancelled = false; // stopped by an interruption; nothing to report
};

// Converts `input` into `output` ('-' stands for a stream) with the
// library, which owns every rule of the output file; the conversion stops
// once the command's cancel flag is set (system.h).
Conversion convert_file(const Request& request, const std::string& input, const std::string& output);

// convert_file, told as the command tells it.
Outcome convert_into(const Request& request, const std::string& input, const std::string& output);

// Whether the conversion failed: VELMORA_NO_ROOT (a header-only result)
// only counts as failed when `strict`.
bool conversion_failed(const Conversion& conversion, bool strict);

// The line that reports a failed conversion: "INPUT:LINE:COLUMN: MESSAGE"
// for malformed XML and, under strict, for the first warning that refused
// the file ("INPUT:L:C: the output cannot carry the input faithfully:
// TEXT"), the json2xml texts of a refused key and (when strict) of an
// unreadable root, else "velmora: FILE: reason" naming the file at fault;
// `output` is the name the user knows.
std::string conversion_failure_text(const Conversion& conversion, const std::string& input,
                                    const std::string& output);

// "velmora: INPUT: the JSON root could not be read: REASON (line L,
// column C); the output holds only the header": the warning for a
// header-only result that was not refused.  Without a reason from the
// library, "(parsing stopped at line L, column C)" follows the status.
std::string no_root_warning(const Conversion& conversion, const std::string& input);

// A refused key as messages show it: in double quotes, control bytes,
// '"' and '\' escaped as in shown_path, cut after its first bytes with
// "..." when long.
std::string shown_key(const velmora_json_report& report);

// A path as messages show it: one holding a control byte (a newline would
// break the message's line) in double quotes with C escapes, any other as
// it is.  For '-', the stream's name.
std::string shown_path(const std::string& path);
std::string shown_input(const std::string& path);   // '-': "standard input"
std::string shown_output(const std::string& path);  // '-': "standard output"

// "velmora: OUTPUT: cannot write the output", with the reason when known.
std::string cannot_write(const std::string& output, const std::string& reason);

// Writes `text` to standard output and flushes it; when that fails (a full
// device, a closed stream) says so on standard error, unless the command
// was interrupted, and returns false.
bool write_standard_output(const char* text);

}  // namespace velmora_cli
