// XML's JSON on request indented, one member or element per line, and the
// line ends of files: CR LF by default, LF when asked, in both directions.
//
// The indented form is checked against a plain twin written here: the
// compact form re-indented byte by byte, outside strings.  So every
// member, its order and every string byte are those of the compact form.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "text/cancel_check.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

// One indentation unit per level: `unit` spaces, or a tab for
// VELMORA_INDENT_TAB.
std::string unit_of(int indent) { return indent == VELMORA_INDENT_TAB ? "\t" : std::string(indent, ' '); }

// The compact text re-indented: a line break after '{', '[' and ',' and
// before '}' and ']', except between a bracket and its partner; ": " for
// ':'.  Inside strings nothing changes.
std::string reindented(const std::string& compact, int indent) {
    const std::string unit = unit_of(indent);
    std::string out;
    size_t level = 0;
    bool in_string = false;
    auto line = [&] {
        out += '\n';
        for (size_t i = 0; i < level; ++i) out += unit;
    };
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        if (in_string) {
            out += c;
            if (c == '\\') {
                out += compact[++i];
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                out += c;
                break;
            case '{':
            case '[': {
                out += c;
                const char next = i + 1 < compact.size() ? compact[i + 1] : '\0';
                if (next == (c == '{' ? '}' : ']')) {
                    out += next;
                    ++i;
                    break;
                }
                ++level;
                line();
                break;
            }
            case '}':
            case ']':
                --level;
                line();
                out += c;
                break;
            case ',':
                out += c;
                line();
                break;
            case ':':
                out += ": ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string xml_to_json(const std::string& xml, int indent) {
    velmora_options o{};
    o.size = sizeof o;
    o.indent = indent;
    char* output = nullptr;
    size_t size = 0;
    const velmora_status status = velmora_xml_to_json_ex(xml.data(), xml.size(), &o, &output, &size, nullptr);
    EXPECT_EQ(status, VELMORA_OK) << xml;
    std::string json = output ? std::string(output, size) : std::string();
    velmora_free(output);
    return json;
}

const int kIndents[] = {1, 2, 3, 4, 5, 6, 7, 8, VELMORA_INDENT_TAB};

// Shapes each meeting one case: the empty root, null, strings, objects of
// attributes and text, arrays of repeated names (of strings, nulls and
// objects), several top-level nodes, and strings holding what the twin
// must leave alone: brackets, commas, colons, quotes, reverse solidi,
// escaped controls, line ends and bytes from 0x80 up.
const char* const kShapes[] = {
    "",
    "<a/>",
    "<a>x</a>",
    "<a b='1'/>",
    "<a b='1' c=''>t</a>",
    "<a><b/><b/><b>x</b></a>",
    "<a><b c='1'/><b><d>e</d></b><f/></a>",
    "<r><a><b><c><d>deep</d></c></b></a><a/></r>",
    "<a/><b>two</b><![CDATA[top]]>",
    "<a k='{[,:]}'>{\"x\":[1,2]}</a>",
    "<a>&quot;q&quot; \\ &#1;&#9;&#10;&#13; \xC3\xA9 \xE2\x82\xAC</a>",
    "<a>line one\nline two\r\nthree</a>",
    "<a>x<!--c-->y<b/>z</a>",
};

TEST(XmlIndent, EachWidthAndTabIsTheCompactFormReindented) {
    for (const char* xml : kShapes) {
        const std::string compact = xml_to_json(xml, 0);
        ASSERT_FALSE(compact.empty()) << xml;
        for (const int indent : kIndents) {
            SCOPED_TRACE(indent);
            EXPECT_EQ(xml_to_json(xml, indent), reindented(compact, indent)) << xml;
        }
    }
}

// What the twin relies on, spelled out once: the exact text of a small
// document.
TEST(XmlIndent, WritesOneMemberPerLineWithOneSpaceAfterTheColon) {
    EXPECT_EQ(xml_to_json("<a b='1'><c>x</c><c/><e></e></a>", 2),
              "{\n  \"a\": {\n    \"@b\": \"1\",\n    \"c\": [\n      \"x\",\n      null\n    ],\n"
              "    \"e\": null\n  }\n}");
    EXPECT_EQ(xml_to_json("", VELMORA_INDENT_TAB), "{}");
    EXPECT_EQ(xml_to_json("<a/>", VELMORA_INDENT_TAB), "{\n\t\"a\": null\n}");
}

// The writer's level stack starts with room for 32 levels and grows on
// the heap: nesting around that room (the root object is one level more
// than the elements) and far past it.
TEST(XmlIndent, NestingAcrossTheLevelStacksRoom) {
    for (const size_t depth : {29, 30, 31, 32, 33, 34, 3000}) {
        SCOPED_TRACE(depth);
        std::string xml;
        for (size_t i = 0; i < depth; ++i) xml += "<e>";
        xml += "x";
        for (size_t i = 0; i < depth; ++i) xml += "<f/></e>";
        const std::string compact = xml_to_json(xml, 0);
        EXPECT_EQ(xml_to_json(xml, 1), reindented(compact, 1));
    }
}

// ---- files: their line ends -------------------------------------------------

struct Converted {
    velmora_status status;
    std::string bytes;
};

Converted convert_file(bool json, const std::string& input, const velmora_options& options) {
    ScratchDir dir;
    const std::string in = dir.file(json ? "in.json" : "in.xml"), out = dir.file("out");
    write_file(in, input);
    velmora_report report{};
    report.size = sizeof report;
    const velmora_status status = json ? velmora_json2xml_file_ex(in.c_str(), out.c_str(), &options, &report)
                                       : velmora_xml2json_file_ex(in.c_str(), out.c_str(), &options, &report);
    return {status, read_file(out)};
}

std::string in_memory(bool json, const std::string& input, int indent) {
    if (!json) return xml_to_json(input, indent);
    char* output = nullptr;
    size_t size = 0;
    const velmora_status status = velmora_json_to_xml_ex(input.data(), input.size(), nullptr, &output, &size, nullptr);
    EXPECT_TRUE(status == VELMORA_OK || status == VELMORA_NO_ROOT) << status;
    std::string xml = output ? std::string(output, size) : std::string();
    velmora_free(output);
    return xml;
}

// A file holds the in-memory text with each LF as CR LF and a line end
// after it; with VELMORA_LF the same text and LF.  A CR of the input stays
// a reference in XML and an escape in JSON, whichever the line ends.
TEST(FileLineEnds, CrLfByDefaultAndLfOnRequestInBothDirections) {
    const struct {
        bool json;
        std::string input;
        int indent;
    } cases[] = {
        {true, "{\"k\\r\\n\":\"a\\nb\\rc\",\"l\":[1,{\"m\":null}]}", 0},
        {true, "[1,", 0},  // the header only
        {false, "<a b='&#13;&#10;'>x&#13;&#10;y</a>", 0},
        {false, "<a b='1'><c>x</c><c>y&#13;</c></a>", 2},
        {false, "<a/>", VELMORA_INDENT_TAB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string memory = in_memory(c.json, c.input, c.indent);
        velmora_options options{};
        options.size = sizeof options;
        options.indent = c.indent;
        const velmora_status expected = c.json && c.input == "[1," ? VELMORA_NO_ROOT : VELMORA_OK;
        const Converted crlf_file = convert_file(c.json, c.input, options);
        EXPECT_EQ(crlf_file.status, expected);
        EXPECT_EQ(crlf_file.bytes, crlf(memory + "\n"));
        options.flags = VELMORA_LF;
        const Converted lf_file = convert_file(c.json, c.input, options);
        EXPECT_EQ(lf_file.status, expected);
        EXPECT_EQ(lf_file.bytes, memory + "\n");
        EXPECT_EQ(lf_file.bytes.find('\r'), std::string::npos);
        if (c.input.find("13;") != std::string::npos || c.input.find("\\r") != std::string::npos) {
            EXPECT_NE(memory.find(c.json ? "&#13;" : "\\r"), std::string::npos);
        }
    }
}

// An indented result that fills the file's output window to one byte
// short of it, exactly, and one past it, in each line-end mode.
TEST(FileLineEnds, IndentedOutputAcrossTheWindow) {
    constexpr size_t kWindow = velmora::kCancelInterval;
    // {\n "a": "x...x"\n} is 12 bytes besides the k bytes of text.
    for (const size_t total : {kWindow - 1, kWindow, kWindow + 1}) {
        SCOPED_TRACE(total);
        const std::string xml = "<a>" + std::string(total - 12, 'x') + "</a>";
        const std::string memory = xml_to_json(xml, 1);
        ASSERT_EQ(memory.size(), total);
        velmora_options options{};
        options.size = sizeof options;
        options.indent = 1;
        EXPECT_EQ(convert_file(false, xml, options).bytes, crlf(memory + "\n"));
        options.flags = VELMORA_LF;
        EXPECT_EQ(convert_file(false, xml, options).bytes, memory + "\n");
    }
}

}  // namespace
