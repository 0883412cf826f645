// velmora-time: Velmora's in-process figure, in the same form as the
// timing anchors print theirs, so that one script can read both.
//
//   velmora-time json2xml|xml2json|jsonx2json [--repeat N] [--numbers fixed16|shortest|source] IN [OUT]
//
// The file is read once, as bytes.  Each repetition converts a fresh copy
// of it in memory through the public API and prints one line
// `convert_seconds=<float>` on standard error: the time from the input text
// in memory to the output text in memory, trees built and released.  The
// copy is made before the clock starts and the output is released after it
// stops, so that neither is counted.  --numbers converts through
// velmora_json_to_xml_ex with that number mode; jsonx2json converts
// through velmora_jsonx_to_json with the default options (the dialect
// detected).  OUT, when given, receives the last
// output (without the line end the file conversions add).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "velmora.h"

namespace {

int usage() {
    std::fputs(
        "usage: velmora-time json2xml|xml2json|jsonx2json [--repeat N] [--numbers fixed16|shortest|source] IN [OUT]\n",
        stderr);
    return 2;
}

bool read_whole(const char* path, std::vector<char>& bytes) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string direction = argv[1];
    const bool to_xml = direction == "json2xml";
    const bool from_jsonx = direction == "jsonx2json";
    if (!to_xml && !from_jsonx && direction != "xml2json") return usage();
    long repeat = 1;
    int numbers = -1;
    std::vector<const char*> paths;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            char* end = nullptr;
            repeat = std::strtol(argv[++i], &end, 10);
            if (*end || repeat < 1) return usage();
        } else if (std::strcmp(argv[i], "--numbers") == 0 && i + 1 < argc && to_xml) {
            const std::string mode = argv[++i];
            numbers = mode == "fixed16" ? VELMORA_NUMBERS_FIXED16
                      : mode == "shortest" ? VELMORA_NUMBERS_SHORTEST
                      : mode == "source"   ? VELMORA_NUMBERS_SOURCE
                                           : -2;
            if (numbers == -2) return usage();
        } else if (argv[i][0] == '-' && argv[i][1]) {
            return usage();
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty() || paths.size() > 2) return usage();

    std::vector<char> input;
    if (!read_whole(paths[0], input)) {
        std::perror(paths[0]);
        return 1;
    }
    std::vector<char> copy(input.size());
    char* last = nullptr;
    size_t last_size = 0;
    for (long r = 0; r < repeat; ++r) {
        if (!input.empty()) std::memcpy(copy.data(), input.data(), input.size());
        char* out = nullptr;
        size_t out_size = 0;
        velmora_xml_error error{};
        velmora_report report;
        std::memset(&report, 0, sizeof report);
        report.size = sizeof report;
        velmora_options options;
        std::memset(&options, 0, sizeof options);
        options.size = sizeof options;
        if (numbers >= 0) options.numbers = static_cast<velmora_number_mode>(numbers);
        const auto start = std::chrono::steady_clock::now();
        const velmora_status status =
            from_jsonx     ? velmora_jsonx_to_json(copy.data(), copy.size(), &options, &out, &out_size, &report)
            : !to_xml      ? velmora_xml_to_json(copy.data(), copy.size(), &out, &out_size, &error)
            : numbers >= 0 ? velmora_json_to_xml_ex(copy.data(), copy.size(), &options, &out, &out_size, nullptr)
                           : velmora_json_to_xml(copy.data(), copy.size(), &out, &out_size);
        const auto stop = std::chrono::steady_clock::now();
        if (from_jsonx) error = report.xml_error;
        // The _ex form tells a header-only result, which is a result.
        if (status != VELMORA_OK && !(numbers >= 0 && status == VELMORA_NO_ROOT)) {
            if (status == VELMORA_ERROR_SYNTAX)
                std::fprintf(stderr, "%s:%zu:%zu: %s\n", paths[0], error.line, error.column, error.message);
            else
                std::fprintf(stderr, "velmora-time: %s: %s\n", paths[0], velmora_status_text(status));
            return 1;
        }
        std::fprintf(stderr, "convert_seconds=%.9f\n", std::chrono::duration<double>(stop - start).count());
        // Freed at once, so that one output at a time is alive, as in the
        // file conversions.
        if (r + 1 == repeat) {
            last = out;
            last_size = out_size;
        } else {
            velmora_free(out);
        }
    }
    if (paths.size() == 2) {
        std::FILE* f = std::fopen(paths[1], "wb");
        if (!f || std::fwrite(last, 1, last_size, f) != last_size || std::fclose(f) != 0) {
            std::perror(paths[1]);
            velmora_free(last);
            return 1;
        }
    }
    velmora_free(last);
    return 0;
}
