// JSONx lines inside containers take a path of their own; a value written
// alone takes the general one.  Both must give the same bytes, at every
// depth (the fixed-size copies of tabs end at 16), for every kind of value,
// with names that need escaping, and for lines too long for the short path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json_value.h"
#include "text/memory_sink.h"
#include "support/render_strings.h"
#include "xmlwriter/render_document.h"

namespace velmora {
namespace {

using namespace std::string_literals;

std::string tabs(uint32_t depth) { return std::string(depth, '\t'); }

TEST(XmlWriterJsonxLines, InsideContainersAsWrittenAlone) {
    JsonArena arena;
    const auto str = [&](const std::string& s) {
        return JsonValue::make_string(arena.copy_string(s.data(), s.size()), s.size());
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
    JsonMember inner{"in", 2, JsonValue::make_array(make_array(arena, leaves.data(), 3))};
    values.push_back(JsonValue::make_object(make_object(arena, &inner, 1)));
    const std::vector<std::string> names = {"",   "k", "q\"<&>\\/\n\x01", std::string(500, 'n'),
                                            std::string(590, '"'), std::string(5000, 'm')};
    for (uint32_t depth : {0u, 1u, 14u, 15u, 16u, 17u, 40u, 4095u, 4096u}) {
        for (const std::string& name : names) {
            for (size_t l = 0; l < values.size(); ++l) {
                const JsonValue& leaf = values[l];
                JsonMember member{name.data(), name.size(), leaf};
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
    std::vector<JsonValue> items = {JsonValue::make_string(text.data(), text.size()), JsonValue::make_number(1.5),
                                    JsonValue::make_null(), JsonValue::make_boolean(true), JsonValue::make_array({}),
                                    JsonValue::make_object({})};
    JsonMember member{"k", 1, JsonValue::make_array(make_array(arena, items.data(), items.size()))};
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
