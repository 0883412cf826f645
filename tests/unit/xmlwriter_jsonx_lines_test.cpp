// JSONx lines inside containers take a path of their own; a value written
// alone takes the general one.  Both must give the same bytes, at every
// depth (the fixed-size copies of tabs end at 16), for every kind of value,
// with names that need escaping, and for lines too long for the short path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "text/text_buffer.h"
#include "xmlwriter/escape_tables.h"
#include "xmlwriter/jsonx_lines.h"
#include "text/memory_sink.h"
#include "support/guarded_page.h"
#include "support/render_strings.h"
#include "xmlwriter/render_document.h"
#include "support/json_tree.h"

namespace velmora {
namespace {

using namespace std::string_literals;

std::string tabs(uint32_t depth) { return std::string(depth, '\t'); }

// Names and strings are copied sixteen bytes at a time when none of their
// bytes needs its entry.  Against the tables, its plain twin: every byte
// alone, then texts of 0 to 40 bytes with one such byte before, at and
// after the 16-byte steps, or none, placed mid-page, ending at a page's
// end with the next page readable, and with only the fifteen bytes a load
// may take in past them before an unreadable page (filled with bytes that
// need their entry, which must not count).  A plain text must be copied
// whole wherever it lies, a text with a byte to escape refused, and
// nothing written past 16 bytes behind the copy.
TEST(XmlWriterJsonxLines, PlainCopyAgainstTheTables) {
    using xmlwriter_detail::copy_if_plain;
    struct Kind {
        const char* label;
        const xmlwriter_detail::EscapeTable& table;
        bool attribute;
        bool crlf;
    };
    const Kind kinds[] = {{"attribute", xmlwriter_detail::kAttributeTable, true, false},
                          {"markup", xmlwriter_detail::kMarkupTable, false, false},
                          {"markup with CR LF", xmlwriter_detail::kMarkupCrlfTable, false, true}};
    const auto kept = [](const xmlwriter_detail::EscapeTable& table, unsigned char c) {
        return table[c].length == 1 && static_cast<unsigned char>(table[c].bytes[0]) == c;
    };
    constexpr size_t kPast = kTextPadding - 1;  // what a load may read past a text
    velmora_test::GuardedPage page;
    ASSERT_TRUE(page.ready());
    auto* pages = static_cast<char*>(std::aligned_alloc(4096, 2 * 4096));
    ASSERT_NE(pages, nullptr);
    char out[40 + 16 + 8];
    for (const Kind& kind : kinds) {
        std::vector<unsigned char> escaped;
        for (unsigned c = 0; c < 256; ++c) {
            const char text = static_cast<char>(c);
            char* const at_end = page.place_at_end(std::string(1, text), kPast);
            char* const end = copy_if_plain(out, at_end, 1, kind.attribute, kind.crlf);
            EXPECT_EQ(end != nullptr, xmlwriter_detail::kCopiesPlainTexts && kept(kind.table, static_cast<unsigned char>(c)))
                << kind.label << " byte " << c;
            if (end) {
                EXPECT_EQ(out[0], text);
            }
            if (!kept(kind.table, static_cast<unsigned char>(c))) escaped.push_back(static_cast<unsigned char>(c));
        }
        ASSERT_FALSE(escaped.empty());
        // What lies past a text: bytes that would be refused, were they its.
        const std::string after(kPast, static_cast<char>(escaped.back()));
        for (size_t n = 0; n <= 40; ++n) {
            std::vector<long> positions = {-1};
            for (long i : {0L, 14L, 15L, 16L, 17L, static_cast<long>(n) - 1})
                if (i >= 0 && static_cast<size_t>(i) < n) positions.push_back(i);
            for (long at : positions) {
                for (unsigned char bad : {escaped.front(), escaped.back()}) {
                    std::string text(n, 'a');
                    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7) % 26);
                    if (at >= 0) text[static_cast<size_t>(at)] = static_cast<char>(bad);
                    for (const char* where : {"mid-page", "at a page's end", "before an unreadable page"}) {
                        const std::string placed = text + after;
                        char* place;
                        if (where[0] == 'm') {
                            place = page.place_at_end(placed + std::string(1000, 'a'), 0);
                        } else if (where[0] == 'a') {
                            place = pages + 4096 - n;
                            std::memcpy(place, placed.data(), placed.size());
                        } else {
                            place = page.place_at_end(placed, 0);
                        }
                        std::memset(out, 0x5A, sizeof out);
                        char* const end = copy_if_plain(out, place, n, kind.attribute, kind.crlf);
                        const std::string label = std::string(kind.label) + ", " + std::to_string(n) + " bytes, " +
                                                  std::to_string(at) + ", " + where;
                        if (at >= 0) {
                            EXPECT_EQ(end, nullptr) << label;
                        } else if (n == 0 || xmlwriter_detail::kCopiesPlainTexts) {
                            EXPECT_EQ(end, out + n) << label;
                        }
                        if (end) {
                            EXPECT_EQ(std::string(out, n), text) << label;
                        }
                        for (size_t i = n + 16; i < sizeof out; ++i) ASSERT_EQ(out[i], 0x5A) << label << " at " << i;
                    }
                }
            }
        }
    }
    std::free(pages);
}

