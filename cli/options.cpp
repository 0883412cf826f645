/*
 * Turns the argument list into an Options value or a one-line error. parse_options fixes the
 * command from the first word, then walks the rest: operands are collected, and options go to
 * parse_long or parse_short, which both hand values to apply_value. That function looks names up
 * in the tables and records in Seen what was given. Only after the walk are the options checked
 * against the command and the form settled: filter, INPUT OUTPUT or batch. The parsers share the
 * loop index, because an option may consume the argument after it.
 */
#include "options.h"

#include <cstdlib>
#include <cstring>

namespace velmora_cli {

namespace {

// The refusal text for -j in apply_value spells this limit out, so the two change together.
constexpr unsigned kMaxJobs = 1024;

// A value's name on the command line.
template <typename Value>
struct Named {
    const char* name;
    Value mode;
};

// Read in both directions: parse_format goes from name to value and format_name from value to
// name. The first match wins, so each name and each value should stand here once.
const Named<velmora_xml_format> kFormats[] = {
    {"jsonx", VELMORA_FORMAT_JSONX},
    {"jelement", VELMORA_FORMAT_JELEMENT},
    {"jelement-value", VELMORA_FORMAT_JELEMENT_VALUE},
    {"named", VELMORA_FORMAT_NAMED},
};

// The conversions, by the word that names them.
const Named<Command> kCommands[] = {
    {"json2xml", Command::Json2Xml},
    {"xml2json", Command::Xml2Json},
    {"jsonx2json", Command::Jsonx2Json},
};

bool parse_jobs(const std::string& text, unsigned& jobs) {
    // Digits only, since strtoul itself would accept leading blanks and a sign. Six characters at
    // most keep the number below 1000000, so it cannot overflow; "000004" is still 4, but a
    // seventh digit is refused.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6) return false;
    const unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
    if (n == 0 || n > kMaxJobs) return false;
    jobs = static_cast<unsigned>(n);
    return true;
}

// These names are repeated in the refusal text of apply_value and in the help pages, as are those
// of the other mode tables.
const Named<velmora_number_mode> kNumberModes[] = {
    {"fixed16", VELMORA_NUMBERS_FIXED16},
    {"shortest", VELMORA_NUMBERS_SHORTEST},
    {"source", VELMORA_NUMBERS_SOURCE},
};

const Named<velmora_encoding_mode> kEncodingModes[] = {
    {"as-is", VELMORA_ENCODING_AS_IS},
    {"declared", VELMORA_ENCODING_DECLARED},
};

const Named<velmora_names_mode> kNamesModes[] = {
    {"json", VELMORA_NAMES_JSON},
    {"plain", VELMORA_NAMES_PLAIN},
};

// "1" to "8" spaces, or "tab".
bool parse_indent(const std::string& text, int& indent) {
    if (text == "tab") {
        indent = VELMORA_INDENT_TAB;
        return true;
    }
    // Exactly one character, so "04" and "10" are refused as well as "0" and "9".
    if (text.size() != 1 || text[0] < '1' || text[0] > '8') return false;
    indent = text[0] - '0';
    return true;
}

// Takes the table by reference so that the array keeps its length for the loop. The whole name
// must match, case included: "json" does not find "jsonx". Without a match the mode keeps its
// value.
template <typename Table, typename Mode>
bool parse_mode(const Table& table, const std::string& name, Mode& mode) {
    for (const auto& entry : table) {
        if (name == entry.name) {
            mode = entry.mode;
            return true;
        }
    }
    return false;
}

bool is_command(const std::string& word) {
    // Only a place for the result, which is dropped; it is not read, so it needs no initial value.
    Command command;
    return parse_mode(kCommands, word, command);
}

// The options that take a value, by a letter of their own: the short one
// where there is one ('f' for --format, 'i' for --indent, 'u' for
// --numbers, 'e' for --encoding and 'k' for --names have none).
struct Valued {
    // Selects the case in apply_value. parse_short lets only 'o' and 'j' through, so "-f" stays an
    // unknown option.
    char letter;
    const char* long_name;
};
// A new entry needs its own case in apply_value, whose default handles --format.
const Valued kValued[] = {{'o', "--output-dir"}, {'j', "--jobs"},     {'f', "--format"}, {'i', "--indent"},
                          {'u', "--numbers"},    {'e', "--encoding"}, {'k', "--names"}};

// The options of some directions only, once given.
struct Seen {
    // Belongs to all directions, so check_direction does not look at it; it makes the run a batch,
    // even with "-j 1".
    bool jobs = false;
    bool format = false;    // json2xml, jsonx2json
    bool numbers = false;   // json2xml
    bool indent = false;    // xml2json, jsonx2json
    bool encoding = false;  // xml2json, jsonx2json
    bool names = false;     // jsonx2json
};

// Sets the option `letter`, spelled `spelled` on the line, to `value`.
bool apply_value(char letter, const std::string& spelled, const std::string& value, Options& options, Seen& seen,
                 std::string& error) {
    // A value that parsed marks its option seen; one that did not is the
    // usage error `refusal`.
    const auto took = [&](bool parsed, bool& given, const std::string& refusal) {
        if (!parsed) error = refusal;
        // Once set, the mark stays; when an option is repeated, the last value wins.
        given = given || parsed;
        return parsed;
    };
    const std::string quoted = "'" + value + "'";
    switch (letter) {
        case 'o':
            // An empty output_dir means that no -o was given, so storing an empty value would
            // silently drop the option. It can arrive as a separate empty argument.
            if (value.empty()) {
                error = "option '" + spelled + "' needs a folder";
                return false;
            }
            options.output_dir = value;
            return true;
        case 'j':
            return took(parse_jobs(value, options.jobs), seen.jobs,
                        "option '-j' needs a number of threads from 1 to 1024, not " + quoted);
        case 'i':
            return took(parse_indent(value, options.indent), seen.indent,
                        "option '--indent' needs 1 to 8 (spaces) or tab, not " + quoted);
        case 'u':
            return took(parse_mode(kNumberModes, value, options.numbers), seen.numbers,
                        "unknown number mode " + quoted + " (fixed16, shortest or source)");
        case 'e':
            return took(parse_mode(kEncodingModes, value, options.encoding), seen.encoding,
                        "unknown encoding mode " + quoted + " (as-is or declared)");
        case 'k':
            return took(parse_mode(kNamesModes, value, options.names), seen.names,
                        "unknown names mode " + quoted + " (json or plain)");
        // Stands for 'f', the one letter of kValued without a case above.
        default:
            return took(parse_format(value, options.format), seen.format,
                        "unknown format " + quoted + " (jsonx, jelement, jelement-value or named)");
    }
}

// The value of an option that ends its argument: the next argument.
bool next_value(int argc, char** argv, int& i, const std::string& spelled, std::string& value, std::string& error) {
    if (i + 1 >= argc) {
        error = "option '" + spelled + "' needs a value";
        return false;
    }
    // Moves the caller's loop past the value, so it is not read again as an operand. It is taken
    // even when it starts with '-': "-o -r" names a folder "-r".
    value = argv[++i];
    return true;
}

// "--name", "--name=VALUE" or "--name VALUE".  An '=' with nothing after
// it is an empty value, never a request to take the next argument.
bool parse_long(int argc, char** argv, int& i, Options& options, Seen& seen, std::string& error) {
    const std::string arg = argv[i];
    // The flags without a value must match whole, so "--strict=1" passes them all and ends as an
    // unknown option.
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
        return true;
    }
    if (arg == "--lf") {
        options.lf = true;
        return true;
    }
    const size_t eq = arg.find('=');
    // Without '=' eq is npos and the name is the whole argument. For "--jobs=4" eq is 6, which
    // gives "--jobs" and "4"; only the first '=' splits, so a value may hold others.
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
        // Ends the cluster at once: "-hx" is a request for help, while "-xh" fails on 'x' first.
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
            // In "-rnj2" the 'j' is at index 3 and the value is "2" from index 4. An '=' is not
            // skipped: "-j=2" gives "=2", which parse_jobs refuses.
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

// An option given to a direction it does not belong to.
bool check_direction(const Seen& seen, Command command, std::string& error) {
    // One bit per direction, so that an option can belong to several.
    constexpr unsigned kJson2Xml = 1, kXml2Json = 2, kJsonx2Json = 4;
    const unsigned given_to = command == Command::Json2Xml   ? kJson2Xml
                              : command == Command::Xml2Json ? kXml2Json
                                                             : kJsonx2Json;
    const struct {
        bool given;
        unsigned directions;  // those it belongs to
        const char* name;
        const char* owners;
    } owned[] = {{seen.format, kJson2Xml | kJsonx2Json, "--format", "json2xml and jsonx2json"},
                 {seen.numbers, kJson2Xml, "--numbers", "json2xml"},
                 {seen.indent, kXml2Json | kJsonx2Json, "--indent", "xml2json and jsonx2json"},
                 {seen.encoding, kXml2Json | kJsonx2Json, "--encoding", "xml2json and jsonx2json"},
                 {seen.names, kJsonx2Json, "--names", "jsonx2json"}};
    for (const auto& o : owned) {
        // For --names given to xml2json, 4 & 2 is 0 and it is refused; for --indent, (2 | 4) & 2
        // is 2 and it passes. With several misplaced options, the first in table order is told.
        if (o.given && !(o.directions & given_to)) {
            error = std::string("option '") + o.name + "' belongs to " + o.owners;
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns a literal the caller must not free, and "?" for a value the table lacks.
const char* format_name(velmora_xml_format format) {
    for (const auto& f : kFormats)
        if (f.mode == format) return f.name;
    return "?";
}

bool parse_format(const std::string& name, velmora_xml_format& format) { return parse_mode(kFormats, name, format); }

// On false, error holds the line to show and options may be partly filled, so they should not be
// used.
bool parse_options(int argc, char** argv, bool stdin_is_terminal, Options& options, std::string& error) {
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
                error = "unknown command '" + options.help_topic + "' (commands: json2xml, xml2json, jsonx2json)";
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
        // An empty first argument is fine here: index 0 of an empty std::string reads as a null
        // character, which gives "unknown command ''".
        error = (command[0] == '-' ? "unknown option '" : "unknown command '") + command + "'";
        return false;
    }
    parse_mode(kCommands, command, options.command);

    Seen seen;
    bool options_end = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before "--", so after a first "--" everything is an operand, even a second "--"
        // or a name such as "-x.json".
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            options.operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        bool help = arg == "--help";
        // arg[1] exists, since an empty argument and a lone "-" were taken as operands above.
        // Arguments are read left to right, so an error before --help is reported instead of the
        // help.
        if (!help && !(arg[1] == '-' ? parse_long(argc, argv, i, options, seen, error)
                                     : parse_short(argc, argv, i, options, seen, help, error)))
            return false;
        if (help) {
            options.command = Command::Help;
            options.help_topic = command;
            return true;
        }
    }
    if (!check_direction(seen, options.command, error)) return false;
    options.format_given = seen.format;
    const bool batch_asked = !options.output_dir.empty() || seen.jobs || options.recursive;
    // A filter: no operand, or the one operand '-'; standard input as a
    // terminal gets the usage rather than a wait for typed text.
    if (!batch_asked && (options.operands.empty() || (options.operands.size() == 1 && options.operands[0] == "-"))) {
        // Only a missing operand gets the usage; an explicit '-' reads from the terminal.
        if (options.operands.empty() && stdin_is_terminal) {
            options.command = Command::Usage;
            options.help_topic = command;
            return true;
        }
        // Makes the filter an ordinary INPUT OUTPUT pair, so run_single needs no separate path for
        // it.
        options.operands.assign(2, "-");
    }
    // Reached with a batch option but no operand, as in "xml2json -r".
    if (options.operands.empty()) {
        error = command + " needs an INPUT (and an OUTPUT, or more INPUTs)";
        return false;
    }
    // One operand or three make a batch, and two make a pair unless -o, -j or -r was given.
    // run_single reads operands 0 and 1 and relies on there being two when this is false.
    options.batch = batch_asked || options.operands.size() != 2;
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
