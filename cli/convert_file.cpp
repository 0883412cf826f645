/*
 * Runs one conversion through the library and turns its status and report into the texts the
 * command shows. The command's options are first reduced to a request, which is passed on with the
 * input and output names; the resulting status is then sorted into cancelled, skipped, failed or
 * converted with warnings. The message builders read the report that the conversion filled in, so
 * they come after it. They return their text instead of printing it, and escape control bytes in
 * paths and keys so that a message stays on one line.
 */
#include "convert_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "system.h"
#include "warning_lines.h"

namespace velmora_cli {

namespace {

std::string cannot_convert(const std::string& input, bool opened, const std::string& reason) {
    return "velmora: " + shown_input(input) + (opened ? ": cannot read the input" : ": cannot open the input") +
           (reason.empty() ? "" : ": " + reason);
}

// A system error of zero means there is none to name; the empty string then makes the message
// builders leave out their ": reason" tail.
std::string reason_of(const velmora_report& report) {
    return report.system_error ? system_error_text(report.system_error) : std::string();
}

std::string no_root_reason(const Conversion& c) {
    const std::string place = "line " + std::to_string(c.report.json.line) + ", column " +
                              std::to_string(c.report.json.column) + ")";
    // The length is bounded by the array, so a reason that fills it without a terminating zero is
    // not read past its end.
    const std::string reason(c.report.reason, strnlen(c.report.reason, sizeof c.report.reason));
    return std::string(velmora_status_text(VELMORA_NO_ROOT)) +
           (reason.empty() ? " (parsing stopped at " + place : ": " + reason + " (" + place);
}

// Bytes as a reader sees them on one line: control bytes, quotes and
// backslashes escaped C-style, everything else as it is.
std::string escaped(std::string_view bytes) {
    std::string out;
    // Taken as unsigned, because with a signed char the bytes of a UTF-8 character would be
    // negative, pass the test for control bytes and be escaped.
    for (const unsigned char c : bytes) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char octal[8];
                    // Three digits each time, so that a digit following the byte is not taken for
                    // part of the escape: byte 1 before the character "2" gives \0012.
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

Request request_of(const Options& options) {
    Request request;
    request.command = options.command;
    request.format = options.format;
    // jsonx2json reads the dialect the text shows unless one is named.
    if (options.command == Command::Jsonx2Json && !options.format_given) request.format = velmora_xml_format{};
    request.strict = options.strict;
    request.no_clobber = options.no_clobber;
    request.lf = options.lf;
    request.indent = options.indent;
    request.numbers = options.numbers;
    request.encoding = options.encoding;
    request.names = options.names;
    return request;
}

// Sets only the options that the chosen command uses; the others keep the zero values they were
// initialised with.
Conversion convert_file(const Request& request, const std::string& input, const std::string& output) {
    Conversion c;
    velmora_options options{};
    options.size = sizeof options;
    options.flags = (request.strict ? VELMORA_STRICT : 0u) | (request.no_clobber ? VELMORA_NO_CLOBBER : 0u) |
                    (request.lf ? VELMORA_LF : 0u);
    options.cancel = cancel_flag();
    c.report.size = sizeof c.report;
    if (request.command == Command::Xml2Json) {
        options.indent = request.indent;
        options.encoding = request.encoding;
        c.status = xml2json_file(input, output, options, c.report);
    } else if (request.command == Command::Jsonx2Json) {
        options.format = request.format;
        options.indent = request.indent;
        options.encoding = request.encoding;
        options.names = request.names;
        c.status = jsonx2json_file(input, output, options, c.report);
    } else {
        options.format = request.format;
        options.numbers = request.numbers;
        // Kept for the message about a key that cannot be written, which names the format.
        c.format = request.format;
        c.status = json2xml_file(input, output, options, c.report);
    }
    return c;
}

// The order of the tests matters: a cancelled run and an existing output are also statuses other
// than OK, so conversion_failed would report them as failures if it were asked first.
Outcome convert_into(const Request& request, const std::string& input, const std::string& output) {
    const Conversion c = convert_file(request, input, output);
    Outcome outcome;
    if (c.status == VELMORA_CANCELLED) {
        outcome.cancelled = true;
    } else if (c.status == VELMORA_OUTPUT_EXISTS) {
        outcome.skipped = true;
    } else if (conversion_failed(c, request.strict)) {
        outcome.failure = conversion_failure_text(c, input, output);
    } else {
        outcome.replaced = c.report.output_existed != 0;
        // Reached only without strict, since under strict a missing root has already been taken as
        // a failure above.
        if (c.status == VELMORA_NO_ROOT) outcome.warnings.push_back(no_root_warning(c, input));
        for (std::string& line : warning_lines(c.report, shown_input(input))) outcome.warnings.push_back(std::move(line));
    }
    return outcome;
}

// A missing root is the one status whose meaning depends on strict: a failure with it, a converted
// file with a warning without it.
bool conversion_failed(const Conversion& conversion, bool strict) {
    return conversion.status != VELMORA_OK && (conversion.status != VELMORA_NO_ROOT || strict);
}

std::string conversion_failure_text(const Conversion& conversion, const std::string& input,
                                    const std::string& output) {
    switch (conversion.status) {
        case VELMORA_NO_ROOT:
            return "velmora: " + shown_input(input) + ": " + no_root_reason(conversion);
        case VELMORA_ERROR_KEY:
            return "velmora: " + shown_input(input) + ": the key " + shown_key(conversion.report.json) +
                   " cannot be written as --format " + format_name(conversion.format);
        case VELMORA_ERROR_SYNTAX: {
            const velmora_xml_error& e = conversion.report.xml_error;
            return shown_input(input) + ":" + std::to_string(e.line) + ":" + std::to_string(e.column) + ": " +
                   e.message;
        }
        case VELMORA_ERROR_UNFAITHFUL: {
            const std::string line = unfaithful_line(conversion.report, shown_input(input));
            // With no line to show, the general status text at the end is used instead.
            if (line.empty()) break;
            return line;
        }
        case VELMORA_ERROR_INPUT:
            return cannot_convert(input, conversion.report.input_opened != 0, reason_of(conversion.report));
        case VELMORA_ERROR_OUTPUT: {
            // A copy over the output that failed part-way: its old bytes
            // are lost, the kept temporary holds the whole result.
            const std::string kept = conversion.report.kept;
            return cannot_write(output, reason_of(conversion.report)) +
                   (kept.empty() ? "" : "; the whole result is in " + shown_path(kept));
        }
        default:
            break;
    }
    return "velmora: " + shown_input(input) + ": " + velmora_status_text(conversion.status);
}

std::string no_root_warning(const Conversion& conversion, const std::string& input) {
    return "velmora: " + shown_input(input) + ": " + no_root_reason(conversion) + "; the output holds only the header";
}

std::string shown_key(const velmora_json_report& report) {
    // A message line, not a dump: the first bytes, cut before a UTF-8
    // continuation byte so that no character is split.
    constexpr size_t kShown = 48;
    // key_size is the key's full length, which may exceed what the array holds, so the count is
    // capped with the last byte left out.
    const size_t held = report.key_size < sizeof report.key - 1 ? report.key_size : sizeof report.key - 1;
    size_t shown = held < kShown ? held : kShown;
    // Compared with the full length, so a key of exactly 48 bytes is shown whole. For one of 60
    // bytes with a two-byte character at 47 and 48, byte 48 is a continuation byte, so the cut
    // moves back to 47 and "..." follows.
    if (shown < report.key_size) {
        while (shown > 0 && (static_cast<unsigned char>(report.key[shown]) & 0xC0) == 0x80) --shown;
    }
    return "\"" + escaped(std::string_view(report.key, shown)) + (shown < report.key_size ? "...\"" : "\"");
}

// A path without control bytes is returned unchanged, even if it holds quotes or backslashes; a
// single control byte gets the whole path quoted and escaped.
std::string shown_path(const std::string& path) {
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
    // Successful calls do not reset errno, so an older error could otherwise be named as the
    // reason.
    errno = 0;
    // The flush belongs to the test: text that only reached the buffer has not been written yet,
    // and a full disk or closed pipe may show only here.
    if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    // Saved before further calls can change errno.
    const int error = errno;
    // A reader that went away is told by the exit status alone.
    if (interrupted_status()) return false;
    print_error("%s\n", cannot_write("-", error ? error_text(error) : std::string()).c_str());
    return false;
}

}  // namespace velmora_cli