TEST(XmlWriterJsonxLines, InsideContainersAsWrittenAlone) {
    JsonArena arena;
    const auto str = [&](const std::string& s) {
        return JsonValue::make_string(copy_string(arena, s.data(), s.size()), s.size());
    };
    const std::vector<JsonValue> leaves = {
        JsonValue::make_number(53),       JsonValue::make_number(-47.1),  JsonValue::make_number(9.3),
        JsonValue::make_number(-1e300),   JsonValue::make_number(0.001),  JsonValue::make_boolean(true),
        JsonValue::make_boolean(false),   JsonValue::make_null(),         JsonValue(),
        str(""),                          str("a<b&c>d\n\"'"s),           str("\0\x01\xff"s),
        str(std::string(700, '&')),       str(std::string(818, 'x')),     str(std::string(819, 'x')),
        str(std::string(5000, 'y')),
    };
    std::vector<JsonValue> values = leaves;
    values.push_back(JsonValue::make_array({}));
    values.push_back(JsonValue::make_object({}));
    values.push_back(JsonValue::make_array(make_array(arena, leaves.data(), leaves.size())));
    JsonMember inner{copy_string(arena, "in", 2), 2, JsonValue::make_array(make_array(arena, leaves.data(), 3))};
    values.push_back(JsonValue::make_object(make_object(arena, &inner, 1)));
    const std::vector<std::string> names = {"",   "k", "q\"<&>\\/\n\x01", std::string(500, 'n'),
                                            std::string(590, '"'), std::string(5000, 'm')};
    for (uint32_t depth : {0u, 1u, 14u, 15u, 16u, 17u, 40u, 4095u, 4096u}) {
        for (const std::string& name : names) {
            for (size_t l = 0; l < values.size(); ++l) {
                const JsonValue& leaf = values[l];
                JsonMember member{copy_string(arena, name.data(), name.size()), name.size(), leaf};
                const JsonValue container = name.empty()
                                                ? JsonValue::make_array(make_array(arena, &leaf, 1))
                                                : JsonValue::make_object(make_object(arena, &member, 1));
                const char* const element = name.empty() ? "json:array" : "json:object";
                const std::string alone = render_value(XmlFormat::Jsonx, depth + 1, name, leaf, "");
                const std::string inside = render_value(XmlFormat::Jsonx, depth, "", container, "");
                ASSERT_EQ(inside, tabs(depth) + "<" + element + ">\n" + alone + tabs(depth) + "</" + element + ">\n")
                    << "depth " << depth << ", name of " << name.size() << " bytes, value " << l;
            }
        }
    }
}

// Line ends written as CR LF by the writer are the LF text with every line
// feed, those inside strings too, turned into CR LF.
TEST(XmlWriterJsonxLines, CrLfLineEnds) {
    JsonArena arena;
    const std::string text = "two\nlines\n";
    std::vector<JsonValue> items = {JsonValue::make_string(copy_string(arena, text.data(), text.size()), text.size()),
                                    JsonValue::make_number(1.5),
                                    JsonValue::make_null(), JsonValue::make_boolean(true), JsonValue::make_array({}),
                                    JsonValue::make_object({})};
    JsonMember member{copy_string(arena, "k", 1), 1, JsonValue::make_array(make_array(arena, items.data(), items.size()))};
    const JsonValue root = JsonValue::make_object(make_object(arena, &member, 1));
    MemorySink lf, crlf;
    render_document(lf.sink(), root, XmlFormat::Jsonx, "", "", LineEnd::Lf);
    render_document(crlf.sink(), root, XmlFormat::Jsonx, "", "", LineEnd::CrLf);
    std::string expected;
    for (char c : std::string(lf.data(), lf.size())) {
        if (c == '\n') expected += '\r';
        expected += c;
    }
    EXPECT_EQ(std::string(crlf.data(), crlf.size()), expected);
}

}  // namespace
}  // namespace velmora
