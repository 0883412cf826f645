// velmora: the command line over the public C API.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!parse_options(argc, argv, options, error)) {
        std::fprintf(stderr, "velmora: %s\nTry 'velmora --help'.\n", error.c_str());
        return 2;
    }
    switch (options.command) {
        case Command::Help:
            return write_standard_output(help_text(options.help_topic)) ? 0 : 1;
        case Command::Version:
            return write_standard_output(("velmora " + std::string(velmora_version()) + "\n").c_str()) ? 0 : 1;
        case Command::Json2Xml:
        case Command::Xml2Json:
            break;
    }
    // The heap has to be grown before a conversion takes memory from it, so this precedes both
    // paths.
    if (has_large_input(options)) prepare_heap_for_large_documents();
    if (options.batch) return run_batch(options);
    // One holder, as this path converts a single file; installed before any temporary file can
    // exist.
    catch_interruptions(1);
    std::string warning;
    const std::string failure = convert_into(options.command, options.format, options.operands[0],
                                             options.operands[1], 0, 0, options.strict, &warning);
    // Stays 0 where a signal ends the process at once; elsewhere the interruption's status
    // replaces the conversion's result and its messages.
    if (const int interrupted = pending_interruption()) return interrupted;
    // A warning alone leaves the exit status at 0.
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    if (failure.empty()) return 0;
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
}
