/*
 * Pins down the three escaping helpers: JSON string text, XML names and markup text. Each has a
 * table of chosen inputs, where bytes stand next to others, and a loop that feeds all 256
 * single-byte strings and compares with a rule written out independently in the test. The tables
 * show that bytes are handled one by one, without recognising existing escapes or UTF-8 sequences.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/escaping.h"

namespace velmora {
namespace {

using namespace std::string_literals;

// Holds std::string rather than char pointers so that NUL bytes can be part of a case; inputs with
// an embedded NUL need the s suffix, since a bare literal would end at the first NUL.
struct EscapeCase {
    std::string input;
    std::string expected;
};

TEST(EscapingJsonText, Cases) {
    const EscapeCase cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a/b", "a\\/b"},
        {"\"", "\\\""},
        {"\\", "\\\\"},
        {"\\n", "\\\\n"},  // an existing escape is escaped again
        {"\x00"s, "\\u0000"},
        {"a\x00z"s, "a\\u0000z"},
        {"\x0b", "\\u000b"},
        {"\x1f", "\\u001f"},
        {"\x7f", "\x7f"},
        {"\t\n\r\b\f", "\\t\\n\\r\\b\\f"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // UTF-8 bytes pass one by one
        {"'<>&", "'<>&"},
        {"\xff\x80", "\xff\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_json_text(c.input), c.expected) << "input: " << c.input;
    }
}

// Every byte against the rule stated per byte class, so a wrong entry
// anywhere in the table shows up.
TEST(EscapingJsonText, EveryByte) {
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int b = 0; b < 256; ++b) {
        std::string expected;
        switch (b) {
            case 0x08: expected = "\\b"; break;
            case 0x09: expected = "\\t"; break;
            case 0x0A: expected = "\\n"; break;
            case 0x0C: expected = "\\f"; break;
            case 0x0D: expected = "\\r"; break;
            case '"': expected = "\\\""; break;
            case '/': expected = "\\/"; break;
            case '\\': expected = "\\\\"; break;
            // Control bytes without a short form land here, such as 0x0B between line feed and
            // form feed; 0x7F and the bytes from 0x80 up pass unchanged.
            default:
                if (b < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", b);
                    expected = buf;
                } else {
                    expected = std::string(1, static_cast<char>(b));
                }
        }
        EXPECT_EQ(escape_json_text(std::string(1, static_cast<char>(b))), expected) << "byte " << b;
    }
}

TEST(EscapingXmlName, Cases) {
    // A leading digit stays as it is, and a two-byte UTF-8 letter becomes two underscores, since
    // the replacement works on bytes. Different keys can therefore give the same name.
    const EscapeCase cases[] = {
        {"", ""},
        {"_", "_"},
        {"my-key.v2", "my_key_v2"},
        {"a:b c", "a_b_c"},
        {"9lives", "9lives"},
        {"\xc3\xa9", "__"},
        {"\x00\x7f"s, "__"},
        {"AZaz09", "AZaz09"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_xml_name(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(EscapingXmlName, EveryByteKeepsLength) {
    for (int b = 0; b < 256; ++b) {
        // Spelled out as ASCII ranges, so the expectation doesn't depend on the locale as isalnum
        // would.
        const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
        const std::string in(1, static_cast<char>(b));
        EXPECT_EQ(escape_xml_name(in), alnum ? in : "_") << "byte " << b;
    }
}

TEST(EscapingMarkup, Cases) {
    // Quotes stay, as they need no escaping in element text. A carriage return becomes a character
    // reference because XML parsers turn a raw one into a line feed; line feeds and other control
    // bytes pass.
    const EscapeCase cases[] = {
        {"", ""},
        {"x<y", "x&lt;y"},
        {"<>&\"'", "&lt;&gt;&amp;\"'"},
        {"&amp;", "&amp;amp;"},
        {"line\nnext\x01\x00"s, "line\nnext\x01\x00"s},
        {"a\r\nb\r"s, "a&#13;\nb&#13;"s},
        {"\xe2\x82\xac", "\xe2\x82\xac"},
        {"<<", "&lt;&lt;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape_markup(c.input), c.expected) << "input: " << c.input;
    }
}

TEST(EscapingMarkup, EveryByte) {
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        // The last operand is a std::string, which makes the whole chain one, so the literals
        // convert to it.
        const std::string expected = b == '<'    ? "&lt;"
                                     : b == '>'  ? "&gt;"
                                     : b == '&'  ? "&amp;"
                                     : b == '\r' ? "&#13;"
                                                 : in;
        EXPECT_EQ(escape_markup(in), expected) << "byte " << b;
    }
}

}  // namespace
}  // namespace velmora
