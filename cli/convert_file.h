// One conversion through the public API, written where the command writes
// it, and the line that reports its failure.
#pragma once

#include <cstddef>
#include <string>

#include "options.h"
#include "velmora.h"

namespace velmora_cli {

struct Conversion {
    velmora_status status = VELMORA_OK;
    velmora_xml_error error{};  // filled for VELMORA_ERROR_SYNTAX
    // json2xml: filled for VELMORA_NO_ROOT and VELMORA_ERROR_KEY.
    velmora_json_report report{};
    velmora_xml_format format = VELMORA_FORMAT_JSONX;
    // For VELMORA_ERROR_INPUT and VELMORA_ERROR_OUTPUT: the system's reason
    // the library left (errno, GetLastError() on Windows); 0 for none.
    unsigned long system_error = 0;
};

// Whether the conversion failed: VELMORA_NO_ROOT (a header-only result)
// only counts as failed when `strict`.
bool conversion_failed(const Conversion& conversion, bool strict);

// The line that reports a failed conversion: failure_text's, or the
// json2xml texts of a refused key and (when strict) of an unreadable root.
std::string conversion_failure_text(const Conversion& conversion, const std::string& input,
                                    const std::string& output);

// "velmora: INPUT: the JSON root could not be read (parsing stopped at
// line L, column C); the output holds only the header": the warning for a
// header-only result that was not refused.
std::string no_root_warning(const Conversion& conversion, const std::string& input);

// A refused key as messages show it: in double quotes, control bytes,
// '"' and '\' escaped as in shown_path, cut after its first bytes with
// "..." when long.
std::string shown_key(const velmora_json_report& report);

// `command` is Json2Xml or Xml2Json; '-' stands for a stream.
Conversion convert_file(Command command, velmora_xml_format format, const char* input, const char* output);

// Converts `input` into `output` as both forms of the command do.  An
// absent output, or a regular file with one link, is written to a
// temporary file beside it, which is renamed into place once complete and
// keeps the replaced file's permission bits, owner and group; a stream,
// device, FIFO, symbolic link, file of several links, or a file whose
// owner or group this process cannot give a new file, is written in
// place, as is any output where no temporary file can be made.  An
// existing output this process may not write is refused before anything
// is converted.  `job` makes the temporary name unique in the process;
// `holder` is the caller's slot for an interruption (system.h).  Returns
// the line that reports a failure, empty on success.  A JSON text whose
// root cannot be read fails when `strict` (leaving no file where a
// temporary one was written; an output written in place keeps the header),
// else succeeds with its warning line in *warning.
std::string convert_into(Command command, velmora_xml_format format, const std::string& input,
                         const std::string& output, size_t job, size_t holder, bool strict = false,
                         std::string* warning = nullptr);

// "INPUT:LINE:COLUMN: MESSAGE" for malformed XML, else "velmora: FILE: reason"
// naming the file at fault; `output` is the name the user knows.
std::string failure_text(const Conversion& conversion, const std::string& input, const std::string& output);

// A path as messages show it: one holding a control byte (a newline would
// break the message's line) in double quotes with C escapes, any other as
// it is.  For '-', the stream's name.
std::string shown_path(const std::string& path);
std::string shown_input(const std::string& path);   // '-': "standard input"
std::string shown_output(const std::string& path);  // '-': "standard output"

// "velmora: OUTPUT: cannot write the output", with the reason when known.
std::string cannot_write(const std::string& output, const std::string& reason);

// Writes `text` to standard output and flushes it; when that fails (a full
// device, a closed stream) says so on standard error and returns false.
bool write_standard_output(const char* text);

// The hidden temporary name of `name` in `folder`, unique per process,
// job and attempt: ".NAME.velmora-PID-JOB.tmp", or ".velmora-PID-JOB.tmp"
// when that would pass the file system's `limit` for a name.
std::string temporary_path(const std::string& folder, const std::string& name, unsigned long process, size_t job,
                           unsigned attempt, size_t limit);

}  // namespace velmora_cli
