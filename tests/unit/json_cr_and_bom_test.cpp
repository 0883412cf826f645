// Two ways the JSON -> XML direction used to lose data: a CR in a string
// value, written raw, which XML readers (and, in files, the CR LF line end
// next to it) turn into a line feed; and a UTF-8 byte-order mark before
// the root, which left only the header.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/capacity_json_support.h"
#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;
using namespace capacity_json;

namespace {

const velmora_xml_format kFormats[] = {VELMORA_FORMAT_JSONX, VELMORA_FORMAT_JELEMENT, VELMORA_FORMAT_JELEMENT_VALUE,
                                       VELMORA_FORMAT_NAMED};

// What the file conversion leaves on disk for `json`, or "(failed)".
std::string convert_file(const ScratchDir& dir, const std::string& json, velmora_xml_format format,
                         const std::string& out_name = "out.xml") {
    const std::string in = dir.file("in.json"), out = dir.file(out_name);
    write_file(in, json);
    ::unlink(out.c_str());
    const bool ok = format == VELMORA_FORMAT_JSONX
                        ? ConvertJson2XML(in.c_str(), out.c_str()) == 1
                        : velmora_json2xml_file_format(in.c_str(), out.c_str(), format) == VELMORA_OK;
    return ok ? read_file(out) : "(failed)";
}

// The file form of an in-memory result: CR LF line ends and one more.
std::string as_file(const std::string& memory) { return with_crlf(memory) + "\r\n"; }

bool has_xmllint() { return std::system("command -v xmllint >/dev/null 2>&1") == 0; }

// A CR in a value and in a key, in every dialect: the value's text holds
// &#13;, the key (in name attributes and the value attribute) its JSON
// escape, and an element name made of it '_'.
TEST(JsonCarriageReturn, EveryDialectInMemoryAndInFiles) {
    const std::string json = "{\"k\\r\":\"\\r\",\"d\":\"a\\r\\nb\"}";
    const std::string header = kHeader;
    const struct Case {
        velmora_xml_format format;
        std::string expected;
    } cases[] = {
        {VELMORA_FORMAT_JSONX, header + "<json:object" + kJsonxRootAttributes + ">\n"
                                   "\t<json:string name=\"d\">a&#13;\nb</json:string>\n"
                                   "\t<json:string name=\"k\\r\">&#13;</json:string>\n"
                                   "</json:object>\n"},
        {VELMORA_FORMAT_JELEMENT, header + "<j son=\"o\">\n"
                                      "\t<j son=\"s:d\">a&#13;\nb</j>\n"
                                      "\t<j son=\"s:k\\r\">&#13;</j>\n"
                                      "</j>\n"},
        {VELMORA_FORMAT_JELEMENT_VALUE, header + "<j son=\"o\">\n"
                                            "\t<j son=\"s:d\" d=\"a\\r\\nb\">a&#13;\nb</j>\n"
                                            "\t<j son=\"s:k\\r\" k_=\"\\r\">&#13;</j>\n"
                                            "</j>\n"},
        {VELMORA_FORMAT_NAMED, header + "<JsonItem type=\"json:object\">\n"
                                   "\t<d type=\"json:string\" name=\"d\">a&#13;\nb</d>\n"
                                   "\t<k_ type=\"json:string\" name=\"k\\r\">&#13;</k_>\n"
                                   "</JsonItem>\n"},
    };
    ScratchDir dir;
    const bool lint = has_xmllint();
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        EXPECT_EQ(to_xml(json, c.format), c.expected);
        const std::string name = "out" + std::to_string(c.format) + ".xml";
        const std::string file = convert_file(dir, json, c.format, name);
        EXPECT_EQ(file, as_file(c.expected));
        for (size_t i = 0; i < file.size(); ++i) {
            if (file[i] == '\r') {
                ASSERT_TRUE(i + 1 < file.size() && file[i + 1] == '\n') << "a CR of its own at " << i;
            }
        }
        if (lint) {
            const std::string command = "xmllint --noout '" + dir.file(name) + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
}

// &#13; is as long as the longest reference, so strings of CRs alone are
// the most a line's text can grow.  Lines whose size bound is at most
// 4096 bytes are written into room reserved for the bound; longer ones go
// piece by piece.  All-CR strings at the last lengths each writer takes
// whole and the first it does not: unnamed in an array (806 in JSONx's own
// path, 802 in the general writer) and named in an object (804, 800, and
// 333 in JElementWithValue, whose value attribute counts too), each at
// n-1, n, n+1.  A sink of exactly the reserved room shows a line that
// outgrows it; a few CRs sit at sixteen-byte offsets of their strings too.
TEST(JsonCarriageReturn, StringsOfCrsAroundTheRawLineLimit) {
    std::vector<Node> items;
    for (size_t n = 798; n <= 808; ++n) items.push_back(string(std::string(n, '\r')));
    for (size_t k : {15, 16, 17, 31, 32, 33}) items.push_back(string(std::string(k, 'x') + "\r" + std::string(k, 'y')));
    std::vector<std::pair<std::string, Node>> members;
    char key = 'a';
    for (size_t n : {331, 332, 333, 334, 335, 798, 799, 800, 801, 802, 803, 804, 805, 806})
        members.push_back({std::string(1, key++), string(std::string(n, '\r'))});
    members.push_back({"items", array(items)});
    const Node root = object(members);
    const ExactParse parsed(to_json(root));
    ASSERT_TRUE(parsed.ok());
    for (const XmlFormat format :
         {XmlFormat::Jsonx, XmlFormat::JElement, XmlFormat::JElementWithValue, XmlFormat::NamedElement}) {
        const std::string lf = document(root, format);
        for (const velmora::LineEnd line_end : {velmora::LineEnd::Lf, velmora::LineEnd::CrLf}) {
            ExactSink sink(1);
            velmora::render_document(sink.sink, parsed.root(), format, "", "", line_end);
            const std::string got = sink.text();
            const std::string want = line_end == velmora::LineEnd::CrLf ? with_crlf(lf) : lf;
            EXPECT_TRUE(got == want) << "format " << static_cast<int>(format)
                                     << (line_end == velmora::LineEnd::CrLf ? ", CR LF: " : ": ")
                                     << first_difference(got, want);
        }
    }
}

// A file is written through a window of 1 MiB; a reference may be split
// over two of them.  Four CRs placed so that the window's edge falls
// before the first reference and at each of the four places inside one.
TEST(JsonCarriageReturn, ReferencesAcrossTheFileWindow) {
    constexpr size_t kWindow = size_t{1} << 20;
    const std::string before = with_crlf(kHeader + "<json:array" + kJsonxRootAttributes + ">\n\t<json:string>");
    ScratchDir dir;
    for (size_t phase = 0; phase < 5; ++phase) {
        // The first reference starts 10 - phase bytes before the edge.
        const std::string pad(kWindow - before.size() - 10 + phase, 'x');
        const std::string json = "[\"" + pad + "\\r\\r\\r\\ry\"]";
        const std::string expected =
            before + pad + "&#13;&#13;&#13;&#13;y</json:string>\r\n</json:array>\r\n\r\n";
        const std::string got = convert_file(dir, json, VELMORA_FORMAT_JSONX);
        EXPECT_TRUE(got == expected) << "phase " << phase << ": " << first_difference(got, expected);
    }
}

// Only the three bytes EF BB BF at the very start are skipped: the result
// is that of the same text without them, in memory and in files.  A BOM
// anywhere else, or a part of one, leaves the text as unreadable as before.
TEST(JsonByteOrderMark, SkippedOnlyAtTheVeryStart) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string object_text = "{\"b\":[1,\"x\"],\"a\":{}}";
    const struct Case {
        const char* what;
        std::string input;
        std::string without;  // the same document without a BOM at its start
    } cases[] = {
        {"object", bom + object_text, object_text},
        {"array", bom + "[true,{\"k\":null}]", "[true,{\"k\":null}]"},
        {"blanks, then an object", bom + " \r\n\t" + std::string(20, ' ') + object_text,
         " \r\n\t" + std::string(20, ' ') + object_text},
        {"BOM alone", bom, ""},
        {"BOM and a bare value", bom + "1", "1"},
        {"BOM and a NUL-cut text", bom + object_text + std::string(1, '\0') + "[", object_text},
        {"EF BB and an object", "\xEF\xBB" + object_text, ""},
        {"EF and an object", "\xEF" + object_text, ""},
        {"EF BB alone", "\xEF\xBB", ""},
        {"EF alone", "\xEF", ""},
        {"a blank before the BOM", " " + bom + object_text, ""},
        {"two BOMs", bom + bom + object_text, ""},
        {"a NUL before the BOM", std::string(1, '\0') + bom + object_text, ""},
        {"a NUL inside the BOM", std::string("\xEF\xBB\0\xBF", 4) + object_text, ""},
        {"BOM inside a string", "[\"" + bom + "\"]", "[\"" + bom + "\"]"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        for (const velmora_xml_format format : kFormats) {
            SCOPED_TRACE(std::string(c.what) + ", format " + std::to_string(format));
            const std::string want = to_xml(c.without, format);
            EXPECT_EQ(to_xml(c.input, format), want);
            EXPECT_EQ(convert_file(dir, c.input, format), as_file(want));
        }
    }
}

}  // namespace
