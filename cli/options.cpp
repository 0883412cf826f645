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

// An option's value: the rest of "-oDIR" or "--output-dir=DIR", else the
// next argument.
bool take_value(int argc, char** argv, int& i, size_t skip, const std::string& option, std::string& value,
                std::string& error) {
    const std::string arg = argv[i];
    if (arg.size() > skip) {
        value = arg.substr(skip);
        return true;
    }
    if (i + 1 >= argc) {
        error = "option '" + option + "' needs a value";
        return false;
    }
    value = argv[++i];
    return true;
}

// Matches `arg` against a short and a long spelling of a valued option and
// returns how many leading characters to skip to reach an attached value,
// or 0 when it is not this option.
size_t valued_option(const std::string& arg, const char* short_name, const char* long_name) {
    const std::string long_eq = std::string(long_name) + "=";
    if (arg == long_name) return arg.size();
    if (arg.compare(0, long_eq.size(), long_eq) == 0) return long_eq.size();
    if (short_name && arg.compare(0, 2, short_name) == 0) return 2;
    return 0;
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

    bool jobs_given = false, format_given = false, options_end = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            options.operands.push_back(arg);
            continue;
        }
        std::string value;
        size_t skip = 0;
        if (arg == "--") {
            options_end = true;
        } else if (arg == "-h" || arg == "--help") {
            options.command = Command::Help;
            options.help_topic = command;
            return true;
        } else if (arg == "-r" || arg == "--recursive") {
            options.recursive = true;
        } else if ((skip = valued_option(arg, "-o", "--output-dir"))) {
            if (!take_value(argc, argv, i, skip, arg.substr(0, skip), value, error)) return false;
            if (value.empty()) {
                error = "option '-o' needs a folder";
                return false;
            }
            options.output_dir = value;
        } else if ((skip = valued_option(arg, "-j", "--jobs"))) {
            if (!take_value(argc, argv, i, skip, arg.substr(0, skip), value, error)) return false;
            if (!parse_jobs(value, options.jobs)) {
                error = "option '-j' needs a number of threads from 1 to 1024, not '" + value + "'";
                return false;
            }
            jobs_given = true;
        } else if ((skip = valued_option(arg, nullptr, "--format"))) {
            if (!take_value(argc, argv, i, skip, "--format", value, error)) return false;
            if (!parse_format(value, options.format)) {
                error = "unknown format '" + value + "' (jsonx, jelement, jelement-value or named)";
                return false;
            }
            format_given = true;
        } else {
            error = "unknown option '" + arg + "'";
            return false;
        }
    }
    if (format_given && options.command == Command::Xml2Json) {
        error = "option '--format' belongs to json2xml";
        return false;
    }
    if (options.operands.empty()) {
        error = command + " needs an INPUT (and an OUTPUT, or more INPUTs)";
        return false;
    }
    options.batch = !options.output_dir.empty() || jobs_given || options.recursive || options.operands.size() != 2;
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
