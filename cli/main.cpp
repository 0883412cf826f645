// velmora: the command line over the public C API.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "batch.h"
#include "convert_file.h"
#include "help.h"
#include "options.h"
#include "system.h"
#include "velmora.h"

using namespace velmora_cli;

namespace {

// Preparing the heap costs a millisecond; worth it only for big inputs,
// or folders, whose sizes are not known yet.
bool has_large_input(const Options& options) {
    // 16 MiB, or 16,777,216 bytes; a file of exactly that size already counts as large.
    constexpr uintmax_t kLarge = uintmax_t{16} << 20;
    for (const std::string& operand : options.operands) {
        // The error_code overloads keep a missing file from throwing. A failed file_size returns
        // the largest uintmax_t, so the error has to be tested along with the size.
        std::error_code error;
        const std::filesystem::path path = native_path(operand);
        if (std::filesystem::is_directory(path, error)) return true;
        const uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size >= kLarge) return true;
        if (!options.batch) break;  // the second operand is the output
    }
    return false;
}

bool ends_with_ignoring_case(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    for (size_t i = 0; i < end.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[text.size() - end.size() + i]);
        if (std::tolower(c) != end[i]) return false;
    }
    return true;
}

// `velmora json2xml *.json` in a folder of exactly two JSON files names an
// existing JSON file as OUTPUT: it is refused, before anything is read,
// unless --force (or -n, which keeps it anyway).  The same name twice is a
// conversion onto itself, which stays allowed.
std::string clobber_refusal(const Options& options) {
    const std::string& input = options.operands[0];
    const std::string& output = options.operands[1];
    const bool to_xml = options.command == Command::Json2Xml;
    const std::string own = to_xml ? ".json" : ".xml";
    if (options.force || options.no_clobber || output == "-" || !ends_with_ignoring_case(output, own)) return "";
    if (input == output || native_path(input).lexically_normal() == native_path(output).lexically_normal())
        return "";
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(native_path(output), ec);
    if (ec || !std::filesystem::exists(status)) return "";
    return "velmora: " + shown_path(output) + ": refusing to write " + (to_xml ? "XML" : "JSON") +
           " over an existing " + own + " file (use -o DIR to convert both, or --force)";
}

// The two-operand form's one conversion, on a thread of its own so that
// the calling thread can watch for interruptions (system.h).
struct Single {
    Request request;
    const std::string* input = nullptr;
    const std::string* output = nullptr;
    Outcome outcome;
    bool out_of_memory = false;
};

void convert_single(void* context) {
    Single& single = *static_cast<Single*>(context);
    try {
        single.outcome = convert_into(single.request, *single.input, *single.output);
    } catch (const std::bad_alloc&) {
        single.out_of_memory = true;
    }
}

int run_single(const Options& options) {
    const std::string refusal = clobber_refusal(options);
    if (!refusal.empty()) {
        print_error("%s\n", refusal.c_str());
        return 2;
    }
    Single single;
    single.request = request_of(options);
    single.input = &options.operands[0];
    single.output = &options.operands[1];
    run_watched(1, convert_single, &single);
    if (const int interrupted = interrupted_status()) return interrupted;
    if (single.out_of_memory) throw std::bad_alloc();
    const Outcome& outcome = single.outcome;
    if (outcome.skipped) {
        print_error("velmora: %s: exists, left as it is (-n)\n", shown_output(*single.output).c_str());
        return 0;
    }
    for (const std::string& warning : outcome.warnings) print_error("%s\n", warning.c_str());
    if (outcome.failure.empty()) return 0;
    print_error("%s\n", outcome.failure.c_str());
    return 1;
}

int run(const Options& options) {
    switch (options.command) {
        case Command::Help:
            return write_standard_output(help_text(options.help_topic)) ? 0 : 1;
        case Command::Version:
            return write_standard_output(("velmora " + std::string(velmora_version()) + "\n").c_str()) ? 0 : 1;
        case Command::Usage:
            print_error("%svelmora: %s reads standard input when given no INPUT; here it is a terminal\n"
                                 "Try 'velmora help %s'.\n",
                         usage_text(options.help_topic).c_str(), options.help_topic.c_str(), options.help_topic.c_str());
            return 2;
        case Command::Json2Xml:
        case Command::Xml2Json:
        case Command::Jsonx2Json:
            break;
    }
    catch_interruptions();
    if (has_large_input(options)) prepare_heap_for_large_documents();
    return options.batch ? run_batch(options) : run_single(options);
}

}  // namespace

static int command_main(int argc, char** argv) {
    try {
        Options options;
        std::string error;
        if (!parse_options(argc, argv, stdin_is_terminal(), options, error)) {
            print_error("velmora: %s\nTry 'velmora --help'.\n", error.c_str());
            return 2;
        }
        return run(options);
    } catch (const std::bad_alloc&) {
        // Planning a batch of many files, or a line to tell: nothing is
        // left half-made, the library's files are its own.
        print_error("velmora: out of memory\n");
        return 1;
    }
}

#if defined(_WIN32)
// Built with -municode: the arguments as UTF-16, whatever the code pages.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    std::vector<char*> pointers;
    try {
        arguments = command_arguments(argc, argv);
        for (std::string& argument : arguments) pointers.push_back(&argument[0]);
        pointers.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        print_error("velmora: out of memory\n");
        return 1;
    }
    prepare_console();
    return command_main(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return command_main(argc, argv); }
#endif
