// ConvertJson2XML end to end: the file frame, its text-mode translations,
// its failures, and documents deep enough to break a recursive design.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "velmora.h"
#include "xmlwriter/document_header.h"

using namespace velmora_test;

namespace {

// Held as std::string so that the tests can build whole expected documents with +.
const std::string kHeader(velmora::kXmlHeader);
const std::string kRootAttributes(velmora::kJsonxRootAttributes);

// What ConvertJson2XML leaves on disk for `json`, or "(failed)".
std::string convert(const ScratchDir& dir, const std::string& json) {
    // Every call reuses these two paths. The old output is removed before converting, so the text
    // read back can only come from this call.
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    write_file(in, json);
    ::unlink(out.c_str());
    if (ConvertJson2XML(in.c_str(), out.c_str()) != 1) return "(failed)";
    return read_file(out);
}

TEST(JsonFile, TextModeTranslations) {
    ScratchDir dir;
    // The document itself ends in one line feed and the file form adds another, hence the two at
    // the end; crlf then gives the line ends as they stand on disk.
    const std::string one_member =
        crlf(kHeader + "<json:object" + kRootAttributes + ">\n\t<json:string name=\"a\">x</json:string>\n</json:object>\n\n");
    // The two NUL cases pass an explicit length, since a plain literal would stop at the zero
    // byte. The first is 11 bytes: nine of JSON, the NUL and a stray bracket. In the second the
    // cut leaves {"a":"x, an unclosed root, so only the header and the extra line end are written.
    struct Case {
        const char* what;
        std::string json;
        std::string expected;
    } cases[] = {
        {"plain", "{\"a\":\"x\"}", one_member},
        {"CR LF becomes LF", "{\r\n\"a\":\"x\"\r\n}", one_member},
        {"LF in a string reaches the file as CR LF", "{\"a\":\"x\ny\"}",
         crlf(kHeader + "<json:object" + kRootAttributes + ">\n\t<json:string name=\"a\">x\ny</json:string>\n</json:object>\n\n")},
        {"CR LF in a string is one line end", "{\"a\":\"x\r\ny\"}",
         crlf(kHeader + "<json:object" + kRootAttributes + ">\n\t<json:string name=\"a\">x\ny</json:string>\n</json:object>\n\n")},
        {"a lone CR is kept, as a reference", "{\"a\":\"x\ry\"}",
         crlf(kHeader + "<json:object" + kRootAttributes + ">\n\t<json:string name=\"a\">x&#13;y</json:string>\n</json:object>\n\n")},
        {"0x1A ends the text", std::string("{\"a\":\"x\"}\x1A garbage"), one_member},
        {"0x1A inside the root cuts it", std::string("{\"a\":\"x\"\x1A}"), crlf(kHeader + "\n")},
        {"NUL ends the text", std::string("{\"a\":\"x\"}\0[", 11), one_member},
        {"NUL inside a string cuts it", std::string("{\"a\":\"x\0\"}", 10), crlf(kHeader + "\n")},
        {"empty file", "", crlf(kHeader + "\n")},
        {"not a container", "\"just a string\"", crlf(kHeader + "\n")},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(dir, c.json), c.expected) << c.what;
}

TEST(JsonFile, FailuresReturnZero) {
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    // The input is valid, so each call below fails because of the one path that is bad.
    write_file(in, "[1]");

    EXPECT_EQ(ConvertJson2XML(dir.file("missing.json").c_str(), out.c_str()), 0);
    EXPECT_FALSE(file_exists(out)) << "a missing input must not create the output";

    EXPECT_EQ(ConvertJson2XML(in.c_str(), dir.file("no/such/folder/out.xml").c_str()), 0);
    EXPECT_EQ(ConvertJson2XML(nullptr, out.c_str()), 0);
    EXPECT_EQ(ConvertJson2XML(in.c_str(), nullptr), 0);
    EXPECT_EQ(ConvertJson2XML("", out.c_str()), 0);
    EXPECT_EQ(ConvertJson2XML(dir.file("").c_str(), out.c_str()), 0) << "a folder as input";
    EXPECT_EQ(ConvertJson2XML(in.c_str(), dir.file("").c_str()), 0) << "a folder as output";
    // Covers the null, empty and folder inputs above: none of them may have created the output.
    EXPECT_FALSE(file_exists(out));

    // On Linux this device accepts an open but fails writes with "no space left"; elsewhere it may
    // not exist.
    if (file_exists("/dev/full")) {
        EXPECT_EQ(ConvertJson2XML(in.c_str(), "/dev/full"), 0) << "a full disk is a failure";
        // The status API tells apart an output failure and, below, an input failure, which the
        // export both reports as 0.
        EXPECT_EQ(velmora_json2xml_file(in.c_str(), "/dev/full"), VELMORA_ERROR_OUTPUT);
    }
    EXPECT_EQ(velmora_json2xml_file(dir.file("missing.json").c_str(), out.c_str()), VELMORA_ERROR_INPUT);
}

TEST(JsonFile, SameFileAsInputAndOutput) {
    ScratchDir dir;
    const std::string path = dir.file("both.json");
    write_file(path, "[true]");
    // This works only if the input is read before the output is truncated; otherwise the array
    // would be lost.
    ASSERT_EQ(ConvertJson2XML(path.c_str(), path.c_str()), 1);
    EXPECT_EQ(read_file(path),
              crlf(kHeader + "<json:array" + kRootAttributes + ">\n\t<json:boolean>true</json:boolean>\n</json:array>\n\n"));
}

TEST(JsonMemory, InMemoryApiKeepsLineFeeds) {
    char* out = nullptr;
    size_t size = 0;
    ASSERT_EQ(velmora_json_to_xml("[null]", 6, &out, &size), VELMORA_OK);
    EXPECT_EQ(std::string(out, size), kHeader + "<json:array" + kRootAttributes + ">\n\t<json:null />\n</json:array>\n");
    // The terminating zero lies just past the text and is not counted in size.
    EXPECT_EQ(out[size], '\0');
    velmora_free(out);
    // A null text of length zero counts as empty input, not as a bad argument, and gives the
    // header alone.
    EXPECT_EQ(velmora_json_to_xml(nullptr, 0, &out, &size), VELMORA_OK);
    EXPECT_EQ(std::string(out, size), kHeader);
    velmora_free(out);
    EXPECT_EQ(velmora_json_to_xml("[]", 2, nullptr, &size), VELMORA_ERROR_ARGUMENT);
}

// The exact JSONx of `depth` nested arrays around one empty array.
std::string nested_arrays_jsonx(size_t depth) {
    // The depth counts the root and must be at least 1, because depth - 1 would wrap at 0. Depth 2
    // gives the root's tag, an opening and a closing line with one tab each, and the root's end.
    // Tabs grow with the square of the depth: 10,000 levels hold 99,990,000.
    std::string out = kHeader + "<json:array" + kRootAttributes + ">\n";
    for (size_t d = 1; d < depth; ++d) out += std::string(d, '\t') + "<json:array>\n";
    for (size_t d = depth - 1; d >= 1; --d) out += std::string(d, '\t') + "</json:array>\n";
    return out + "</json:array>\n";
}

TEST(JsonDeep, NestingOnSmallStack) {
    ScratchDir dir;
    const std::string in = dir.file("deep.json"), out = dir.file("deep.xml");
    // Starting at -1, which is neither result the tests expect, shows up a conversion that never
    // ran.
    int unclosed = -1, ten_thousand = -1, too_big = -1;
    std::string ten_thousand_text;
    run_on_small_stack([&] {
        // Unclosed input still counts as a success.
        write_file(in, std::string(1000000, '['));
        unclosed = ConvertJson2XML(in.c_str(), out.c_str());
        const std::string unclosed_text = read_file(out);
        EXPECT_EQ(unclosed_text, crlf(kHeader + "\n")) << "an unclosed document gives the header";

        write_file(in, std::string(10000, '[') + std::string(10000, ']'));
        ten_thousand = ConvertJson2XML(in.c_str(), out.c_str());
        // Kept in memory because the file is removed before the last conversion.
        ten_thousand_text = read_file(out);

        // Closed, a million levels would need about 10^12 bytes of tabs.
        ::unlink(out.c_str());
        write_file(in, std::string(1000000, '[') + std::string(1000000, ']'));
        too_big = ConvertJson2XML(in.c_str(), out.c_str());
    });
    EXPECT_EQ(unclosed, 1);
    EXPECT_EQ(ten_thousand, 1);
    // Compared inside EXPECT_TRUE so that a mismatch does not print some hundred megabytes.
    EXPECT_TRUE(ten_thousand_text == crlf(nested_arrays_jsonx(10000) + "\n")) << "10,000 levels convert exactly";
    EXPECT_EQ(too_big, 0);
    EXPECT_FALSE(file_exists(out)) << "a refused document must not create the output";
}

TEST(JsonCorpus, TestSuiteFilesConvert) {
    const std::string folder = std::string(VELMORA_CORPUS_DIR) + "/jsontestsuite";
    DIR* d = ::opendir(folder.c_str());
    if (!d) GTEST_SKIP() << folder << " is absent";
    ScratchDir dir;
    int files = 0;
    while (dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        // The length test must come first: for names such as "." the subtraction would wrap and
        // compare would throw.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        const std::string out = dir.file("out.xml");
        // Success is expected whether or not the JSON is valid, as unreadable text still yields a
        // header.
        EXPECT_EQ(ConvertJson2XML((folder + "/" + name).c_str(), out.c_str()), 1) << name;
        const std::string xml = read_file(out);
        EXPECT_EQ(xml.compare(0, 5, "<?xml"), 0) << name;
        ++files;
    }
    ::closedir(d);
    // Without this, a folder holding no .json files would pass unnoticed.
    EXPECT_GT(files, 0);
}

}  // namespace
