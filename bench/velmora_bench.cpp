// Per-stage and whole-direction benchmarks of both conversions.
//
// Every benchmark reports bytes of *input* per second (the document that
// enters the conversion, even for the later stages), so that the stages of
// one input can be compared with each other and with the whole: the stage
// with the lowest rate is where the time goes.  The writing stage is the
// exception: its input is the text it writes.
//
// Inputs: every file of the corpus (skipped when absent) and the files that
// velmora-bench-inputs writes (big documents, their 1 MiB pieces, shaped
// inputs).  The directories come from compile definitions, overridable by
// the environment variables VELMORA_CORPUS_DIR and VELMORA_BENCH_INPUTS.
//
// Each benchmark also reports `s_per_MB` (seconds per 10^6 input bytes),
// the figure the linearity checks compare, and `out_bytes`.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "convert/json_to_xml.h"
#include "system/file_io.h"
#include "text/memory_sink.h"
#include "text/text_buffer.h"
#include "velmora.h"
#include "xmlmapper/direct_json.h"
#include "xmlreader/xml_document.h"

#ifndef VELMORA_CORPUS_DIR
#define VELMORA_CORPUS_DIR "../shared/corpus"
#endif
#ifndef VELMORA_BENCH_INPUTS
#define VELMORA_BENCH_INPUTS "inputs"
#endif

namespace {

using velmora::InputFile;
using velmora::JsonxDocument;
using velmora::MemorySink;
using velmora::OutputFile;
using velmora::TextBuffer;
using velmora::XmlDocument;

std::string env_or(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string scratch_path() {
    static const std::string path =
        env_or("VELMORA_BENCH_SCRATCH", VELMORA_BENCH_INPUTS) + "/scratch-" + std::to_string(getpid()) + ".out";
    return path;
}

// One input at a time is kept in memory: the shaped inputs reach 100 MB
// each, and Google Benchmark calls a benchmark several times while it
// settles the iteration count.
const std::string& load(const std::string& path) {
    static std::string cached_path, cached;
    if (path != cached_path) {
        cached.clear();
        cached.shrink_to_fit();
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        cached = ss.str();
        cached_path = path;
    }
    return cached;
}

// A writable, NUL-terminated and padded copy, as the in-place parsers
// need (text/text_buffer.h); refilled before each iteration with the timer
// stopped, since the conversions make the same copy and the
// whole-direction benchmarks count it there.
struct WorkCopy {
    std::vector<char> bytes;
    void fill(const std::string& text) {
        bytes.resize(text.size() + 1 + velmora::kTextPadding);
        std::memcpy(bytes.data(), text.data(), text.size());
        std::memset(bytes.data() + text.size(), 0, 1 + velmora::kTextPadding);
    }
    char* data() { return bytes.data(); }
};

void report(benchmark::State& state, size_t input_bytes, size_t output_bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input_bytes));
    state.counters["s_per_MB"] = benchmark::Counter(static_cast<double>(input_bytes) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["out_bytes"] = static_cast<double>(output_bytes);
}

// ---- both directions --------------------------------------------------------

// Reading with the text-mode translation, as the file conversions read.
void read_file(benchmark::State& state, const std::string& path) {
    size_t size = 0;
    for (auto _ : state) {
        InputFile in;
        TextBuffer text;
        if (!in.open(path.c_str(), false) || in.read_all(text) != velmora::ReadResult::Ok) {
            state.SkipWithError("cannot read the input");
            return;
        }
        size = text.size();
        benchmark::DoNotOptimize(text.data());
        in.close();
    }
    report(state, size, size);
}

// Writing with LF turned into CR LF, through the output's temporary and
// its rename over the file; the input here is the converted text.
void write_text(benchmark::State& state, const std::string& text) {
    const std::string out = scratch_path();
    velmora::OutputRequest request;
    request.path = out.c_str();
    for (auto _ : state) {
        velmora::OutputTarget target;
        InputFile none;
        OutputFile file(target);
        if (target.probe(request) != velmora::OutputStep::Ok || !file.open()) {
            state.SkipWithError("cannot open the scratch output");
            return;
        }
        file.sink().append(text.data(), text.size());
        file.sink().put('\n');
        if (file.finish(none) != velmora::OutputStep::Ok) {
            state.SkipWithError("cannot write the scratch output");
            return;
        }
    }
    std::remove(out.c_str());
    report(state, text.size(), text.size());
}

// ---- JSON to JSONx ----------------------------------------------------------

std::string jsonx_of(const std::string& json) {
    char* out = nullptr;
    size_t n = 0;
    if (velmora_json_to_xml(json.data(), json.size(), &out, &n) != VELMORA_OK) return {};
    std::string text(out, n);
    velmora_free(out);
    return text;
}

// The parse alone: root choice, parse into the arena, arena released.
void json_parse(benchmark::State& state, const std::string& path) {
    const std::string& json = load(path);
    WorkCopy copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy.fill(json);
        state.ResumeTiming();
        JsonxDocument document;
        document.read(copy.data(), json.size());
        benchmark::DoNotOptimize(&document);
        benchmark::ClobberMemory();
    }
    report(state, json.size(), 0);
}

