/*
 * Pins the exact bytes the XML writer gives for JSON values, in four dialects and at two levels:
 * single values through render_value and whole documents through document(). A Tree builds the
 * input in its arena, and the expected text is either spelled out or put together by separate
 * escaping helpers. Checks that span dialects share sample_documents and kFormats: they render the
 * same trees through tiny sink windows and compare the size bound with the real output. Each Tree
 * must stay alive until the last use of the values made from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "text/text_sink.h"
#include "support/render_strings.h"
#include "xmlwriter/document_header.h"
#include "xmlwriter/render_document.h"
#include "xmlwriter/size_bound.h"
#include "support/escaping.h"
#include "support/json_tree.h"

namespace velmora {
namespace {

using namespace std::string_literals;

// Builds trees in an arena, keys and strings copied in.
class Tree {
public:
    JsonValue num(double d) { return JsonValue::make_number(d); }
    JsonValue boolean(bool b) { return JsonValue::make_boolean(b); }
    JsonValue null() { return JsonValue::make_null(); }
    // The length travels with the pointer, so strings holding NUL bytes arrive whole instead of
    // ending at the first one.
    JsonValue str(const std::string& s) {
        return JsonValue::make_string(copy_string(arena_, s.data(), s.size()), s.size());
    }
    // Taking a vector by value lets tests nest brace lists. For an empty list the call passes size
    // 0 with a data() pointer that may be null.
    JsonValue arr(std::vector<JsonValue> items) {
        return JsonValue::make_array(make_array(arena_, items.data(), items.size()));
    }
    // Members are handed over in the caller's order and are not sorted here, so tests can give
    // keys out of order and see the writer put them right.
    JsonValue obj(std::vector<std::pair<std::string, JsonValue>> members) {
        std::vector<JsonMember> ms;
        for (auto& m : members) {
            ms.push_back({copy_string(arena_, m.first.data(), m.first.size()), m.first.size(), m.second});
        }
        return JsonValue::make_object(make_object(arena_, ms.data(), ms.size()));
    }

private:
    // Holds the copied strings, items and members that the returned values refer to, so a value
    // must not outlive its Tree.
    JsonArena arena_;
};

// A sink whose window is a few bytes: every piece that does not fit must
// go through make_room, as it does towards a file.
struct SmallWindowSink {
    // The sink keeps a pointer to this object and pointers into buffer_, so an instance must stay
    // where it was built: a copy's sink would still flush into the first object.
    explicit SmallWindowSink(size_t window) : window_(window) {
        sink.make_room = &SmallWindowSink::flush;
        sink.owner = this;
        buffer_.resize(window_);
        sink.begin = sink.cursor = buffer_.data();
        sink.limit = sink.begin + buffer_.size();
    }
    // Bytes still in the window reach written only through this last flush, so read the result
    // here and not from the field. A second call adds nothing, because flushing puts the cursor
    // back at the start.
    std::string text() {
        flush(sink, 0);
        return written;
    }

    TextSink sink;
    std::string written;
    size_t calls = 0;

private:
    // The sink passes itself in, and owner leads back to the object, as a plain function pointer
    // cannot carry one. It must leave at least needed bytes free between cursor and limit.
    static void flush(TextSink& s, size_t needed) {
        auto& self = *static_cast<SmallWindowSink*>(s.owner);
        ++self.calls;
        // Save the pending bytes before the buffer is assigned: assign overwrites them and may
        // move the storage that begin and cursor point into.
        self.written.append(s.begin, static_cast<size_t>(s.cursor - s.begin));
        // A piece larger than the window gets a buffer of its own size: with window 7, a request
        // for 20 bytes gives 20, and a later request for 3 gives 7 again.
        self.buffer_.assign(std::max(self.window_, needed), '\0');
        s.begin = s.cursor = self.buffer_.data();
        s.limit = s.begin + self.buffer_.size();
    }
    size_t window_;
    std::string buffer_;
};

// Picks the entry point from the root's type. Whatever is not an object is read as an array, so
// pass only containers.
std::string document(const JsonValue& root, XmlFormat f, std::string_view header = {},
                     std::string_view attributes = {}) {
    return root.type() == JsonType::Object
               ? render_object_document(root.object(), f, header, attributes)
               : render_array_document(root.array(), f, header, attributes);
}

const std::string kHeader(kXmlHeader);
const std::string kRootAttributes(kJsonxRootAttributes);

TEST(XmlWriterNumber, SixteenDigitsGeneralNotation) {
    // Sixteen significant digits, trailing zeros dropped. The exponent form begins at 1e16, while
    // 1e15 still prints its 16 digits; on the small side 0.0001 stays plain and 1e-5 becomes
    // 1e-05, with at least two exponent digits. The double for 0.1 + 0.2 differs from 0.3 only in
    // the 17th digit, so it prints as 0.3. The literal 9007199254740993 has no double of its own
    // and is stored as 9007199254740992 before the writer sees it.
    const std::pair<double, std::string> cases[] = {
        {100.0, "100"},
        {1.0, "1"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.3"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000"},
        {9999999999999998.0, "9999999999999998"},
        {999999999999999.9, "999999999999999.9"},
        {9007199254740993.0, "9007199254740992"},
        {123456789012345678.0, "1.234567890123457e+17"},
        {0.0001, "0.0001"},
        {0.0001234, "0.0001234"},
        {1e-5, "1e-05"},
        {0.00001234, "1.234e-05"},
        {-1e-7, "-1e-07"},
        {0.0, "0"},
        {-0.0, "-0"},
        {-1.5, "-1.5"},
        {12345678.9, "12345678.9"},
        {1e21, "1e+21"},
        {1e100, "1e+100"},
        {-1.23456e202, "-1.23456e+202"},
        {1.7976931348623157e308, "1.797693134862316e+308"},
        {2.2250738585072014e-308, "2.225073858507201e-308"},
        {2.5e-310, "2.500000000000017e-310"},
        {5e-324, "4.940656458412465e-324"},
    };
    Tree t;
    for (const auto& c : cases) {
        EXPECT_EQ(render_value(XmlFormat::Jsonx, 0, "", t.num(c.first), ""),
                  "<json:number>" + c.second + "</json:number>\n")
            << "expected " << c.second;
    }
}

TEST(XmlWriterDocument, WorkedExample) {
    Tree t;
    // Keys go in as b, a, e and must come out as a, b, e. The array's items keep their given
    // order.
    const JsonValue root = t.obj({
        {"b", t.arr({t.boolean(true), t.null(), t.str("x<y")})},
        {"a", t.num(1.5)},
        {"e", t.obj({})},
    });
    const std::string expected = kHeader +
                                 "<json:object" + kRootAttributes + ">\n"
                                 "\t<json:number name=\"a\">1.5</json:number>\n"
                                 "\t<json:array name=\"b\">\n"
                                 "\t\t<json:boolean>true</json:boolean>\n"
                                 "\t\t<json:null />\n"
                                 "\t\t<json:string>x&lt;y</json:string>\n"
                                 "\t</json:array>\n"
                                 "\t<json:object name=\"e\">\n"
                                 "\t</json:object>\n"
                                 "</json:object>\n";
    EXPECT_EQ(render_object_document(root.object(), XmlFormat::Jsonx, "", ""), expected);
}

// The value refers to memory in the Tree that made it, so the cases must be used while that Tree
// lives.
struct LineCase {
    XmlFormat format;
    std::string name;
    JsonValue value;
    std::string expected;
};

// One value at depth 1 in each dialect, named and unnamed.
TEST(XmlWriterRender, DialectLines) {
    using F = XmlFormat;
    Tree t;
    // In the two j dialects, son holds a type letter (0 for null), then a colon and the key if
    // there is one. JElementWithValue repeats the value in an attribute named after the key, empty
    // for null and containers, and drops it when there is no key. NamedElement turns the key into
    // the element name, so my-list becomes my_list while its name attribute keeps the key's
    // spelling. Strings with an embedded NUL need the s suffix on both sides, or the literal would
    // be cut there.
    const LineCase cases[] = {
        {F::Jsonx, "k", t.num(1), "\t<json:number name=\"k\">1</json:number>\n"},
        {F::JElement, "k", t.num(1), "\t<j son=\"n:k\">1</j>\n"},
        {F::JElementWithValue, "k", t.num(1), "\t<j son=\"n:k\" k=\"1\">1</j>\n"},
        {F::NamedElement, "k", t.num(1), "\t<k type=\"json:number\" name=\"k\">1</k>\n"},
        {F::JElement, "", t.num(1), "\t<j son=\"n\">1</j>\n"},
        {F::JElementWithValue, "", t.num(1), "\t<j son=\"n\">1</j>\n"},
        {F::NamedElement, "", t.num(1), "\t<JsonItem type=\"json:number\">1</JsonItem>\n"},
        {F::JElementWithValue, "k", t.boolean(false), "\t<j son=\"b:k\" k=\"false\">false</j>\n"},
        // the attribute holds the raw string JSON-escaped, the text holds it markup-escaped
        {F::JElementWithValue, "s", t.str("a\"<&>/\n"),
         "\t<j son=\"s:s\" s=\"a\\&quot;&lt;&amp;>\\/\\n\">a\"&lt;&amp;&gt;/\n</j>\n"},
        {F::JElementWithValue, "k", t.null(), "\t<j son=\"0:k\" k=\"\" />\n"},
        {F::JElementWithValue, "k", t.arr({}), "\t<j son=\"a:k\" k=\"\">\n\t</j>\n"},
        {F::JElementWithValue, "k", t.obj({{"x", t.num(2)}}),
         "\t<j son=\"o:k\" k=\"\">\n\t\t<j son=\"n:x\" x=\"2\">2</j>\n\t</j>\n"},
        {F::NamedElement, "k", t.null(), "\t<k type=\"json:null\" name=\"k\" />\n"},
        {F::NamedElement, "my-list", t.arr({t.str("v")}),
         "\t<my_list type=\"json:array\" name=\"my-list\">\n"
         "\t\t<JsonItem type=\"json:string\">v</JsonItem>\n"
         "\t</my_list>\n"},
        {F::JElement, "", JsonValue(), "\t<j son=\"0\" />\n"},  // Invalid is null
        {F::Jsonx, "", JsonValue(), "\t<json:null />\n"},
        {F::Jsonx, "", t.str("q\"'\x01\n2"), "\t<json:string>q\"'\x01\n2</json:string>\n"},
        {F::Jsonx, "", t.str("nul\x00!"s), "\t<json:string>nul\x00!</json:string>\n"s},
        {F::Jsonx, "", t.str(""), "\t<json:string></json:string>\n"},
        {F::Jsonx, "tab\tkey", t.boolean(true),
         "\t<json:boolean name=\"tab\\tkey\">true</json:boolean>\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_value(c.format, 1, c.name, c.value, ""), c.expected)
            << "format " << static_cast<int>(c.format) << ", name " << c.name;
    }
}

TEST(XmlWriterRender, ExtraAttributesOnlyOnContainers) {
    Tree t;
    const std::string extra = " x=\"1\"";
    EXPECT_EQ(render_value(XmlFormat::Jsonx, 0, "", t.num(2), extra), "<json:number>2</json:number>\n");
    EXPECT_EQ(render_value(XmlFormat::Jsonx, 0, "", t.null(), extra), "<json:null />\n");
    // Only the outer array takes the extra attributes; if they were passed down, the inner one
    // would show x too. Depth 2 sets the starting indent.
    EXPECT_EQ(render_value(XmlFormat::Jsonx, 2, "k", t.arr({t.arr({})}), extra),
              "\t\t<json:array name=\"k\" x=\"1\">\n"
              "\t\t\t<json:array>\n"
              "\t\t\t</json:array>\n"
              "\t\t</json:array>\n");
}

TEST(XmlWriterDocument, EmptyRoots) {
    Tree t;
    // An empty container still takes an opening and a closing line, unlike null, which closes
    // itself.
    EXPECT_EQ(document(t.obj({}), XmlFormat::Jsonx),
              kHeader + "<json:object" + kRootAttributes + ">\n</json:object>\n");
    EXPECT_EQ(document(t.arr({}), XmlFormat::Jsonx),
              kHeader + "<json:array" + kRootAttributes + ">\n</json:array>\n");
    EXPECT_EQ(document(t.arr({}), XmlFormat::JElement), kHeader + "<j son=\"a\">\n</j>\n");
    EXPECT_EQ(document(t.obj({}), XmlFormat::NamedElement),
              kHeader + "<JsonItem type=\"json:object\">\n</JsonItem>\n");
}

TEST(XmlWriterDocument, MembersInKeyOrderAndEmptyKeyUnnamed) {
    Tree t;
    // Key order is by unsigned byte: empty, then a (0x61), b (0x62) and 0xC3. Compared as signed
    // chars, 0xC3 would be negative and sort before a.
    const JsonValue root = t.obj({{"b", t.num(2)}, {"", t.num(0)}, {"\xc3\xa9", t.num(3)},
                                  {"a/b", t.num(1)}});
    EXPECT_EQ(document(root, XmlFormat::Jsonx, "", " a=\"1\""),
              kHeader +
                  "<json:object a=\"1\">\n"
                  "\t<json:number>0</json:number>\n"
                  "\t<json:number name=\"a\\/b\">1</json:number>\n"
                  "\t<json:number name=\"b\">2</json:number>\n"
                  "\t<json:number name=\"\xc3\xa9\">3</json:number>\n"
                  "</json:object>\n");
}

TEST(XmlWriterDocument, CustomHeaderAndRootAttributesAreVerbatim) {
    Tree t;
    const JsonValue root = t.arr({t.num(1)});
    // no line feed is added after a caller's header; attributes replace the defaults
    EXPECT_EQ(document(root, XmlFormat::Jsonx, "<!--h-->", " v=\"2\""),
              "<!--h--><json:array v=\"2\">\n\t<json:number>1</json:number>\n</json:array>\n");
    EXPECT_EQ(document(root, XmlFormat::JElement, "H\n", ""),
              "H\n<j son=\"a\">\n\t<j son=\"n\">1</j>\n</j>\n");
    // The caller's attributes follow the dialect's own type attribute.
    EXPECT_EQ(document(root, XmlFormat::NamedElement, "", " r=\"\""),
              kHeader +
                  "<JsonItem type=\"json:array\" r=\"\">\n"
                  "\t<JsonItem type=\"json:number\">1</JsonItem>\n"
                  "</JsonItem>\n");
}

// Documents of every shape, rendered in every dialect, for the checks that
// hold across all of them.
std::vector<std::pair<std::string, JsonValue>> sample_documents(Tree& t) {
    // This key has 3000 + 3 + 2000 = 5003 bytes, more than the largest window tested. In an
    // attribute each quote grows to seven bytes, a backslash and &quot;, so the quotes alone take
    // 21000.
    const std::string long_key = std::string(3000, '"') + "k<&" + std::string(2000, '\x01');
    const std::string long_text = std::string(5000, '&') + "mid" + std::string(6000, 'x') + "<";
    // The labels serve only failure messages. The shapes cover empty roots, an empty key, an
    // Invalid value, negative zero, a NUL inside a string and nested empty arrays.
    return {
        {"empty object", t.obj({})},
        {"empty array", t.arr({})},
        {"worked example",
         t.obj({{"b", t.arr({t.boolean(true), t.null(), t.str("x<y")})},
                {"a", t.num(1.5)},
                {"e", t.obj({})}})},
        {"mixed", t.arr({t.obj({{"", t.str("")}, {"k\"q", JsonValue()}, {"n-1", t.num(-0.0)}}),
                         t.arr({t.arr({t.arr({})}), t.num(1e-5)}), t.boolean(false),
                         t.str("a\nb\x00"s)})},
        {"long key", t.obj({{long_key, t.str("v")}, {"short", t.obj({{long_key, t.null()}})}})},
        {"long text", t.arr({t.str(long_text), t.obj({{"t", t.str(long_text)}})})},
    };
}

// The checks across dialects loop over this list, so a format left out of it goes untested there.
constexpr XmlFormat kFormats[] = {XmlFormat::Jsonx, XmlFormat::JElement,
                                  XmlFormat::JElementWithValue, XmlFormat::NamedElement};

// What an attribute value holds: the JSON-escaped text with the three
// bytes that would end or break a quoted value written as references.
std::string attribute_value(const std::string& raw) {
    std::string a;
    // JSON escaping has to come first: a quote becomes \" and then \&quot;. The other way round,
    // the quote would already be a reference and get no backslash. A > passes unchanged, as it
    // cannot end a quoted value.
    for (char c : escape_json_text(raw)) {
        a += c == '"' ? "&quot;" : c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
    }
    return a;
}

// Keys and texts far longer than a line the writer sizes up front.
TEST(XmlWriterDocument, LongKeysAndTexts) {
    Tree t;
    const std::string key = std::string(3000, '"') + "<&/" + std::string(2000, '\x01');
    const std::string text = std::string(5000, '&') + "<>\"" + std::string(6000, 'x');
    const JsonValue root = t.obj({{key, t.str(text)}});
    // One line carries the key in two escaped forms, after s: and as an attribute name, and the
    // text in two more, as attribute value and as element content.
    EXPECT_EQ(document(root, XmlFormat::JElementWithValue),
              kHeader + "<j son=\"o\">\n\t<j son=\"s:" + attribute_value(key) + "\" " +
                  escape_xml_name(key) + "=\"" + attribute_value(text) + "\">" +
                  escape_markup(text) + "</j>\n</j>\n");
    // The escaped name appears in both the opening and the closing tag, so both must deal with its
    // full length.
    EXPECT_EQ(document(root, XmlFormat::NamedElement, "", ""),
              kHeader + "<JsonItem type=\"json:object\">\n\t<" + escape_xml_name(key) +
                  " type=\"json:string\" name=\"" + attribute_value(key) + "\">" +
                  escape_markup(text) + "</" + escape_xml_name(key) + ">\n</JsonItem>\n");
}

TEST(XmlWriterDocument, SinkOfAnyWindowGetsTheSameBytes) {
    Tree t;
    for (const auto& doc : sample_documents(t)) {
        for (XmlFormat f : kFormats) {
            const std::string expected = document(doc.second, f);
            // One byte makes nearly every piece ask for room, 7 makes requests fall in the middle
            // of lines, and 4096 holds the short documents whole but not the long keys and texts.
            for (size_t window : {1u, 7u, 4096u}) {
                // A new sink for each run, since written keeps growing and would mix documents.
                SmallWindowSink sink(window);
                render_document(sink.sink, doc.second, f, "", "");
                EXPECT_EQ(sink.text(), expected)
                    << doc.first << ", format " << static_cast<int>(f) << ", window " << window;
            }
        }
    }
}

TEST(XmlWriterDocument, LowerBoundNeverExceedsTheOutput) {
    Tree t;
    for (const auto& doc : sample_documents(t)) {
        const uint64_t bound = rendered_size_lower_bound(doc.second);
        // Without this check, a bound of 0 would pass the comparison below for every document.
        EXPECT_GT(bound, 0u) << doc.first;
        for (XmlFormat f : kFormats) {
            // the smallest header a caller can give is one byte
            const std::string out = document(doc.second, f, "h", "");
            // The bound is computed without knowing the format, so it must hold for whichever
            // dialect writes the least.
            EXPECT_LE(bound, out.size()) << doc.first << ", format " << static_cast<int>(f);
        }
    }
}

// JElement writes the shortest lines for unnamed values, so for a tree of
// them the bound is the output exactly, header aside: the bound is as
// tight as it claims.
TEST(XmlWriterDocument, LowerBoundIsTightForShortestLines) {
    Tree t;
    // No object here has members, so no line carries a name, and no string needs escaping. The
    // null at depth 1 takes 15 bytes: a tab, 13 for the element and a line feed.
    const JsonValue root =
        t.arr({t.null(), JsonValue(), t.str(""), t.str("abc"), t.num(0), t.boolean(true),
               t.arr({t.arr({}), t.obj({})})});
    const std::string out = document(root, XmlFormat::JElement);
    // The bound leaves the header out, so its size comes off the output first. Equality catches a
    // bound that is too low, which the test above would let through.
    EXPECT_EQ(rendered_size_lower_bound(root), out.size() - kHeader.size());
}

}  // namespace
}  // namespace velmora
