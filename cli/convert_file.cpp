/*
 * Converts one input into one output and words the outcome as a message line. convert_into chooses
 * the route from what examine_output finds: refuse, write in place, or write a temporary file and
 * rename it over the output. Each route that converts goes through convert_file, whose Conversion
 * carries the status and details from which the failure and warning texts are built. Results
 * travel as strings, an empty one meaning there is no failure to report. A temporary name stays
 * held in the caller's slot from before its creation until it has been renamed or removed.
 */
#include "convert_file.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "system.h"

namespace velmora_cli {

namespace {

std::string cannot_convert(const std::string& input, bool opened, const std::string& reason) {
    return "velmora: " + shown_input(input) + (opened ? ": cannot read the input" : ": cannot open the input") +
           (reason.empty() ? "" : ": " + reason);
}

// A name taken by a file of an earlier run whose process id was the same.
constexpr unsigned kAttempts = 16;

// The warning of a header-only result that did not fail.
void tell_warning(const Conversion& c, const std::string& input, bool strict, std::string* warning) {
    // When strict, the same status is reported as a failure, so setting the warning too would
    // report it twice. A null `warning` drops the text.
    if (warning && c.status == VELMORA_NO_ROOT && !strict) *warning = no_root_warning(c, input);
}

// With no temporary file to discard, whatever the library wrote before a failure stays in the
// output.
std::string converted_in_place(Command command, velmora_xml_format format, const std::string& input,
                               const std::string& output, bool strict, std::string* warning) {
    const Conversion c = convert_file(command, format, input.c_str(), output.c_str());
    tell_warning(c, input, strict, warning);
    return conversion_failed(c, strict) ? conversion_failure_text(c, input, output) : std::string();
}

// The position is read from the json2xml report, so this suits only a conversion that ended with
// VELMORA_NO_ROOT.
std::string no_root_reason(const Conversion& c) {
    return std::string(velmora_status_text(VELMORA_NO_ROOT)) + " (parsing stopped at line " +
           std::to_string(c.report.line) + ", column " + std::to_string(c.report.column) + ")";
}

// An output refused before converting; a missing input is still named
// first, as when the conversion fails on it.
std::string refused(const std::string& input, const std::string& output, const std::string& reason) {
    bool opened = true;
    const std::string why = input_failure(input, opened);
    // The output is blamed only when the input opened and gave no reason of its own.
    return opened && why.empty() ? cannot_write(output, reason) : cannot_convert(input, opened, why);
}

// Bytes as a reader sees them on one line: control bytes, quotes and
// backslashes escaped C-style, everything else as it is.
std::string escaped(std::string_view bytes) {
    std::string out;
    // Unsigned, because where char is signed the bytes of a UTF-8 character would be negative,
    // pass the test for control bytes and be escaped.
    for (const unsigned char c : bytes) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Three digits at all times, so a digit that follows in the text cannot be
                    // read as part of the escape: byte 0x1b gives \033.
                    char octal[8];
                    std::snprintf(octal, sizeof octal, "\\%03o", c);
                    out += octal;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

}  // namespace

Conversion convert_file(Command command, velmora_xml_format format, const char* input, const char* output) {
    Conversion c;
    if (command == Command::Xml2Json) {
        c.status = velmora_xml2json_file(input, output, &c.error);
    } else {
        // In JSONX the very bytes of velmora_json2xml_file, and the report.
        c.format = format;
        // The format is also kept in the result because the message for a refused key names it.
        c.status = velmora_json2xml_file_report(input, output, format, &c.report);
    }
    // Read at once, before another call can overwrite the system's last error.
    if (c.status == VELMORA_ERROR_INPUT || c.status == VELMORA_ERROR_OUTPUT) c.system_error = last_system_error();
    return c;
}

std::string convert_into(Command command, velmora_xml_format format, const std::string& input,
                         const std::string& output, size_t job, size_t holder, bool strict, std::string* warning) {
    // Tested before examine_output, so that "-" is not looked up as a file name.
    if (output == "-") return converted_in_place(command, format, input, output, strict, warning);
    const OutputState state = examine_output(output);
    if (state.kind == OutputKind::Folder || !state.writable) return refused(input, output, state.reason);
    if (state.kind == OutputKind::Direct) return converted_in_place(command, format, input, output, strict, warning);

    std::string folder, name, temporary, reason;
    split_path(output, folder, name);
    const size_t limit = name_limit(folder);
    Creation made = Creation::Failed;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        temporary = temporary_path(folder, name, process_id(), job, attempt, limit);
        // Held before it exists: an interruption from here on removes it.
        if (!hold_temporary(holder, temporary)) return std::string();
        made = create_new_file(temporary, state.kind == OutputKind::Replaceable, reason);
        if (made == Creation::Created) break;
        // The name may belong to somebody else's file, which an interruption would remove if it
        // were still held.
        release_temporary(holder);
        // Only a taken name is worth another attempt, which adds a number to the name. When all 16
        // are taken, `made` stays Exists and the output is written in place.
        if (made != Creation::Exists) break;
    }
    // A file of another owner or group keeps them only when written in place.
    if (made == Creation::Created && state.kind == OutputKind::Replaceable && !take_owner(temporary, state)) {
        // Removed while still held, so an interruption between the two steps still covers the
        // file. Failed then leads to the in-place route below.
        remove_file(temporary);
        release_temporary(holder);
        made = Creation::Failed;
    }
    // An existing output goes on to the in-place route instead, since writing to it needs no new
    // file in the folder.
    if (made == Creation::Refused && state.kind == OutputKind::Absent) return refused(input, output, reason);
    // Where no temporary file can be made, the output is written in place.
    if (made != Creation::Created) return converted_in_place(command, format, input, output, strict, warning);