// JSONx rendering of a tree parsed once, into a growing memory buffer.
void json_render(benchmark::State& state, const std::string& path) {
    const std::string& json = load(path);
    WorkCopy copy;
    copy.fill(json);
    JsonxDocument document;
    document.read(copy.data(), json.size());
    size_t out_size = 0;
    for (auto _ : state) {
        MemorySink out;
        document.write(out.sink());
        out_size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, json.size(), out_size);
}

void json_write(benchmark::State& state, const std::string& path) {
    write_text(state, jsonx_of(load(path)));
}

void json_whole_memory(benchmark::State& state, const std::string& path) {
    const std::string& json = load(path);
    size_t out_size = 0;
    for (auto _ : state) {
        char* out = nullptr;
        if (velmora_json_to_xml(json.data(), json.size(), &out, &out_size) != VELMORA_OK) {
            state.SkipWithError("conversion failed");
            return;
        }
        velmora_free(out);
    }
    report(state, json.size(), out_size);
}

void json_whole_file(benchmark::State& state, const std::string& path) {
    const std::string out = scratch_path();
    const size_t size = load(path).size();
    for (auto _ : state) {
        if (velmora_json2xml_file(path.c_str(), out.c_str()) != VELMORA_OK) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    std::remove(out.c_str());
    report(state, size, 0);
}

// ---- XML to JSON ------------------------------------------------------------

std::unique_ptr<XmlDocument> parse_xml(char* text, benchmark::State& state) {
    auto tree = std::make_unique<XmlDocument>();
    try {
        tree->parse(text);
    } catch (const velmora::parse_error& e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
    return tree;
}

// The parse alone, tree released.
void xml_parse(benchmark::State& state, const std::string& path) {
    const std::string& xml = load(path);
    WorkCopy copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy.fill(xml);
        state.ResumeTiming();
        auto tree = parse_xml(copy.data(), state);
        if (!tree) return;
        benchmark::DoNotOptimize(tree.get());
    }
    report(state, xml.size(), 0);
}

// The walk of a tree parsed once, with every element's members planned,
// writing nothing.  The walk only reads the tree, so one parse serves all.
void xml_map(benchmark::State& state, const std::string& path) {
    const std::string& xml = load(path);
    WorkCopy copy;
    copy.fill(xml);
    auto tree = parse_xml(copy.data(), state);
    if (!tree) return;
    for (auto _ : state) {
        velmora::check_json_limits(*tree);
        benchmark::ClobberMemory();
    }
    report(state, xml.size(), 0);
}

// The same walk writing the JSON, into a growing memory buffer.
void xml_serialise(benchmark::State& state, const std::string& path) {
    const std::string& xml = load(path);
    WorkCopy copy;
    copy.fill(xml);
    auto tree = parse_xml(copy.data(), state);
    if (!tree) return;
    size_t out_size = 0;
    for (auto _ : state) {
        MemorySink out;
        velmora::write_json(*tree, out.sink());
        out_size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, xml.size(), out_size);
}

std::string json_of(const std::string& xml) {
    char* out = nullptr;
    size_t n = 0;
    if (velmora_xml_to_json(xml.data(), xml.size(), &out, &n, nullptr) != VELMORA_OK) return {};
    std::string text(out, n);
    velmora_free(out);
    return text;
}

void xml_write(benchmark::State& state, const std::string& path) {
    write_text(state, json_of(load(path)));
}

void xml_whole_memory(benchmark::State& state, const std::string& path) {
    const std::string& xml = load(path);
    size_t out_size = 0;
    for (auto _ : state) {
        char* out = nullptr;
        if (velmora_xml_to_json(xml.data(), xml.size(), &out, &out_size, nullptr) != VELMORA_OK) {
            state.SkipWithError("conversion failed");
            return;
        }
        velmora_free(out);
    }
    report(state, xml.size(), out_size);
}

void xml_whole_file(benchmark::State& state, const std::string& path) {
    const std::string out = scratch_path();
    const size_t size = load(path).size();
    for (auto _ : state) {
        if (velmora_xml2json_file(path.c_str(), out.c_str(), nullptr) != VELMORA_OK) {
            state.SkipWithError("conversion failed");
            return;
        }
    }
    std::remove(out.c_str());
    report(state, size, 0);
}

// ---- registration -------------------------------------------------------------

using Stage = void (*)(benchmark::State&, const std::string&);

struct Input {
    std::string label;  // e.g. "corpus/twitter.json", "big.json"
    std::string path;
};

std::vector<Input> corpus_inputs(const std::string& dir, const char* suffix) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        const size_t sl = std::strlen(suffix);
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > sl && n.compare(n.size() - sl, sl, suffix) == 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::vector<Input> inputs;
    for (const auto& n : names) inputs.push_back({"corpus/" + n, dir + "/" + n});
    return inputs;
}

