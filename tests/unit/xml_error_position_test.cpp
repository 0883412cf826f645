// Line and column of an XML error are those of the text as the user wrote
// it, although the parser rewrites its copy: decoded references add line
// breaks and the zero bytes written over names' ends hide them.  Expected
// positions come from a plain count on the original text (in memory) or on
// the file translated by a plain loop (files).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/file_io.h"
#include "support/marked_text.h"
#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

struct Position {
    size_t line, column;
};

bool operator==(const Position& a, const Position& b) { return a.line == b.line && a.column == b.column; }

std::ostream& operator<<(std::ostream& out, const Position& p) { return out << p.line << ':' << p.column; }

Position plain_position(const std::string& text, size_t offset) {
    Position p{1, 1};
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 1;
        } else {
            ++p.column;
        }
    }
    return p;
}

// The file rules, one byte at a time: CR LF reads as LF, 0x1A ends the text.
std::string plain_translation(const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size() && raw[i] != 0x1A; ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) out += raw[i];
    return out;
}

struct Case {
    const char* what;
    std::string xml;  // with the '@' mark
    const char* message;
    bool offset_is_mark;  // false: the offset is the parser's write position
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"references to LF on one line", "<a>&#10;&#10;</a><b x@>", "expected =", true},
        {"hex references to LF over lines", "<a>&#xA;</a>\n<b>x&#10;y</b><c @=>", "expected >", true},
        {"decoded text shifted over its line break", "<a>&lt;x\ny&gt;\n</a>\n<b x@/>", "expected =", true},
        {"an attribute value's LF reference", "<a v='&#10;&#10;'\n w@>", "expected =", true},
        {"element name ended over a line break", "<a\n></a><b x@>", "expected =", true},
        {"attribute names ended over line breaks", "<a x\n='1' y\n='2'\n z@>", "expected =", true},
        {"invalid reference after LF references", "<a>&#10;&#10;\n@&#x110000;</a>", "invalid numeric character entity",
         false},
        {"invalid reference after named ones", "<a>x&amp;@&#1114112;</a>", "invalid numeric character entity", false},
        {"invalid reference in an attribute", "<a v='&#10;x'\n b='&quot;@&#99999999;'/>",
         "invalid numeric character entity", false},
        {"nothing rewritten", "<r>\n  <c y=@2/>", "expected ' or \"", true},
    };
    return all;
}

TEST(XmlErrorPosition, InMemoryCountsOnTheCallersText) {
    for (const Case& c : cases()) {
        const Marked m = unmark(c.xml);
        // The same text with CR LF line ends, and with bytes after a NUL
        // that ends it, which the count must not read as lines.
        const std::string texts[] = {m.text, crlf(m.text), m.text + std::string("\0\n\n<", 4)};
        const size_t marks[] = {m.at, unmark(crlf(c.xml)).at, m.at};
        for (size_t k = 0; k < 3; ++k) {
            const std::string& text = texts[k];
            char* json = nullptr;
            size_t size = 0;
            velmora_xml_error e{};
            ASSERT_EQ(velmora_xml_to_json(text.data(), text.size(), &json, &size, &e), VELMORA_ERROR_SYNTAX) << c.what;
            EXPECT_STREQ(e.message, c.message) << c.what;
            if (c.offset_is_mark) {
                EXPECT_EQ(e.offset, marks[k]) << c.what;
            } else {
                EXPECT_LT(e.offset, marks[k]) << c.what << ": the write position stays the offset";
            }
            EXPECT_EQ((Position{e.line, e.column}), plain_position(text, marks[k])) << c.what << " #" << k;
        }
    }
}

TEST(XmlErrorPosition, FilesCountOnTheFileReadAgain) {
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    for (const Case& c : cases()) {
        for (const std::string& marked : {c.xml, crlf(c.xml)}) {
            const Marked m = unmark(marked);
            write_file(in, m.text);
            const std::string text = plain_translation(m.text);
            const size_t at = plain_translation(m.text.substr(0, m.at)).size();
            velmora_xml_error e{};
            ASSERT_EQ(velmora_xml2json_file(in.c_str(), out.c_str(), &e), VELMORA_ERROR_SYNTAX) << c.what;
            EXPECT_STREQ(e.message, c.message) << c.what;
            if (c.offset_is_mark) {
                EXPECT_EQ(e.offset, at) << c.what;
            }
            EXPECT_EQ((Position{e.line, e.column}), plain_position(text, at)) << c.what;
            EXPECT_FALSE(file_exists(out));
        }
    }
}

// The file is read again in pieces of kLocateChunk bytes: a CR LF whose LF
// is the byte before, at, or after a piece's first byte, a lone CR ending a
// piece, and an error byte on either side of the boundary.
TEST(XmlErrorPosition, FilesAcrossTheReadPieces) {
    constexpr size_t n = velmora::kLocateChunk;
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    std::vector<std::string> files;
    for (const char* end : {"\r\n", "\r"}) {
        for (size_t cr : {n - 2, n - 1, n}) {
            // A reference to LF, text up to the CR, then an element whose
            // "x" lacks its "=": the error is 5 bytes into the next line.
            files.push_back("<r>&#10;" + std::string(cr - 8, 't') + end + "<b x@>");
        }
    }
    for (size_t error : {n - 1, n, n + 1}) {
        const std::string head = "<r>\r\n&#10;<b>\r\n\r\n";
        files.push_back(head + std::string(error - head.size() - 4, 't') + "<b x@>");
    }
    for (const std::string& marked : files) {
        const Marked m = unmark(marked);
        write_file(in, m.text);
        const std::string text = plain_translation(m.text);
        const size_t at = plain_translation(m.text.substr(0, m.at)).size();
        velmora_xml_error e{};
        ASSERT_EQ(velmora_xml2json_file(in.c_str(), out.c_str(), &e), VELMORA_ERROR_SYNTAX);
        EXPECT_STREQ(e.message, "expected =");
        EXPECT_EQ(e.offset, at);
        EXPECT_EQ((Position{e.line, e.column}), plain_position(text, at)) << "error byte " << m.at;
    }
}

// The counter itself, fed in every split of texts that hold each rule's
// bytes next to one another, against the plain translation.
TEST(XmlErrorPosition, TranslatedPositionInAnySplit) {
    const std::string raws[] = {
        "a\r\nb\rc\r\r\nd\n\re",
        "\r\n\r\n\n\r",
        "ab\r\ncd\x1A\r\nef",
        "x\r\x1A",
    };
    for (const std::string& raw : raws) {
        const std::string text = plain_translation(raw);
        for (size_t offset = 0; offset <= text.size() + 1; ++offset) {
            for (size_t split = 0; split <= raw.size(); ++split) {
                velmora::TranslatedPosition position(offset);
                position.feed(raw.data(), split);
                position.feed(raw.data() + split, raw.size() - split);
                const bool inside = offset <= text.size();
                ASSERT_EQ(position.finish(), inside) << offset;
                if (!inside) continue;
                EXPECT_EQ((Position{position.line(), position.column()}), plain_position(text, offset))
                    << "offset " << offset << " split " << split;
            }
        }
    }
}

}  // namespace
