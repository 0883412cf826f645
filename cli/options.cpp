#include "options.h"

#include <cstdlib>
#include <cstring>

namespace velmora_cli {

namespace {

constexpr unsigned kMaxJobs = 1024;

const struct {
    const char* name;
    velmora_xml_format format;
} kFormats[] = {
    {"jsonx", VELMORA_FORMAT_JSONX},
    {"jelement", VELMORA_FORMAT_JELEMENT},
    {"jelement-value", VELMORA_FORMAT_JELEMENT_VALUE},
    {"named", VELMORA_FORMAT_NAMED},
};

bool is_command(const std::string& word) { return word == "json2xml" || word == "xml2json"; }

bool parse_jobs(const std::string& text, unsigned& jobs) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return false;
    const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
    if (n == 0 || n > kMaxJobs) return false;
    jobs = static_cast<unsigned>(n);
    return true;
}

// The options that take a value, by their short letter ('f' for --format,
// which has no short spelling).
struct Valued {
    char letter;
    const char* long_name;
};
const Valued kValued[] = {{'o', "--output-dir"}, {'j', "--jobs"}, {'f', "--format"}};

struct Seen {
    bool jobs = false;
    bool format = false;
    bool strict = false;
};

// Sets the option `letter`, spelled `spelled` on the line, to `value`.
bool apply_value(char letter, const std::string& spelled, const std::string& value, Options& options, Seen& seen,
                 std::string& error) {
    switch (letter) {
        case 'o':
            if (value.empty()) {
                error = "option '" + spelled + "' needs a folder";
                return false;
            }
            options.output_dir = value;
            return true;
        case 'j':
            if (!parse_jobs(value, options.jobs)) {
                error = "option '-j' needs a number of threads from 1 to 1024, not '" + value + "'";
                return false;
            }
            seen.jobs = true;
            return true;
        default:
            if (!parse_format(value, options.format)) {
                error = "unknown format '" + value + "' (jsonx, jelement, jelement-value or named)";
                return false;
            }
            seen.format = true;
            return true;
    }
}

// The value of an option that ends its argument: the next argument.
bool next_value(int argc, char** argv, int& i, const std::string& spelled, std::string& value, std::string& error) {
    if (i + 1 >= argc) {
        error = "option '" + spelled + "' needs a value";
        return false;
    }
    value = argv[++i];
    return true;
}

// "--name", "--name=VALUE" or "--name VALUE".  An '=' with nothing after
// it is an empty value, never a request to take the next argument.
bool parse_long(int argc, char** argv, int& i, Options& options, Seen& seen, std::string& error) {
    const std::string arg = argv[i];
    if (arg == "--recursive") {
        options.recursive = true;
        return true;
    }
    if (arg == "--no-clobber") {
        options.no_clobber = true;
        return true;
    }
    if (arg == "--force") {
        options.force = true;
        return true;
    }
    if (arg == "--strict") {
        options.strict = true;
        seen.strict = true;
        return true;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    for (const Valued& v : kValued) {
        if (name != v.long_name) continue;
        std::string value;
        if (eq == std::string::npos) {
            if (!next_value(argc, argv, i, name, value, error)) return false;
        } else {
            value = arg.substr(eq + 1);
            if (value.empty()) {
                error = "option '" + name + "' needs a value";
                return false;
            }
        }
        return apply_value(v.letter, name, value, options, seen, error);
    }
    error = "unknown option '" + arg + "'";
    return false;
}

// One argument of short options, which may be clustered: "-rnj2" is "-r -n -j 2".
// A letter that takes a value takes the rest of the argument, or the next
// argument when it ends this one.
bool parse_short(int argc, char** argv, int& i, Options& options, Seen& seen, bool& help, std::string& error) {
    const std::string arg = argv[i];
    for (size_t k = 1; k < arg.size(); ++k) {
        const char letter = arg[k];
        const std::string spelled = std::string("-") + letter;
        if (letter == 'h') {
            help = true;
            return true;
        }
        if (letter == 'r') {
            options.recursive = true;
            continue;
        }
        if (letter == 'n') {
            options.no_clobber = true;
            continue;
        }
        if (letter == 'o' || letter == 'j') {
            std::string value;
            if (k + 1 < arg.size()) {
                value = arg.substr(k + 1);
            } else if (!next_value(argc, argv, i, spelled, value, error)) {
                return false;
            }
            return apply_value(letter, spelled, value, options, seen, error);
        }
        error = "unknown option '" + spelled + "'";
        return false;
    }
    return true;
}

}  // namespace

const char* format_name(velmora_xml_format format) {
    for (const auto& f : kFormats)
        if (f.format == format) return f.name;
    return "?";
}

bool parse_format(const std::string& name, velmora_xml_format& format) {
    for (const auto& f : kFormats) {
        if (name == f.name) {
            format = f.format;
            return true;
        }
    }
    return false;
}

bool parse_options(int argc, char** argv, Options& options, std::string& error) {
    if (argc < 2) {
        error = "missing command";
        return false;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        options.command = Command::Help;
        if (argc > 3) {
            error = "help takes at most one COMMAND";
            return false;
        }
        if (argc == 3) {
            options.help_topic = argv[2];
            if (!is_command(options.help_topic)) {
                error = "unknown command '" + options.help_topic + "' (commands: json2xml, xml2json)";
                return false;
            }
        }
        return true;
    }
    if (command == "--version") {
        options.command = Command::Version;
        return true;
    }
    if (!is_command(command)) {
        error = (command[0] == '-' ? "unknown option '" : "unknown command '") + command + "'";
        return false;
    }
    options.command = command == "json2xml" ? Command::Json2Xml : Command::Xml2Json;

    Seen seen;
    bool options_end = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            options.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        bool help = arg == "--help";
        if (!help && !(arg[1] == '-' ? parse_long(argc, argv, i, options, seen, error)
                                     : parse_short(argc, argv, i, options, seen, help, error)))
            return false;
        if (help) {
            options.command = Command::Help;
            options.help_topic = command;
            return true;
        }
    }
    if (seen.format && options.command == Command::Xml2Json) {
        error = "option '--format' belongs to json2xml";
        return false;
    }
    if (seen.strict && options.command == Command::Xml2Json) {
        error = "option '--strict' belongs to json2xml";
        return false;
    }
    if (options.operands.empty()) {
        error = command + " needs an INPUT (and an OUTPUT, or more INPUTs)";
        return false;
    }
    options.batch = !options.output_dir.empty() || seen.jobs || options.recursive || options.operands.size() != 2;
    if (options.batch) {
        for (const std::string& operand : options.operands) {
            if (operand == "-") {
                error = "'-' stands for a stream only in '" + command + " INPUT OUTPUT'";
                return false;
            }
        }
    }
    return true;
}

}  // namespace velmora_cli