std::vector<Input> generated_inputs(const std::string& dir, const std::vector<const char*>& names) {
    std::vector<Input> inputs;
    for (const char* n : names) {
        const std::string path = dir + "/" + n;
        if (access(path.c_str(), R_OK) == 0) inputs.push_back({n, path});
    }
    return inputs;
}

void register_direction(const char* direction, const std::vector<Input>& inputs,
                        const std::vector<std::pair<const char*, Stage>>& stages) {
    for (const auto& input : inputs)
        for (const auto& stage : stages) {
            const std::string name = std::string(direction) + "/" + stage.first + "/" + input.label;
            const std::string path = input.path;
            const Stage fn = stage.second;
            // A first run pays for memory the process has never touched,
            // so one warm-up run is not counted; a large input gets the
            // time for several measured runs instead of one or two.
            struct stat info;
            const bool large = ::stat(path.c_str(), &info) == 0 && info.st_size > (8 << 20);
            benchmark::RegisterBenchmark(name.c_str(), [fn, path](benchmark::State& s) { fn(s, path); })
                ->Unit(benchmark::kMillisecond)
                ->MinWarmUpTime(0.2)
                ->MinTime(large ? 2.0 : 0.5)
                ->UseRealTime();
        }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string corpus = env_or("VELMORA_CORPUS_DIR", VELMORA_CORPUS_DIR);
    const std::string generated = env_or("VELMORA_BENCH_INPUTS", VELMORA_BENCH_INPUTS);

    std::vector<Input> json = corpus_inputs(corpus + "/json", ".json");
    std::vector<Input> xml = corpus_inputs(corpus + "/xml", ".xml");
    if (json.empty()) std::fprintf(stderr, "no corpus JSON in %s/json: skipped\n", corpus.c_str());
    if (xml.empty()) std::fprintf(stderr, "no corpus XML in %s/xml: skipped\n", corpus.c_str());
    const std::vector<Input> json_generated = generated_inputs(
        generated, {"big.json", "piece-1mib.json", "shaped-distinct-keys.json", "shaped-repeated-key.json",
                    "shaped-deep.json", "shaped-escaped-string.json", "shaped-numbers.json"});
    const std::vector<Input> xml_generated = generated_inputs(
        generated, {"big.xml", "piece-1mib.xml", "shaped-many-children.xml", "shaped-deep.xml",
                    "shaped-entity-run.xml"});
    if (json_generated.empty() && xml_generated.empty())
        std::fprintf(stderr, "no generated inputs in %s: run velmora-bench-inputs first\n", generated.c_str());
    json.insert(json.end(), json_generated.begin(), json_generated.end());
    xml.insert(xml.end(), xml_generated.begin(), xml_generated.end());

    register_direction("json2xml", json,
                       {{"read", read_file},
                        {"parse", json_parse},
                        {"render", json_render},
                        {"write", json_write},
                        {"whole_memory", json_whole_memory},
                        {"whole_file", json_whole_file}});
    register_direction("xml2json", xml,
                       {{"read", read_file},
                        {"parse", xml_parse},
                        {"map", xml_map},
                        {"serialise", xml_serialise},
                        {"write", xml_write},
                        {"whole_memory", xml_whole_memory},
                        {"whole_file", xml_whole_file}});

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
