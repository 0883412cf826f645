// ConvertXML2Json end to end, and where errors are reported.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

// Runs one file conversion inside `dir` and folds the outcome into a single string, so that a
// table row can expect a failure as plainly as an output. For example, malformed input gives
// "(failed)", and "(failed, output left)" would mean that a failing call had created the output.
std::string convert(const ScratchDir& dir, const std::string& xml) {
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    write_file(in, xml);
    ::unlink(out.c_str());
    // The old output was removed just above, so a file found after a failure can only come from
    // this call, not from an earlier row.
    if (ConvertXML2Json(in.c_str(), out.c_str()) != 1) return file_exists(out) ? "(failed, output left)" : "(failed)";
    return read_file(out);
}

// Each successful row expects CR LF behind the JSON, whatever line ends the input had. Where 0x1A
// or NUL ends the text, the "<" behind it is not parsed; inside an element the same 0x1A leaves
// "<a>" unclosed, so that row fails.
TEST(XmlFile, TextModeTranslations) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string xml;
        std::string expected;
    } cases[] = {
        {"plain", "<a>x</a>", "{\"a\":\"x\"}\r\n"},
        {"CR LF inside text reads as LF", "<a>x\r\ny</a>\r\n", "{\"a\":\"x\\ny\"}\r\n"},
        {"a lone CR stays", "<a>x\ry</a>", "{\"a\":\"x\\ry\"}\r\n"},
        {"byte-order mark", "\xEF\xBB\xBF<a/>", "{\"a\":null}\r\n"},
        {"0x1A ends the text", "<a/>\x1A<b>", "{\"a\":null}\r\n"},
        {"NUL ends the text", std::string("<a/>\0<", 6), "{\"a\":null}\r\n"},
        {"empty file", "", "{}\r\n"},
        {"malformed", "<a><b></a", "(failed)"},
        {"text outside elements", "<a/>x", "(failed)"},
        {"0x1A inside an element", "<a>\x1A</a>", "(failed)"},
    };
    for (const Case& c : cases) EXPECT_EQ(convert(dir, c.xml), c.expected) << c.what;
}

TEST(XmlFile, FailuresLeaveTheOutputAlone) {
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    write_file(in, "<a/>");
    EXPECT_EQ(ConvertXML2Json(dir.file("missing.xml").c_str(), out.c_str()), 0);
    EXPECT_EQ(ConvertXML2Json(in.c_str(), dir.file("no/folder/out.json").c_str()), 0);
    EXPECT_EQ(ConvertXML2Json(nullptr, out.c_str()), 0);
    EXPECT_EQ(ConvertXML2Json(in.c_str(), nullptr), 0);
    // One check serves the calls above: none of them may have created the output, whether the
    // input was missing or a path was null.
    EXPECT_FALSE(file_exists(out));

    write_file(out, "old");
    write_file(in, "<a>");
    EXPECT_EQ(ConvertXML2Json(in.c_str(), out.c_str()), 0);
    EXPECT_EQ(read_file(out), "old") << "malformed XML must not touch an existing output";
    // On Linux /dev/full can be opened but refuses each write for lack of space, so this reaches a
    // failure that comes after opening. Systems without the device skip it.
    if (file_exists("/dev/full")) {
        write_file(in, "<a/>");
        EXPECT_EQ(ConvertXML2Json(in.c_str(), "/dev/full"), 0);
    }
    // Input and output are the same path. The text must be read before the output is opened for
    // writing, or the conversion would destroy its own input.
    const std::string both = dir.file("both.xml");
    write_file(both, "<a>1</a>");
    EXPECT_EQ(ConvertXML2Json(both.c_str(), both.c_str()), 1);
    EXPECT_EQ(read_file(both), "{\"a\":\"1\"}\r\n");
}

TEST(XmlFile, ErrorPositions) {
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    // Line ends are counted after CR LF became LF; columns count bytes.
    write_file(in, "<r>\r\n  <b x='1'/>\r\n  <c y=2/>\r\n</r>");
    velmora_xml_error error{};
    EXPECT_EQ(velmora_xml2json_file(in.c_str(), out.c_str(), &error), VELMORA_ERROR_SYNTAX);
    EXPECT_STREQ(error.message, "expected ' or \"");
    EXPECT_EQ(error.offset, 24u);
    EXPECT_EQ(error.line, 3u);
    EXPECT_EQ(error.column, 8u);
    EXPECT_FALSE(file_exists(out));

    struct Case {
        std::string xml;
        const char* message;
        size_t offset, line, column;
    } cases[] = {
        {"<r>\r\n  <c y=2/>", "expected ' or \"", 12, 2, 8},  // in memory the CR is a byte of line 1
        {"", nullptr, 0, 0, 0},
        {"<a>", "unexpected end of data", 3, 1, 4},
        {"\n\nx", "expected <", 2, 3, 1},
        {"<a>&#1a;</a>", "expected ;", 6, 1, 7},
    };
    for (const Case& c : cases) {
        char* json = nullptr;
        size_t size = 0;
        velmora_xml_error e{};
        const velmora_status status = velmora_xml_to_json(c.xml.data(), c.xml.size(), &json, &size, &e);
        // A null message marks the row that must succeed: empty text gives "{}", here without the
        // CR LF that a file gets. The error fields are not looked at, and the returned buffer is
        // the caller's to release with velmora_free.
        if (!c.message) {
            EXPECT_EQ(status, VELMORA_OK);
            EXPECT_EQ(std::string(json, size), "{}");
            velmora_free(json);
            continue;
        }
        EXPECT_EQ(status, VELMORA_ERROR_SYNTAX) << c.xml;
        EXPECT_EQ(json, nullptr);
        EXPECT_STREQ(e.message, c.message) << c.xml;
        EXPECT_EQ(e.offset, c.offset) << c.xml;
        EXPECT_EQ(e.line, c.line) << c.xml;
        EXPECT_EQ(e.column, c.column) << c.xml;
    }
}

}  // namespace

// A plain 65 KB file once overran the mapper's first memory region: one
// element with 16,384 empty children.  The expected text is written out
// from the shape: one array of 16,384 nulls.
TEST(XmlFile, SixteenThousandEmptyChildren) {
    ScratchDir dir;
    std::string xml = "<r>";
    std::string expected = "{\"r\":{\"a\":[";
    for (int i = 0; i < 16384; ++i) {
        xml += "<a/>";
        expected += i ? ",null" : "null";
    }
    xml += "</r>";
    expected += "]}}";
    // 3 bytes of "<r>", 16,384 times 4 bytes of "<a/>" and 4 bytes of "</r>" make 65,543, which
    // proves that the loop built the intended shape.
    ASSERT_EQ(xml.size(), 65543u);
    EXPECT_EQ(convert(dir, xml), expected + "\r\n");

    char* json = nullptr;
    size_t size = 0;
    ASSERT_EQ(velmora_xml_to_json(xml.data(), xml.size(), &json, &size, nullptr), VELMORA_OK);
    EXPECT_EQ(std::string(json, size), expected);
    velmora_free(json);
}
