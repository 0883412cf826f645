// The permissive reader, case by case: each text is parsed as a root and
// the tree is written back in a compact notation (strings in single quotes,
// bytes outside printable ASCII as \xHH), or "refused".
#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/json_lexer.h"
#include "json/json_parser.h"
#include "support/padded_text.h"

namespace velmora {
namespace {

void describe(const JsonValue& v, std::string& out);

void describe_string(std::string_view s, std::string& out) {
    out += '\'';
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    out += '\'';
}

void describe(const JsonValue& v, std::string& out) {
    switch (v.type()) {
        case JsonType::Number: {
            char buf[64];
            auto r = std::to_chars(buf, buf + sizeof buf, v.number);
            out.append(buf, r.ptr);
            break;
        }
        case JsonType::String: describe_string(v.string(), out); break;
        case JsonType::Boolean: out += v.boolean ? "true" : "false"; break;
        case JsonType::Null: out += "null"; break;
        case JsonType::Invalid: out += "invalid"; break;
        case JsonType::Array: {
            out += '[';
            bool first = true;
            for (const JsonValue& item : v.array()) {
                if (!first) out += ',';
                first = false;
                describe(item, out);
            }
            out += ']';
            break;
        }
        case JsonType::Object: {
            out += '{';
            bool first = true;
            for (const JsonMember& m : v.object()) {
                if (!first) out += ',';
                first = false;
                describe_string(m.key_view(), out);
                out += ':';
                describe(m.value, out);
            }
            out += '}';
            break;
        }
    }
}

std::string parse(const std::string& text) {
    TextBuffer buffer = velmora_test::padded_text(text);
    JsonArena arena;
    JsonValue root;
    size_t i = 0;
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
    const bool object = i < text.size() && text[i] == '{';
    const bool ok = object ? parse_object(buffer.data(), text.size(), arena, root)
                           : parse_array(buffer.data(), text.size(), arena, root);
    if (!ok) return "refused";
    std::string out;
    describe(root, out);
    return out;
}

struct Case {
    const char* text;
    const char* expected;
};

class JsonParserCases : public ::testing::TestWithParam<Case> {};

TEST_P(JsonParserCases, ParsesAsExpected) {
    EXPECT_EQ(parse(GetParam().text), GetParam().expected) << "text: " << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Grammar, JsonParserCases, ::testing::Values(
    // standard shapes
    Case{"{}", "{}"}, Case{"[]", "[]"}, Case{" [ ] ", "[]"},
    Case{"{\"a\":[1,{\"b\":null}],\"c\":true,\"d\":false}", "{'a':[1,{'b':null}],'c':true,'d':false}"},
    // trailing commas and empty slots
    Case{"[1,2,]", "[1,2]"}, Case{"{'a':1,}", "{'a':1}"}, Case{"[1,,2]", "[1,null,2]"},
    Case{"[,1]", "[null,1]"}, Case{"[,]", "[null]"}, Case{"[1,,]", "[1,null]"},
    Case{"{'a':,'b':2}", "{'a':null,'b':2}"}, Case{"{'a':}", "{}"}, Case{"{'a':1,'b':}", "{'a':1}"},
    Case{"{,}", "refused"}, Case{"{'a':1,,}", "refused"}, Case{"{a:1}", "refused"},
    Case{"{'a' 1}", "refused"},
    // keys: sorted byte-wise, the last of a repeated key wins
    Case{"{'b':1,'a':2,'ab':3,'':4}", "{'':4,'a':2,'ab':3,'b':1}"},
    Case{"{'\xC3\xA9':1,'z':2}", "{'z':2,'\\xC3\\xA9':1}"},
    Case{"{'a':1,'a':2}", "{'a':2}"}, Case{"{'a':1,'b':2,'a':[3]}", "{'a':[3],'b':2}"},
    // numbers
    Case{"[+1, 007, .5, 5., 1E+2]", "[1,7,0.5,5,100]"}, Case{"[-0]", "[-0]"},
    Case{"[1.5e-3,-2.25E2]", "[0.0015,-225]"},
    Case{"[1e]", "refused"}, Case{"[1e+]", "refused"}, Case{"[-]", "refused"}, Case{"[.]", "refused"},
    Case{"[0x10]", "refused"}, Case{"[Infinity]", "refused"}, Case{"[NaN]", "refused"},
    Case{"[1 2]", "refused"}, Case{"[1e400]", "refused"}, Case{"[-1e400]", "refused"},
    Case{"[1e-400,-1e-400]", "[0,-0]"}, Case{"[4e-320]", "[4e-320]"},
    Case{"[123456789012345678901234567890]", "[1.2345678901234568e+29]"},
    // keywords
    Case{"[true,false,null]", "[true,false,null]"}, Case{"[tru]", "refused"}, Case{"[True]", "refused"},
    Case{"[truex]", "refused"}, Case{"{'a':truex}", "refused"},
    // comments
    Case{"[//c\n1//d\n,//e\n2]", "[1,2]"}, Case{"[tr//note\nue]", "[true]"}, Case{"[n//x\r\nul//y\nl]", "[null]"},
    Case{"[/*c*/1]", "refused"}, Case{"[1,/]", "refused"},
    // a failed inner array is retried as an object where it stopped
    Case{"[[1 {'a':2}]", "[{'a':2}]"}, Case{"[[1 2]]", "refused"},
    // strings and escapes
    Case{"['it''s']", "refused"}, Case{"['a\"b']", "['a\"b']"}, Case{"[\"a'b\"]", "['a'b']"},
    Case{"[\"a\\'b\"]", "['a\\'b']"}, Case{"['a\\\"b']", "['a\\\"b']"}, Case{"['a\\'b']", "['a'b']"},
    Case{"['\\\\\\/\\b\\f\\n\\r\\t']", "['\\/\\x08\\x0C\\x0A\\x0D\\x09']"}, Case{"['\\q']", "['\\q']"},
    Case{"['line\nbreak\x01']", "['line\\x0Abreak\\x01']"},
    Case{"['\\u0041\\u00e9\\u20AC']", "['A\\xC3\\xA9\\xE2\\x82\\xAC']"},
    Case{"['\\ud83d\\ude00']", "['\\xF0\\x9F\\x98\\x80']"},
    Case{"['\\ud83dx','\\ude00','\\ud83d\\u0041']", "['\\xEF\\xBF\\xBDx','\\xEF\\xBF\\xBD','\\xEF\\xBF\\xBDA']"},
    Case{"['\\u0000']", "['\\x00']"}, Case{"['\\uzzzz']", "['']"}, Case{"['\\u 12x']", "['\\x12']"},
    Case{"['\\u-001']", "['\\xFF']"}, Case{"['\\u0x4z']", "['\\x04']"}, Case{"['\\u0xzz']", "['']"},
    Case{"['\\u0zzz']", "['\\x00']"},
    Case{"['\\u12'x']", "['\\x12']"},  // the escape eats the quote and the x
    Case{"['open", "refused"}, Case{"[{'a':['open]}", "refused"}, Case{"['\\u12", "refused"},
    Case{"[\x80]", "refused"}, Case{"['\x80\xFF']", "['\\x80\\xFF']"},
    // what follows the root is not read
    Case{"[1]xyz", "[1]"}, Case{"{}{", "{}"},
    // unclosed roots
    Case{"[1,2", "refused"}, Case{"{'a':1", "refused"}, Case{"[", "refused"}));

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Big objects are sorted another way than small ones; both must give the
// byte order, with the last of a repeated key kept.
TEST(JsonParserObjects, ManyMembersInAnyOrder) {
    std::string text = "{";
    std::map<std::string, int> expected;
    for (int i = 0; i < 3000; ++i) {
        // Keys share long prefixes, some are prefixes of others, some repeat.
        const int k = (i * 7919) % 1000;
        const std::string key = "prefix-" + std::string(k % 3, 'x') + std::to_string(k);
        text += (i ? "," : "") + std::string("'") + key + "':" + std::to_string(i);
        expected[key] = i;
    }
    text += "}";
    std::string want = "{";
    for (const auto& [key, value] : expected) {
        if (want.size() > 1) want += ',';
        want += "'" + key + "':" + std::to_string(value);
    }
    want += "}";
    EXPECT_EQ(parse(text), want);
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Numbers take shortcuts (few digits; up to 19 digits through a product
// with a truncated power of ten); they must give the correctly rounded
// double that the general conversion gives, bit for bit.
TEST(JsonParserNumbers, ShortcutsMatchGeneralConversion) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 400000; ++i) {
        const int total = static_cast<int>(random() % 22);
        const int int_digits = static_cast<int>(random() % (total + 1));
        const int frac_digits = total - int_digits;
        std::string text = random() % 2 ? "-" : "";
        for (int d = 0; d < int_digits; ++d) text += static_cast<char>('0' + random() % 10);
        if (frac_digits || int_digits == 0) {
            text += '.';
            for (int d = 0; d < std::max(frac_digits, 1); ++d) text += static_cast<char>('0' + random() % 10);
        }
        const int range = i % 2 ? 61 : 661;
        if (random() % 3 == 0) text += "e" + std::to_string(static_cast<int>(random() % range) - range / 2);
        double expected = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
        if (r.ec != std::errc()) continue;  // beyond the range of a double
        // With the text's end known, digits are read eight at a time where
        // eight remain; without it, one at a time.  Both must agree with the
        // general conversion, also when more of the document follows.
        std::string followed = text + ",1]";
        struct Way {
            std::string* bytes;
            bool end_known;
        } ways[] = {{&text, true}, {&followed, true}, {&text, false}};
        for (const Way& way : ways) {
            json_lexer::Cursor cursor{&(*way.bytes)[0], way.end_known ? way.bytes->data() + way.bytes->size() : nullptr};
            double ours = 0;
            ASSERT_TRUE(json_lexer::parse_number(cursor, ours)) << *way.bytes;
            ASSERT_EQ(std::memcmp(&ours, &expected, sizeof ours), 0) << *way.bytes << " end known: " << way.end_known;
            ASSERT_EQ(cursor.p, way.bytes->data() + text.size()) << *way.bytes;
        }
    }
}

// The borders of the 19-digit shortcut, which takes the digits as summed
// while they were read: 19 and 20 digits in all, leading zeros that make
// a long text of few significant digits, and results at the ends of the
// normal range and among the subnormals, where it must give way.
TEST(JsonParserNumbers, DigitCountAndRangeBorders) {
    const char* const texts[] = {
        "123456789012345", "1234567890123456", "12345678901234567", "1234567890123456789",
        "12345678901234567890", "9999999999999999999", "18446744073709551615", "18446744073709551616",
        "-65.613616999999977", "0.1234567890123456789", "0.00000000000000000012345", "000000000000000000001.5",
        "0.0000000000000000001", "1.7976931348623157e308", "1.7976931348623158e308", "2.2250738585072014e-308",
        "2.2250738585072011e-308", "4.9406564584124654e-324", "2.4703282292062328e-324", "1234567890123456789e-342",
        "1234567890123456789e-343", "1234567890123456789e289", "1234567890123456789e290", "9007199254740993", "9007199254740992.5",
        "1.00000000000000011102230246251565", "0.1e-323", "123456789012345678e-3", "-0.000000000000000000"};
    for (const char* text : texts) {
        std::string bytes = std::string(text) + "]";
        errno = 0;
        char* stop = nullptr;
        const double expected = std::strtod(text, &stop);
        ASSERT_EQ(*stop, '\0') << text;
        json_lexer::Cursor cursor{&bytes[0], bytes.data() + bytes.size()};
        double ours = 0;
        ASSERT_TRUE(json_lexer::parse_number(cursor, ours)) << text;
        EXPECT_EQ(std::memcmp(&ours, &expected, sizeof ours), 0) << text << ": " << ours << " vs " << expected;
        EXPECT_EQ(cursor.p, bytes.data() + bytes.size() - 1) << text;
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Whitespace runs of every length, of all six whitespace bytes, ending at
// every offset, and bytes next to them in value that are not whitespace.
TEST(JsonParserSpace, RunsOfEveryLength) {
    const std::string space = " \t\n\v\f\r";
    for (size_t n = 0; n < 70; ++n) {
        std::string run;
        for (size_t i = 0; i < n; ++i) run += space[(i * 5 + n) % space.size()];
        EXPECT_EQ(parse("[" + run + "1" + run + "," + run + "true" + run + "]" + run), "[1,true]") << n;
        for (char other : {'\x08', '\x0E', '\x1F', '\xA0'}) {
            std::string broken = run;
            broken.insert(broken.size() / 2, 1, other);
            EXPECT_EQ(parse("[1" + broken + "]"), "refused") << n << " with byte " << int(other);
        }
    }
}

// The inline skip steps over a lone blank before a token itself; the slow
// path, its plain twin, must stop at the same byte, give the same byte
// and throw at the end of the text alike, whatever follows the blank.
TEST(JsonParserSpace, InlineSkipMatchesTheSlowPath) {
    const std::vector<std::string> texts = {
        "x", " x", "  x", " \tx", " \nx", " \r\n  x", " /x", " //c\nx", " //c", " /", " ", "", "\t x",
        " \"k\"", " {", " 1", "/ x", "//\n x", " \xC3\xA9", "\x01", " \x01", "\x1F x", " \x1F", "\x7F",
        " \xA0", "  \x08",
    };
    for (const std::string& text : texts) {
        std::string fast_text = text, slow_text = text;
        json_lexer::Cursor fast{&fast_text[0], fast_text.data() + fast_text.size()};
        json_lexer::Cursor slow{&slow_text[0], slow_text.data() + slow_text.size()};
        char fast_byte = 1, slow_byte = 1;
        bool fast_ended = false, slow_ended = false;
        try {
            fast_byte = json_lexer::skip_space_and_comments(fast);
        } catch (const json_lexer::TextEnded&) {
            fast_ended = true;
        }
        try {
            slow_byte = json_lexer::skip_space_and_comments_slow(slow);
        } catch (const json_lexer::TextEnded&) {
            slow_ended = true;
        }
        const std::string label = "text \"" + text + "\"";
        EXPECT_EQ(fast_ended, slow_ended) << label;
        if (fast_ended || slow_ended) continue;
        EXPECT_EQ(fast_byte, slow_byte) << label;
        EXPECT_EQ(fast.p - fast_text.data(), slow.p - slow_text.data()) << label;
        EXPECT_EQ(fast.furthest ? fast.furthest - fast_text.data() : -1,
                  slow.furthest ? slow.furthest - slow_text.data() : -1)
            << label;
    }
}

// After a newline the inline skip compares sixteen bytes at a time with
// blanks, while sixteen remain before the end.  Runs crossing one and two
// blocks, each with a token, a tab, a comment, a control or the end after
// it, in heap blocks of the text's exact size plus its NUL (so that a load
// past the end is a fault under the address sanitizer), must come out as
// the slow path's.
TEST(JsonParserSpace, NewlineRunMatchesTheSlowPath) {
    const std::vector<std::string> tails = {"x", "\"k\"", "}", "\tx", " ", "/x", "//c\n  x", "\x01", "", "\n x"};
    for (size_t blanks : {0, 1, 14, 15, 16, 17, 30, 31, 32, 33, 48}) {
        for (const std::string& tail : tails) {
            const std::string text = "\n" + std::string(blanks, ' ') + tail;
            struct Run {
                std::unique_ptr<char[]> bytes;
                json_lexer::Cursor cursor;
                char byte = 1;
                bool ended = false;
            } fast, slow;
            for (Run* run : {&fast, &slow}) {
                run->bytes.reset(new char[text.size() + 1]);
                std::memcpy(run->bytes.get(), text.c_str(), text.size() + 1);
                run->cursor = json_lexer::Cursor{run->bytes.get(), run->bytes.get() + text.size()};
                try {
                    run->byte = run == &fast ? json_lexer::skip_space_and_comments(run->cursor)
                                             : json_lexer::skip_space_and_comments_slow(run->cursor);
                } catch (const json_lexer::TextEnded&) {
                    run->ended = true;
                }
            }
            const std::string label = std::to_string(blanks) + " blanks, then \"" + tail + "\"";
            EXPECT_EQ(fast.ended, slow.ended) << label;
            if (fast.ended || slow.ended) continue;
            EXPECT_EQ(fast.byte, slow.byte) << label;
            EXPECT_EQ(fast.cursor.p - fast.bytes.get(), slow.cursor.p - slow.bytes.get()) << label;
            EXPECT_EQ(fast.cursor.furthest ? fast.cursor.furthest - fast.bytes.get() : -1,
                      slow.cursor.furthest ? slow.cursor.furthest - slow.bytes.get() : -1)
                << label;
        }
    }
}

}  // namespace
}  // namespace velmora
