// The format-taking exports: each dialect through the public API, in
// memory and in files, and their refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/c_calls.h"
#include "support/test_support.h"
#include "velmora.h"
#include "xmlwriter/document_header.h"

using namespace velmora_test;

namespace {

// Runs JSON through the exports that take an output dialect and compares whole results, byte for
// byte. For buffers, in_memory turns one call into a string, which is held against a literal, the
// plain export's output or the bare header. For files, each test writes its input into a
// ScratchDir of its own, converts it and reads the output back. The expected texts are built on
// the library's own header and root attribute constants, so these tests pin the elements below
// them and not the wording of those two.
const std::string kHeader(velmora::kXmlHeader);
const std::string kRootAttributes(velmora::kJsonxRootAttributes);

// Every kind of value, named and unnamed, and an empty container.
const std::string kDocument = "{\"k\":1,\"a\":[null,\"x\",false],\"e\":{},\"z\":null,\"s\":\"v\"}";

// A failed call comes back as text such as "(status ...)", so a caller's EXPECT_EQ fails and shows
// the reason without a separate status check. The result is built from pointer and size, so a NUL
// inside it would not cut the comparison short, and the library's buffer goes back through
// velmora_free once it is copied.
std::string in_memory(const std::string& json, velmora_xml_format format) {
    char* out = nullptr;
    size_t size = 0;
    const velmora_status status = velmora_json_to_xml_format(json.data(), json.size(), &out, &size, format);
    if (status != VELMORA_OK) return std::string("(status ") + velmora_status_text(status) + ")";
    std::string text(out, size);
    velmora_free(out);
    return text;
}

// The members of kDocument stand in the order k, a, e, z, s, but every dialect is expected to give
// them as a, e, k, s, z: members come out sorted by name, while array items keep their order. An
// empty object still takes an opening and a closing line, whereas null is a single self-closed
// element.
TEST(DialectExports, EachDialectInMemory) {
    const struct Case {
        velmora_xml_format format;
        std::string expected;
    } cases[] = {
        {VELMORA_FORMAT_JSONX, kHeader + "<json:object" + kRootAttributes + ">\n"
                                   "\t<json:array name=\"a\">\n"
                                   "\t\t<json:null />\n"
                                   "\t\t<json:string>x</json:string>\n"
                                   "\t\t<json:boolean>false</json:boolean>\n"
                                   "\t</json:array>\n"
                                   "\t<json:object name=\"e\">\n"
                                   "\t</json:object>\n"
                                   "\t<json:number name=\"k\">1</json:number>\n"
                                   "\t<json:string name=\"s\">v</json:string>\n"
                                   "\t<json:null name=\"z\" />\n"
                                   "</json:object>\n"},
        {VELMORA_FORMAT_JELEMENT, kHeader + "<j son=\"o\">\n"
                                      "\t<j son=\"a:a\">\n"
                                      "\t\t<j son=\"0\" />\n"
                                      "\t\t<j son=\"s\">x</j>\n"
                                      "\t\t<j son=\"b\">false</j>\n"
                                      "\t</j>\n"
                                      "\t<j son=\"o:e\">\n"
                                      "\t</j>\n"
                                      "\t<j son=\"n:k\">1</j>\n"
                                      "\t<j son=\"s:s\">v</j>\n"
                                      "\t<j son=\"0:z\" />\n"
                                      "</j>\n"},
        {VELMORA_FORMAT_JELEMENT_VALUE, kHeader + "<j son=\"o\">\n"
                                            "\t<j son=\"a:a\" a=\"\">\n"
                                            "\t\t<j son=\"0\" />\n"
                                            "\t\t<j son=\"s\">x</j>\n"
                                            "\t\t<j son=\"b\">false</j>\n"
                                            "\t</j>\n"
                                            "\t<j son=\"o:e\" e=\"\">\n"
                                            "\t</j>\n"
                                            "\t<j son=\"n:k\" k=\"1\">1</j>\n"
                                            "\t<j son=\"s:s\" s=\"v\">v</j>\n"
                                            "\t<j son=\"0:z\" z=\"\" />\n"
                                            "</j>\n"},
        {VELMORA_FORMAT_NAMED, kHeader + "<JsonItem type=\"json:object\">\n"
                                   "\t<a type=\"json:array\" name=\"a\">\n"
                                   "\t\t<JsonItem type=\"json:null\" />\n"
                                   "\t\t<JsonItem type=\"json:string\">x</JsonItem>\n"
                                   "\t\t<JsonItem type=\"json:boolean\">false</JsonItem>\n"
                                   "\t</a>\n"
                                   "\t<e type=\"json:object\" name=\"e\">\n"
                                   "\t</e>\n"
                                   "\t<k type=\"json:number\" name=\"k\">1</k>\n"
                                   "\t<s type=\"json:string\" name=\"s\">v</s>\n"
                                   "\t<z type=\"json:null\" name=\"z\" />\n"
                                   "</JsonItem>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(in_memory(kDocument, c.format), c.expected) << "format " << c.format;
}

TEST(DialectExports, JsonxIsWhatThePlainExportsWrite) {
    // Besides usable roots, the list holds an empty text, a bare number and a cut-off object: both
    // exports must answer VELMORA_OK for these too, and with the same bytes. The "<&>" value makes
    // them agree on escaping as well.
    const std::string inputs[] = {kDocument, "[1,[2,{\"x\":\"<&>\"}]]", "", "17", "{\"a\":"};
    for (const std::string& json : inputs) {
        char* out = nullptr;
        size_t size = 0;
        ASSERT_EQ(velmora_json_to_xml(json.data(), json.size(), &out, &size), VELMORA_OK);
        EXPECT_EQ(in_memory(json, VELMORA_FORMAT_JSONX), std::string(out, size)) << json;
        velmora_free(out);
    }
}

TEST(DialectExports, UnusableTextGivesTheHeaderInEveryDialect) {
    // The last text begins with a NUL and needs its explicit length of 4; built from the bare
    // literal it would be empty and only repeat the first case.
    const std::string unusable[] = {"", "true", "{\"a\":", std::string("\0[1]", 4)};
    for (const velmora_xml_format format : {VELMORA_FORMAT_JELEMENT, VELMORA_FORMAT_JELEMENT_VALUE, VELMORA_FORMAT_NAMED}) {
        for (const std::string& json : unusable)
            EXPECT_EQ(in_memory(json, format), kHeader) << "format " << format << ": " << json;
    }
}

TEST(DialectExports, RefusesWhatItCannotUse) {
    // A pointer and a size that no refusal would leave behind, so the checks for nullptr and 0
    // prove that the call itself cleared them.
    char* out = reinterpret_cast<char*>(1);
    size_t size = 99;
    for (const int number : {0, 5, -1}) {
        // What a C caller can pass: any int, also outside the enumeration.
        EXPECT_EQ(c_json_to_xml_format("[1]", 3, &out, &size, number), VELMORA_ERROR_FORMAT) << number;
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(size, 0u);
        // The test creates neither "in" nor "out"; the answer has to be the format error and not
        // one about a missing input.
        EXPECT_EQ(c_json2xml_file_format("in", "out", number), VELMORA_ERROR_FORMAT) << number;
    }
    // From here each call has one bad argument among good ones, so the status can only come from
    // that argument. The null text comes with a size of 1, which claims a byte that is not there.
    EXPECT_EQ(velmora_json_to_xml_format(nullptr, 1, &out, &size, VELMORA_FORMAT_NAMED), VELMORA_ERROR_ARGUMENT);
    EXPECT_EQ(velmora_json_to_xml_format("[]", 2, nullptr, &size, VELMORA_FORMAT_NAMED), VELMORA_ERROR_ARGUMENT);
    EXPECT_EQ(velmora_json_to_xml_format("[]", 2, &out, nullptr, VELMORA_FORMAT_NAMED), VELMORA_ERROR_ARGUMENT);
    EXPECT_EQ(velmora_json2xml_file_format(nullptr, "out", VELMORA_FORMAT_NAMED), VELMORA_ERROR_ARGUMENT);
    EXPECT_EQ(velmora_json2xml_file_format("in", nullptr, VELMORA_FORMAT_NAMED), VELMORA_ERROR_ARGUMENT);
}

TEST(DialectExports, FilesUseTheTextModeFrame) {
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    // One input for several rules: the CR LF between the tokens is plain space, the escape \n
    // inside the string becomes a real line feed, and the byte 0x1A ends the text, so the "{"
    // behind it cannot spoil the JSON.
    write_file(in, "[\r\n\"a\\nb\"]\x1A{");
    ASSERT_EQ(velmora_json2xml_file_format(in.c_str(), out.c_str(), VELMORA_FORMAT_NAMED), VELMORA_OK);
    // The line feed that came from the string is written as CR LF like those of the layout, and
    // the file ends with one more line end than the in-memory result has.
    EXPECT_EQ(read_file(out), crlf(kHeader + "<JsonItem type=\"json:array\">\n"
                                             "\t<JsonItem type=\"json:string\">a\nb</JsonItem>\n"
                                             "</JsonItem>\n\n"));
    // JSONx through the format export gives the very bytes of the plain one.
    const std::string plain = dir.file("plain.xml");
    write_file(in, kDocument);
    ASSERT_EQ(velmora_json2xml_file(in.c_str(), plain.c_str()), VELMORA_OK);
    // The output still holds the NAMED result from above, so this call also has to replace an
    // existing file completely.
    ASSERT_EQ(velmora_json2xml_file_format(in.c_str(), out.c_str(), VELMORA_FORMAT_JSONX), VELMORA_OK);
    EXPECT_EQ(read_file(out), read_file(plain));
}

TEST(DialectExports, FileFailures) {
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    write_file(in, "[1]");
    // This case has to come first: nothing has written the output path yet, so its absence
    // afterwards shows that the failed call did not create it.
    EXPECT_EQ(velmora_json2xml_file_format(dir.file("missing.json").c_str(), out.c_str(), VELMORA_FORMAT_JELEMENT),
              VELMORA_ERROR_INPUT);
    EXPECT_FALSE(file_exists(out)) << "a missing input leaves the output path alone";
    // Here the input is good and the output's parent folder does not exist, so the failure must be
    // told as one of the output.
    EXPECT_EQ(velmora_json2xml_file_format(in.c_str(), dir.file("no/such/out.xml").c_str(), VELMORA_FORMAT_JELEMENT),
              VELMORA_ERROR_OUTPUT);
    EXPECT_EQ(velmora_json2xml_file_format(in.c_str(), dir.file("").c_str(), VELMORA_FORMAT_JELEMENT),
              VELMORA_ERROR_OUTPUT) << "a folder is no output file";
}

}  // namespace
