// Why a JSON root was refused: a fixed text for each way the reader stops,
// at the position reported for it, the same from memory and from a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/file_cases.h"
#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

const struct ReasonCase {
    std::string text;
    const char* reason;
    size_t at;  // the offset reported
} kReasons[] = {
    {"", "the text is empty", 0},
    {" \t\n\x01 ", "the text is empty", 5},
    {"\xef\xbb\xbf", "the text is empty", 3},
    {"42", "the root is a number, not an object or array", 0},
    {"  -0.5e3", "the root is a number, not an object or array", 2},
    {".5", "the root is a number, not an object or array", 0},
    {"\"s\"", "the root is a string, not an object or array", 0},
    {"'s'", "the root is a string, not an object or array", 0},
    {"null", "the root is true, false or null, not an object or array", 0},
    {"true", "the root is true, false or null, not an object or array", 0},
    {"// note\n{}", "a comment before the root", 0},
    {"/* note */ {}", "a comment before the root", 0},
    {"tru", "expected an object or array", 0},
    {"<a/>", "expected an object or array", 0},
    {"\xef\xbb\xbf\xef\xbb\xbf{}", "expected an object or array", 3},
    {"{\"b\": tru}", "expected a value", 9},
    {"[1,x]", "expected a value", 3},
    {"[-]", "expected a value", 2},
    // A value that failed inside an object that still closed tells nothing.
    {"[{\"a\":1,\"b\":}x]", "expected ',' or ']'", 13},
    {"[1 2]", "expected ',' or ']'", 3},
    {"[[1,2} ", "expected ',' or ']'", 5},
    {"{\"a\":1]", "expected ',' or '}'", 6},
    {"{a:1}", "expected a quoted key or '}'", 1},
    {"{\"a\":1,,}", "expected a quoted key or '}'", 7},
    {"{\"a\" 1}", "expected ':' after a key", 5},
    {"[1e400]", "a number too large", 6},
    {"[-1e999, 1]", "a number too large", 7},
    {"[1e]", "an exponent without digits", 3},
    {"[2E+,3]", "an exponent without digits", 4},
    {"[/x]", "a '/' that starts no line comment", 2},
    {"[1 /* c */]", "a '/' that starts no line comment", 4},
    {"[\"abc", "unterminated string", 5},
    {"{\"a\":\"x\\u00", "unterminated string", 11},
    {"[\"\\u12\"]", "unterminated string", 8},
    {"[1,", "the text ends before the root is closed", 3},
    {"{\"a\":1 // the end", "the text ends before the root is closed", 17},
    {"[tr", "the text ends before the root is closed", 3},
};

TEST(JsonRefusalReason, EachStopHasItsReason) {
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    for (const ReasonCase& c : kReasons) {
        EXPECT_LE(std::strlen(c.reason), 63u);
        velmora_report memory = fresh_report();
        char* xml = nullptr;
        size_t size = 0;
        ASSERT_EQ(velmora_json_to_xml_ex(c.text.data(), c.text.size(), nullptr, &xml, &size, &memory), VELMORA_NO_ROOT)
            << c.text;
        velmora_free(xml);
        EXPECT_STREQ(memory.reason, c.reason) << c.text;
        EXPECT_EQ(memory.json.offset, c.at) << c.text;

        write_file(in, c.text);
        velmora_report file = fresh_report();
        ASSERT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), nullptr, &file), VELMORA_NO_ROOT) << c.text;
        EXPECT_STREQ(file.reason, c.reason) << c.text;
        EXPECT_EQ(file.json.offset, c.at) << c.text;
    }
}

// A reason is given for a refused root only: a root read, or a call that
// fails otherwise, leaves it empty.
TEST(JsonRefusalReason, OnlyForARefusedRoot) {
    ScratchDir dir;
    velmora_report r = fresh_report();
    char* xml = nullptr;
    size_t size = 0;
    ASSERT_EQ(velmora_json_to_xml_ex("[1,]", 4, nullptr, &xml, &size, &r), VELMORA_OK);
    velmora_free(xml);
    EXPECT_STREQ(r.reason, "");
    r = fresh_report();
    EXPECT_EQ(velmora_json2xml_file_ex(dir.file("absent").c_str(), dir.file("out").c_str(), nullptr, &r),
              VELMORA_ERROR_INPUT);
    EXPECT_STREQ(r.reason, "");
    // A refused root whose output cannot be written is an output error.
    write_file(dir.file("in"), "42");
    r = fresh_report();
    EXPECT_EQ(velmora_json2xml_file_ex(dir.file("in").c_str(), dir.file("no/such/out").c_str(), nullptr, &r),
              VELMORA_ERROR_OUTPUT);
    EXPECT_STREQ(r.reason, "");
}

}  // namespace