    const Conversion c = convert_file(command, format, input.c_str(), temporary.c_str());
    std::string failure;
    if (pending_interruption()) {
        // Windows: the interruption waited for the library to close the file.
    } else if (conversion_failed(c, strict)) {
        failure = conversion_failure_text(c, input, output);
    } else {
        tell_warning(c, input, strict, warning);
        // Set before the rename, so the output does not appear under its own name with other
        // permission bits.
        if (state.kind == OutputKind::Replaceable) set_mode(temporary, state.mode);
        if (replace_file(temporary, output, reason)) {
            // After the rename the temporary name is gone, so there is only the hold to give up.
            release_temporary(holder);
            return std::string();
        }
        failure = cannot_write(output, reason);
    }
    // Reached after an interruption, a failed conversion or a failed rename; only the first leaves
    // `failure` empty.
    remove_file(temporary);
    release_temporary(holder);
    return failure;
}

std::string failure_text(const Conversion& conversion, const std::string& input, const std::string& output) {
    switch (conversion.status) {
        case VELMORA_ERROR_SYNTAX:
            return shown_input(input) + ":" + std::to_string(conversion.error.line) + ":" +
                   std::to_string(conversion.error.column) + ": " + conversion.error.message;
        case VELMORA_ERROR_INPUT: {
            // The library tells no reason: opening and reading again does.
            bool opened = false;
            const std::string reason = input_failure(input, opened);
            return cannot_convert(input, opened, reason);
        }
        case VELMORA_ERROR_OUTPUT:
            // The library's reason: a full disk, a file size limit...
            return cannot_write(output, conversion.system_error ? system_error_text(conversion.system_error)
                                                                : std::string());
        default:
            return "velmora: " + shown_input(input) + ": " + velmora_status_text(conversion.status);
    }
}

bool conversion_failed(const Conversion& conversion, bool strict) {
    return conversion.status != VELMORA_OK && (conversion.status != VELMORA_NO_ROOT || strict);
}

std::string conversion_failure_text(const Conversion& conversion, const std::string& input,
                                    const std::string& output) {
    switch (conversion.status) {
        case VELMORA_NO_ROOT:
            return "velmora: " + shown_input(input) + ": " + no_root_reason(conversion);
        case VELMORA_ERROR_KEY:
            return "velmora: " + shown_input(input) + ": the key " + shown_key(conversion.report) +
                   " cannot be written as --format " + format_name(conversion.format);
        default:
            return failure_text(conversion, input, output);
    }
}

std::string no_root_warning(const Conversion& conversion, const std::string& input) {
    return "velmora: " + shown_input(input) + ": " + no_root_reason(conversion) + "; the output holds only the header";
}

std::string shown_key(const velmora_json_report& report) {
    // A message line, not a dump: the first bytes, cut before a UTF-8
    // continuation byte so that no character is split.
    constexpr size_t kShown = 48;
    // key_size can exceed what the buffer holds, so the bytes read are limited to the buffer less
    // its last byte.
    const size_t held = report.key_size < sizeof report.key - 1 ? report.key_size : sizeof report.key - 1;
    size_t shown = held < kShown ? held : kShown;
    // In a 60-byte key with a two-byte character at offsets 47 and 48, byte 48 is a continuation
    // byte, so the cut moves back to 47 and drops the character whole.
    if (shown < report.key_size) {
        while (shown > 0 && (static_cast<unsigned char>(report.key[shown]) & 0xC0) == 0x80) --shown;
    }
    // Escaping follows the cut, so the limit counts bytes of the key and the printed text can be
    // longer.
    return "\"" + escaped(std::string_view(report.key, shown)) + (shown < report.key_size ? "...\"" : "\"");
}

std::string shown_path(const std::string& path) {
    // Quotes and backslashes alone do not cause quoting: C:\x is shown unchanged, but with a tab
    // in the path its backslashes are doubled too.
    bool plain = true;
    for (const unsigned char c : path) plain = plain && c >= 0x20 && c != 0x7f;
    if (plain) return path;
    return "\"" + escaped(path) + "\"";
}

std::string shown_input(const std::string& path) { return path == "-" ? "standard input" : shown_path(path); }

std::string shown_output(const std::string& path) { return path == "-" ? "standard output" : shown_path(path); }

std::string cannot_write(const std::string& output, const std::string& reason) {
    return "velmora: " + shown_output(output) + ": cannot write the output" + (reason.empty() ? "" : ": " + reason);
}

bool write_standard_output(const char* text) {
    // Cleared so that an error left by an earlier call is not given as the reason.
    errno = 0;
    // fputs may only fill the buffer; a full device can first show up in the flush.
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    const int error = errno;
    std::fprintf(stderr, "%s\n", cannot_write("-", error ? error_text(error) : std::string()).c_str());
    return false;
}

std::string temporary_path(const std::string& folder, const std::string& name, unsigned long process, size_t job,
                           unsigned attempt, size_t limit) {
    // Process 812, job 3 gives ".velmora-812-3.tmp" on attempt 0 and ".velmora-812-3-2.tmp" on
    // attempt 2.
    const std::string suffix = ".velmora-" + std::to_string(process) + "-" + std::to_string(job) +
                               (attempt ? "-" + std::to_string(attempt) : std::string()) + ".tmp";
    const std::string full = "." + name + suffix;
    // The limit is compared with the name alone, without the folder. The short form drops the
    // output's name, yet process, job and attempt still tell the files apart. `folder` must end in
    // its separator, as none is added.
    return folder + (full.size() <= limit ? full : suffix);
}

}  // namespace velmora_cli
