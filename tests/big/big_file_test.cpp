// A 3 GiB file, far beyond any 32-bit length, of white space around one
// small root, converted in both directions; the output must be exactly
// that of the root alone.  Not part of `make check`: `make bigtest` runs it
// under /usr/bin/time -v, which reports the time and the peak memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

constexpr unsigned long long kTotal = 3ull << 30;

// `root` in the middle of kTotal bytes of blanks, tabs and line ends (some
// CR LF, which reading turns into LF).
void write_padded(const std::string& path, const std::string& root) {
    std::string chunk;
    while (chunk.size() < (1u << 20)) chunk += " \t\r\n \n\t";
    chunk.resize(1u << 20);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const unsigned long long half = (kTotal - root.size()) / 2;
    unsigned long long written = 0;
    auto pad = [&](unsigned long long n) {
        while (n) {
            const size_t piece = n < chunk.size() ? static_cast<size_t>(n) : chunk.size();
            ASSERT_EQ(std::fwrite(chunk.data(), 1, piece, f), piece);
            n -= piece;
            written += piece;
        }
    };
    pad(half);
    ASSERT_EQ(std::fwrite(root.data(), 1, root.size(), f), root.size());
    written += root.size();
    pad(kTotal - written);
    ASSERT_EQ(std::fclose(f), 0);
}

using Export = int32_t (*)(const char*, const char*);

struct Case {
    const char* name;
    Export convert;
    const char* root;
};

TEST(BigFile, ThreeGibibytesOfWhiteSpaceAroundOneRoot) {
    const Case cases[] = {
        {"ConvertJson2XML", ConvertJson2XML, "{\"a\":[1,\"x\"]}"},
        {"ConvertXML2Json", ConvertXML2Json, "<a b='1'>x</a>"},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string small = dir.file("small"), big = dir.file("big"), out = dir.file("out");
        write_file(small, c.root);
        ASSERT_EQ(c.convert(small.c_str(), out.c_str()), 1) << c.name;
        const std::string expected = read_file(out);
        ::unlink(out.c_str());
        write_padded(big, c.root);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(c.convert(big.c_str(), out.c_str()), 1) << c.name;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(read_file(out), expected) << c.name;
        // Reported, not judged: the figure goes into the robustness notes.
        std::printf("%s: 3 GiB converted to %zu bytes in %.1f s\n", c.name, expected.size(), took.count());
    }
}

}  // namespace
