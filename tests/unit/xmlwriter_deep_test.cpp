/*
 * Checks that rendering and size bounding cope with nesting so deep that one call frame per level
 * could exhaust a small stack. Loops build the trees on the caller's stack; just the calls under
 * test run inside run_on_small_stack, handing results out through captured variables. The first
 * test compares whole documents in two dialects, while the second asks for the bound alone, as the
 * text would take about a terabyte.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json_value.h"
#include "support/test_support.h"
#include "support/render_strings.h"
#include "xmlwriter/document_header.h"
#include "xmlwriter/size_bound.h"
#include "support/json_tree.h"

namespace velmora {
namespace {

using velmora_test::run_on_small_stack;

// [[[ ... [1] ... ]]] with `depth` arrays, built from the inside out.
JsonValue nested_arrays(JsonArena& arena, size_t depth) {
    JsonValue v = JsonValue::make_number(1);
    for (size_t i = 0; i < depth; ++i) v = JsonValue::make_array(make_array(arena, &v, 1));
    return v;
}

// {"k":{"k": ... {"k":true} ... }} with `depth` objects.
JsonValue nested_objects(JsonArena& arena, size_t depth) {
    // One copy of the key serves every level, since each member holds the same pointer.
    const char* const kKey = copy_string(arena, "k", 1);
    JsonValue v = JsonValue::make_boolean(true);
    for (size_t i = 0; i < depth; ++i) {
        JsonMember m{kKey, 1, v};
        v = JsonValue::make_object(make_object(arena, &m, 1));
    }
    return v;
}

TEST(XmlWriterDeep, TenThousandLevelsOnSmallStack) {
    constexpr size_t kDepth = 10000;
    JsonArena arena;
    const JsonValue arrays = nested_arrays(arena, kDepth);
    const JsonValue objects = nested_objects(arena, kDepth);
    std::string jsonx, named;
    run_on_small_stack([&] {
        jsonx = render_array_document(arrays.array(), XmlFormat::Jsonx, "", "");
        named = render_object_document(objects.object(), XmlFormat::NamedElement, "", "");
    });

    std::string expected(kXmlHeader);
    expected += "<json:array" + std::string(kJsonxRootAttributes) + ">\n";
    for (size_t d = 1; d < kDepth; ++d) expected += std::string(d, '\t') + "<json:array>\n";
    expected += std::string(kDepth, '\t') + "<json:number>1</json:number>\n";
    // Testing before the decrement lets the unsigned d reach 0 and stop there; that last pass
    // writes the root's closing line, without tabs.
    for (size_t d = kDepth; d-- > 0;) expected += std::string(d, '\t') + "</json:array>\n";
    // Each text runs to about 100 million bytes, so a failure prints the sizes and not the
    // strings.
    EXPECT_TRUE(jsonx == expected) << "sizes " << jsonx.size() << " and " << expected.size();

    expected = std::string(kXmlHeader) + "<JsonItem type=\"json:object\">\n";
    for (size_t d = 1; d < kDepth; ++d) {
        expected += std::string(d, '\t') + "<k type=\"json:object\" name=\"k\">\n";
    }
    expected += std::string(kDepth, '\t') + "<k type=\"json:boolean\" name=\"k\">true</k>\n";
    for (size_t d = kDepth - 1; d > 0; --d) expected += std::string(d, '\t') + "</k>\n";
    expected += "</JsonItem>\n";
    EXPECT_TRUE(named == expected) << "sizes " << named.size() << " and " << expected.size();
}

TEST(XmlWriterDeep, LowerBoundRefusesMillionLevels) {
    constexpr size_t kDepth = 1000000;
    JsonArena arena;
    const JsonValue root = nested_arrays(arena, kDepth);
    uint64_t bound = 0;
    run_on_small_stack([&] { bound = rendered_size_lower_bound(root); });
    // The tabs alone: two lines per level d, d tabs each, about 10^12.
    EXPECT_GT(bound, uint64_t{100000000000});
    // The sum of the tabs is 2 * (0 + 1 + ... + (n - 1)) = n * (n - 1); for n = 3 that is 6.
    EXPECT_GE(bound, uint64_t{kDepth} * (kDepth - 1));
}

}  // namespace
}  // namespace velmora
