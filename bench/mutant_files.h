// What the two mutant writers (velmora-xml-mutants, velmora-json-mutants)
// share: the generator, the corpus reader and the command that writes
// input i of a run from i alone.  Each writer brings its own documents and
// mutations.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace mutants {

// xorshift, seeded from the input's number and a salt of each writer's
// own, so that the two never walk the same sequence.
struct Random {
    uint64_t state;
    Random(uint64_t seed, uint64_t salt) : state(seed * 0x9E3779B97F4A7C15ull + salt) {
        for (int i = 0; i < 4; ++i) next();
    }
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    size_t below(size_t n) { return n ? next() % n : 0; }
    bool one_in(size_t n) { return below(n) == 0; }
};

// The non-empty files of `dir` whose names end in `extension`, in name
// order, so that every machine with the same corpus writes the same inputs.
inline std::vector<std::string> read_corpus(const std::string& dir, const std::string& extension) {
    std::vector<std::string> files;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > extension.size() &&
                name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!text.str().empty()) files.push_back(text.str());
    }
    return files;
}

using MakeDocument = std::string (*)(const std::vector<std::string>& corpus, Random& random);
using Mutate = void (*)(std::string& text, Random& random);

//   TOOL CORPUS_DIR OUT_DIR COUNT [FIRST]
// writes OUT_DIR/mNNNNNNNN.EXT for FIRST <= i < FIRST + COUNT: a document
// made for i, left whole or given one to three mutations.
inline int write_mutants(int argc, char** argv, const char* tool, const char* extension, uint64_t salt,
                         MakeDocument make, Mutate mutate) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR OUT_DIR COUNT [FIRST]\n", tool);
        return 2;
    }
    const std::vector<std::string> corpus = read_corpus(argv[1], extension);
    const std::string out = argv[2];
    const uint64_t count = std::stoull(argv[3]);
    const uint64_t first = argc > 4 ? std::stoull(argv[4]) : 0;
    for (uint64_t i = first; i < first + count; ++i) {
        Random random(i, salt);
        std::string text = make(corpus, random);
        // Half are left whole, the others take one to three mutations.
        const size_t mutations = random.below(2) == 0 ? 0 : 1 + random.below(random.below(2) ? 1 : 3);
        for (size_t m = 0; m < mutations; ++m) mutate(text, random);
        char name[64];
        std::snprintf(name, sizeof name, "/m%08llu%s", static_cast<unsigned long long>(i), extension);
        std::ofstream file(out + name, std::ios::binary);
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write %s%s\n", out.c_str(), name);
            return 1;
        }
    }
    return 0;
}

}  // namespace mutants
