// The capacities of the XML writer crossed one below, at and one above:
// the 4096-byte lines that are reserved whole (and the bounds that decide
// it, from the escape growth of names and texts, the fixed tag sizes and
// the longest number text), the sixteen tabs copied at once, the frames
// the walk reserves, the windows in which escaped text is written piece
// by piece, the lower bound of a document's size and the room reserved
// for an in-memory result.  Expected texts come from the model of
// capacity_json_support.h; the sink hands out windows of exactly the size
// asked for, so a write past a reservation is caught by the sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/capacity_json_support.h"
#include "convert/json_to_xml.h"
#include "entry/conversions.h"
#include "support/drivers.h"
#include "text/memory_sink.h"
#include "xmlwriter/render_tree.h"
#include "support/padded_text.h"

namespace capacity_json {
namespace {

using velmora::LineEnd;

constexpr size_t kLineLimit = 4096;  // the longest line reserved whole

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

std::string every_byte() {
    std::string out;
    for (int b = 0; b < 256; ++b) out += static_cast<char>(b);
    return out;
}

// Lines whose size bound, as the writer computes it, is one below, at and
// one above 4096 bytes, by their indentation or by the length of a name
// or a text: lines whose bound fits are asked for whole, the others
// written piece by piece (or whole by the general writer, where its own
// bound still fits).
struct LineCase {
    std::string label;
    XmlFormat format;
    Node tree;     // a container; the line under test is one of its children's
    size_t line;   // index of that line among the tree's lines
    size_t depth;  // of that line
    bool whole;
};

void by_depth(std::vector<LineCase>& cases, const std::string& label, XmlFormat format, const Node& tree, size_t line,
              size_t depth, std::vector<bool> whole) {
    for (size_t i = 0; i < 3; ++i) cases.push_back({label, format, tree, line, depth - 1 + i, whole[i]});
}

template <class Make>
void by_length(std::vector<LineCase>& cases, const std::string& label, XmlFormat format, Make make, size_t line,
               size_t depth, size_t length, std::vector<bool> whole) {
    for (size_t i = 0; i < 3; ++i) {
        const size_t n = length - 1 + i;
        cases.push_back({label + " of " + std::to_string(n), format, make(n), line, depth, whole[i]});
    }
}

std::vector<LineCase> line_cases() {
    using F = XmlFormat;
    const std::string quotes100(100, '"'), quotes500(500, '"');
    const Node longest_number = number("-1.234567890123456e-308");  // 23 bytes, the longest text
    const auto amps = [](size_t n) { return array({string(std::string(n, '&'))}); };
    const auto plain = [](size_t n) { return array({string(std::string(n, 'x'))}); };
    const auto quoted_name = [](size_t n) { return object({{std::string(n, '"'), null()}}); };
    const auto plain_name = [](size_t n) { return object({{std::string(n, 'n'), null()}}); };
    std::vector<LineCase> c;
    // JSONx, raw lines: indentation + 7 per name byte + 5 per string byte
    // (32 for any other value) + 64.
    by_depth(c, "string of 806 '&'", F::Jsonx, amps(806), 1, 2, {true, true, false});
    by_length(c, "string of '&'", F::Jsonx, amps, 1, 2, 806, {true, true, false});
    by_depth(c, "named string", F::Jsonx, object({{quotes100, string(std::string(600, '&'))}}), 1, 332,
             {true, true, false});
    by_length(c, "name of '\"' on a null", F::Jsonx, quoted_name, 1, 3, 571, {true, true, false});
    by_depth(c, "longest number", F::Jsonx, array({longest_number}), 1, 4000, {true, true, false});
    by_depth(c, "false", F::Jsonx, array({boolean(false)}), 1, 4000, {true, true, true});
    by_depth(c, "array start", F::Jsonx, array({array({number(1)})}), 1, 4032, {true, true, false});
    by_depth(c, "named array start", F::Jsonx, object({{quotes500, array()}}), 1, 532, {true, true, false});
    by_depth(c, "array end", F::Jsonx, array({array()}), 2, 4032, {true, true, true});
    // JSONx lines the general writer takes: indentation + 82 + text for
    // leaves, + 18 for end tags.
    by_depth(c, "deep number", F::Jsonx, array({number(1)}), 1, 4013, {true, true, false});
    by_depth(c, "deep false", F::Jsonx, array({boolean(false)}), 1, 4009, {true, true, false});
    by_depth(c, "deep null", F::Jsonx, array({null()}), 1, 4014, {true, true, false});
    by_depth(c, "deep array end", F::Jsonx, array({array()}), 2, 4078, {true, true, false});
    // Indentation, string and name lengths of 4096 themselves: past every
    // bound already.
    by_depth(c, "null", F::Jsonx, array({null()}), 1, 4096, {false, false, false});
    by_length(c, "string", F::Jsonx, plain, 1, 1, 4096, {false, false, false});
    by_length(c, "name", F::Jsonx, plain_name, 1, 1, 4096, {false, false, false});
    // The sister dialects, general writer only: names cost 9 bytes per
    // byte on leaves (8 on start tags, 1 on end tags), value attributes
    // 7, element text 5.
    by_depth(c, "named-element string", F::NamedElement, amps(802), 1, 4, {true, true, false});
    by_length(c, "named-element name", F::NamedElement, quoted_name, 1, 9, 445, {true, true, false});
    by_depth(c, "value-attribute string", F::JElementWithValue,
             object({{std::string(10, '"'), string(std::string(300, '&'))}}), 1, 324, {true, true, false});
    by_depth(c, "value-attribute number", F::JElementWithValue, object({{"k", longest_number}}), 1, 3821,
             {true, true, false});
    by_depth(c, "named-element start", F::NamedElement, object({{quotes500, array()}}), 1, 30, {true, true, false});
    by_depth(c, "named-element end", F::NamedElement, object({{std::string(4000, 'n'), array()}}), 2, 78,
             {true, true, false});
    by_depth(c, "j-element null", F::JElement, array({null()}), 1, 4014, {true, true, false});
    return c;
}

TEST(CapacityJsonWriter, LinesAroundTheRawLineLimit) {
    for (const LineCase& c : line_cases()) {
        const ExactParse parsed(to_json(c.tree));
        ASSERT_TRUE(parsed.ok()) << c.label;
        for (const LineEnd line_end : {LineEnd::Lf, LineEnd::CrLf}) {
            const bool crlf = line_end == LineEnd::CrLf;
            const std::string label = c.label + " at depth " + std::to_string(c.depth) + (crlf ? ", CR LF" : "");
            ExactSink sink;
            velmora::xmlwriter_detail::render_tree(sink.sink, c.format, line_end, c.depth - 1, "", parsed.root(), "");
            std::vector<std::string> lines = element_lines(c.format, c.tree, c.depth - 1, "");
            if (crlf) {
                for (std::string& l : lines) l = with_crlf(l);
            }
            const std::string got = sink.text(), want = join(lines);
            ASSERT_TRUE(got == want) << label << ": " << first_difference(got, want);
            size_t offset = 0;
            for (size_t i = 0; i < c.line; ++i) offset += lines[i].size();
            const size_t length = lines[c.line].size();
            bool whole = false;
            for (const ExactSink::Request& r : sink.requests()) {
                EXPECT_LE(r.needed, kLineLimit) << label << ": a window of " << r.needed << " bytes at " << r.offset;
                whole = whole || (r.offset == offset && r.needed >= length);
            }
            EXPECT_EQ(whole, c.whole) << label << ": line of " << length << " bytes";
        }
    }
}

// Containers nested 36 deep, each holding every kind of value around its
// child: lines at the depths 15, 16 and 17 around the sixteen tabs copied
// at once, and at 31, 32 and 33 around the frames the writer reserves
// (and the reader's frames double past), in every dialect.
TEST(CapacityJsonWriter, IndentationAroundSixteenTabs) {
    constexpr size_t kLevels = 36;
    Node inner = array({number(kLevels)});
    for (size_t level = kLevels; level-- > 0;) {
        const std::string tag = std::to_string(level);
        std::vector<Node> items = {number(static_cast<long long>(level)), string("s" + tag), boolean(level % 2 == 0),
                                   null(), array(), object(), std::move(inner), string("after " + tag)};
        if (level % 2) {
            std::vector<std::pair<std::string, Node>> members;
            const char* keys[] = {"n", "s", "b", "z", "a", "o", "child", "t"};
            for (size_t i = 0; i < items.size(); ++i) members.push_back({keys[i] + tag, std::move(items[i])});
            inner = object(std::move(members));
        } else {
            inner = array(std::move(items));
        }
    }
    const std::string json = to_json(inner);
    const ExactParse parsed(json);
    ASSERT_TRUE(parsed.ok());
    const std::pair<XmlFormat, velmora_xml_format> formats[] = {
        {XmlFormat::Jsonx, VELMORA_FORMAT_JSONX},
        {XmlFormat::JElement, VELMORA_FORMAT_JELEMENT},
        {XmlFormat::JElementWithValue, VELMORA_FORMAT_JELEMENT_VALUE},
        {XmlFormat::NamedElement, VELMORA_FORMAT_NAMED},
    };
    for (const auto& [format, exported] : formats) {
        const std::string want = document(inner, format);
        const std::string in_memory = to_xml(json, exported);
        EXPECT_TRUE(in_memory == want) << "format " << exported << ": " << first_difference(in_memory, want);
        const std::string exact = parsed.render(format);
        EXPECT_TRUE(exact == want) << "format " << exported << ": " << first_difference(exact, want);
    }
}

// Text too long for a line reserved whole is escaped in pieces that
// surely fit the window, seven bytes of room (the longest entry, a quote
// in an attribute) per byte: windows one short of, at and past one and
// two entries, with names and texts made of the bytes that grow most and
// of every byte, in every dialect and with both line ends.
TEST(CapacityJsonWriter, EscapesThroughNarrowWindows) {
    const std::string all = every_byte();
    const Node root = object({
        {std::string(600, '"'), string(std::string(820, '&'))},
        {repeat(all, 3), string(repeat(all, 3))},
        {all, string(all)},
        {"k\"<&>\\/\x01", array({string(std::string(1500, '\n')), string("<>&\"'\x01\x7f"), string(all)})},
        {"", string("empty key")},
    });
    const ExactParse parsed(to_json(root));
    ASSERT_TRUE(parsed.ok());
    for (const XmlFormat format :
         {XmlFormat::Jsonx, XmlFormat::JElement, XmlFormat::JElementWithValue, XmlFormat::NamedElement}) {
        const std::string lf = document(root, format), crlf = with_crlf(lf);
        for (size_t window : {1, 6, 7, 8, 13, 14, 15}) {
            for (const LineEnd line_end : {LineEnd::Lf, LineEnd::CrLf}) {
                ExactSink sink(window);
                velmora::render_document(sink.sink, parsed.root(), format, "", "", line_end);
                const std::string got = sink.text();
                const std::string& want = line_end == LineEnd::CrLf ? crlf : lf;
                EXPECT_TRUE(got == want) << "format " << static_cast<int>(format) << ", window " << window
                                         << (line_end == LineEnd::CrLf ? ", CR LF: " : ": ")
                                         << first_difference(got, want);
            }
        }
    }
}

// Number texts around their thresholds: whole numbers up to 2^53 written
// as integers, eight-digit pieces, sixteen digits before the exponent
// form, four zeros after the point, one- to three-digit exponents, three
// decimals, and the longest texts (23 bytes against the 32 reserved), as
// element text and, in one dialect, as attribute values too.
TEST(CapacityJsonWriter, NumberTexts) {
    const char* texts[] = {
        "9007199254740991", "9007199254740992", "9007199254740993", "9007199254740994", "-9007199254740991",
        "-9007199254740994", "4503599627370495.5", "4503599627370496", "4503599627370497", "99999999", "100000000",
        "100000001", "9999999999999999", "10000000000000000", "10000000000000002", "999999999999999",
        "1000000000000000", "1000000000000001", "0.0001", "0.00009999999999999999", "0.0001000000000000001",
        "0.00001", "1e-9", "1e-10", "1e9", "1e99", "1e100", "1e-99", "1e-100", "0.001", "0.0015",
        "1234567890123.456", "12345678901234.567", "999999999999.9999", "0.00048828125", "0.000488281249999999",
        "0.00048828125000000005", "-1.234567890123456e-308", "-2.225073858507201e-308", "-4.940656458412465e-324",
        "-0.0001234567890123456", "-1.7976931348623157e308",
    };
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> members;
    for (const char* t : texts) {
        items.push_back(number(t));
        members.push_back({"k" + std::to_string(members.size() + 100), number(t)});
    }
    const Node list = array(items), named = object(members);
    const std::string json = to_json(list);
    EXPECT_EQ(to_xml(json), document(list));
    const ExactParse parsed_list(json), parsed_named(to_json(named));
    for (const XmlFormat format :
         {XmlFormat::Jsonx, XmlFormat::JElement, XmlFormat::JElementWithValue, XmlFormat::NamedElement}) {
        EXPECT_EQ(parsed_list.render(format), document(list, format)) << static_cast<int>(format);
        EXPECT_EQ(parsed_named.render(format), document(named, format)) << static_cast<int>(format);
    }
}

// The lower bound of a document's size is exact for the shortest lines
// (unnamed values in the j-element dialect): a limit one below refuses
// the document before anything is written, the bound itself and one above
// let it through.
TEST(CapacityJsonWriter, LowerBoundAtTheLimit) {
    const Node root = array({null(), string(""), string("abc"), number(0), boolean(true), array(),
                             array({object(), array({null(), number(7), string(std::string(300, 'x'))})}),
                             string(std::string(5000, 'y'))});
    const std::string json = to_json(root);
    const size_t bound = document(root, XmlFormat::JElement).size() - kHeader.size();
    for (size_t limit : {bound - 1, bound, bound + 1}) {
        const bool fits = limit >= bound;
        velmora::TextBuffer text = velmora_test::padded_text(json);
        velmora::JsonxDocument doc;
        doc.read(text.data(), json.size());
        EXPECT_EQ(doc.may_fit(limit), fits) << "limit " << limit << ", bound " << bound;

        velmora::TextBuffer again = velmora_test::padded_text(json);
        velmora::MemorySink out;
        EXPECT_EQ(velmora::json_to_xml(again.data(), json.size(), out.sink(), limit), fits) << "limit " << limit;
        EXPECT_EQ(std::string(out.data(), out.size()), fits ? document(root) : "") << "limit " << limit;
    }
}

// The in-memory result gets its room at once (json_result_room: here the
// bytes the call holds besides, which outweigh the expected size of such a
// short text).  Results from 32 bytes short of that room to 16 bytes past
// it, made of one long string of '&' (five bytes out per byte in) and
// plain bytes: each must come out whole, in JSONx and in a sister dialect,
// whose guess differs.
TEST(CapacityJsonWriter, ResultAroundTheReservedRoom) {
    const auto root_of = [](size_t amps, size_t plain) {
        return array({string(std::string(amps, '&') + std::string(plain, 'x')), string("")});
    };
    // The same text, spelled out: the search below reads thousands of them.
    const auto json_of = [](size_t amps, size_t plain) {
        return "[\"" + std::string(amps, '&') + std::string(plain, 'x') + "\",\"\"]";
    };
    ASSERT_EQ(json_of(3, 2), to_json(root_of(3, 2)));
    const auto expected_size = [](const std::string& json, XmlFormat format) {
        velmora::TextBuffer text = velmora_test::padded_text(json);
        velmora::JsonxDocument doc(format);
        doc.read(text.data(), json.size());
        return static_cast<long long>(velmora::json_result_room(doc, json.size(), UINT64_MAX));
    };
    const std::pair<XmlFormat, velmora_xml_format> formats[] = {{XmlFormat::Jsonx, VELMORA_FORMAT_JSONX},
                                                                {XmlFormat::NamedElement, VELMORA_FORMAT_NAMED}};
    for (const auto& [format, exported] : formats) {
        const long long empty_size = static_cast<long long>(document(root_of(0, 0), format).size());
        const auto size_of = [&](size_t amps, size_t plain) {
            return empty_size + 5 * static_cast<long long>(amps) + static_cast<long long>(plain);
        };
        // The fewest '&' for which the result outgrows its room.
        size_t low = 1, high = 1 << 20;
        while (low < high) {
            const size_t mid = (low + high) / 2;
            if (size_of(mid, 0) >= expected_size(json_of(mid, 0), format)) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        std::map<long long, std::pair<size_t, size_t>> by_excess;
        for (size_t amps = low - 10; amps <= low + 6; ++amps) {
            for (size_t plain = 0; plain < 64; plain += 4) {
                const long long excess = size_of(amps, plain) - expected_size(json_of(amps, plain), format);
                if (excess >= -32 && excess <= 16) by_excess.emplace(excess, std::make_pair(amps, plain));
            }
        }
        ASSERT_EQ(by_excess.size(), 49u) << "format " << exported;
        for (const auto& [excess, sizes] : by_excess) {
            const Node root = root_of(sizes.first, sizes.second);
            const std::string got = to_xml(json_of(sizes.first, sizes.second), exported), want = document(root, format);
            ASSERT_EQ(static_cast<long long>(want.size()), size_of(sizes.first, sizes.second));
            EXPECT_TRUE(got == want) << "format " << exported << ", " << excess << " bytes past the room: "
                                     << first_difference(got, want);
        }
    }
}

// The buffer of an in-memory result: room for what was expected (at
// least a 4 KiB block, moved by hand from 4 MiB on) and one spare byte for
// the terminating NUL.  Results one short of the room, filling it and one
// past it.
TEST(CapacityJsonWriter, MemoryResultFillsItsRoom) {
    constexpr size_t kLarge = size_t{4} << 20;
    for (size_t room : {size_t{4095}, size_t{5000}, kLarge - 2, kLarge - 1}) {
        for (size_t n : {room - 1, room, room + 1}) {
            std::string bytes(n, '\0');
            for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>('a' + i % 23);
            velmora::MemorySink out;
            out.expect(room);
            out.sink().append(bytes.data(), n);
            size_t size = 0;
            char* p = out.release(size);
            ASSERT_EQ(size, n) << "room " << room;
            EXPECT_TRUE(std::string(p, size) == bytes) << "room " << room << ", " << n << " bytes";
            EXPECT_EQ(p[size], '\0') << "room " << room << ", " << n << " bytes";
            velmora_free(p);
        }
    }
}

}  // namespace
}  // namespace capacity_json
