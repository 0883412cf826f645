// The library writes XML's JSON straight from the member plans; the plain
// twin in tests/support maps the tree into a RapidJSON document first and
// writes that.  Every byte must agree, on shapes generated to meet the
// rules the document used to settle: repeated names moving to the end,
// "@" children meeting attribute members, element children named
// "#text", values cut at a zero byte, top-level names never merged, wide
// elements past the planner's scan limit, deep nesting.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/xml_to_json.h"
#include "support/capacity_xml_model.h"
#include "support/tree_to_json.h"
#include "text/memory_sink.h"
#include "xmlmapper/direct_json.h"
#include "xmlreader/xml_document.h"

namespace {

using capacity_xml::Random;
using velmora::MemorySink;

// Both paths over one text; the text is copied for each, as both parse in
// place.  Sixteen zero bytes stay behind it, as the library's buffers keep.
struct Both {
    std::string direct;
    std::string twin;
};

std::string padded(const std::string& xml) {
    std::string copy = xml;
    copy.append(16, '\0');
    return copy;
}

Both convert_both(const std::string& xml) {
    Both b;
    {
        std::string copy = padded(xml);
        MemorySink out;
        velmora::xml_to_json(&copy[0], out.sink());
        b.direct.assign(out.data(), out.size());
    }
    {
        std::string copy = padded(xml);
        auto tree = std::make_unique<velmora::XmlDocument>();
        tree->parse(&copy[0]);
        velmora::MappedDocument json;
        velmora::map_document(*tree, json);
        tree.reset();  // the document refers to the text only
        MemorySink out;
        velmora::write_compact(json, out.sink());
        b.twin.assign(out.data(), out.size());
    }
    return b;
}

// Names drawn from a few, so that they repeat; "@x" and "@y" meet the
// attributes of the same names, "#text" meets the texts, "p:a" maps under
// "a".
const char* const kNames[] = {"a", "b", "c", "p:a", "@x", "@y", "#text", "d"};

std::string value_text(Random& random) {
    static const char* const pieces[] = {"v", "&amp;", "&quot;q&quot;", "&apos;", "\\", "&#0;cut", "&#x9;", "&lt;", "\xC3\xA9", " "};
    std::string s;
    const size_t n = random.below(4);
    for (size_t i = 0; i < n; ++i) s += pieces[random.below(sizeof pieces / sizeof *pieces)];
    return s;
}

std::string attributes(Random& random) {
    std::string s;
    if (random.below(3) == 0) s += " x='" + value_text(random) + "'";
    if (random.below(4) == 0) s += " y=\"" + value_text(random) + "\"";
    if (random.below(8) == 0) s += " p:x='" + value_text(random) + "'";
    return s;
}

// An element of random shape, built with an explicit stack.  `wide` makes
// an element of many children now and then, to pass the planner's scan
// limit of sixteen.
std::string element(Random& random, size_t max_depth) {
    struct Open {
        std::string name;
        size_t children_left;
    };
    std::string xml;
    std::vector<Open> open;
    auto start = [&](size_t depth) {
        const std::string name = kNames[random.below(sizeof kNames / sizeof *kNames)];
        xml += "<" + name + attributes(random);
        size_t children = depth >= max_depth ? 0 : random.below(5);
        if (depth < max_depth && random.below(12) == 0) children = 14 + random.below(8);
        if (children == 0 && random.below(2) == 0) {
            xml += "/>";
            return;
        }
        xml += ">";
        open.push_back({name, children});
    };
    start(0);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.children_left == 0) {
            xml += "</" + top.name + ">";
            open.pop_back();
            continue;
        }
        --top.children_left;
        switch (random.below(7)) {
            case 0: xml += value_text(random) + "t"; break;
            case 1: xml += "<![CDATA[" + value_text(random) + "]]>"; break;
            case 2: xml += "<!--c-->"; break;
            default: start(open.size()); break;  // may invalidate `top`
        }
    }
    return xml;
}

TEST(XmlDirectWriter, AgreesWithTheDocumentTwinOnGeneratedShapes) {
    Random random(12);
    for (int round = 0; round < 1500; ++round) {
        std::string xml = random.below(2) ? "<?xml version='1.0'?>" : "";
        // Several top-level nodes, names repeating among them.
        const size_t top = 1 + random.below(3);
        for (size_t i = 0; i < top; ++i) {
            xml += element(random, 1 + random.below(5));
            if (random.below(4) == 0) xml += "<![CDATA[top]]>";
        }
        const Both b = convert_both(xml);
        ASSERT_EQ(b.direct, b.twin) << xml;
    }
}

// Shapes each of which meets one rule head on, around the planner's scan
// limit (16 children compared, 17 and on indexed).
TEST(XmlDirectWriter, AgreesWithTheDocumentTwinOnEachRule) {
    std::vector<std::string> cases = {
        "<r x='1'><@x/><@x/></r>",
        "<r x='1' y='2'><@y>a</@y><b/><@x/><@y/><@x>z</@x></r>",
        "<r><#text>a</#text>b<#text/>c</r>",
        "<r a='1'>t</r>",
        "<r a='1'><#text>e</#text></r>",
        "<r>a&#0;b</r><r x='a&#0;b'/><r><b>&#0;</b><b>x&#0;</b></r>",
        "<r/><r/><r>x</r><![CDATA[c]]><![CDATA[d]]>",
        "<r><a/><b/><c/><a/><d/><b/><a/></r>",
    };
    for (size_t n : {15, 16, 17, 18, 40}) {
        // n children of three names, the first of each repeating last; an
        // "@" name among them meets the attribute past the scan limit too.
        std::string plain = "<r>", meeting = "<r x='0'>";
        for (size_t i = 0; i < n; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i % 3)) + std::to_string(i % 7);
            plain += "<" + name + ">" + std::to_string(i) + "</" + name + ">";
            meeting += i % 5 == 4 ? "<@x>" + std::to_string(i) + "</@x>" : "<" + name + "/>";
        }
        cases.push_back(plain + "</r>");
        cases.push_back(meeting + "</r>");
    }
    for (const std::string& xml : cases) {
        const Both b = convert_both(xml);
        EXPECT_EQ(b.direct, b.twin) << xml;
    }
}

// A file conversion of a text of 2^32 - 1 bytes or more walks the tree
// once without writing before it writes (so that a refusal comes before
// the output is opened); shorter texts are written at once.  Both give
// the same bytes.
TEST(XmlDirectWriter, CheckedReadAroundFourGibibytesWritesTheSame) {
    const std::string xml = "<r x='1'><@x/><a>1</a><a>2</a>t</r><r/>";
    std::string expected;
    for (uint64_t size : {uint64_t{UINT32_MAX} - 1, uint64_t{UINT32_MAX}, uint64_t{UINT32_MAX} + 1}) {
        SCOPED_TRACE(size);
        std::string copy = padded(xml);
        velmora::JsonFromXml json;
        json.read(&copy[0], static_cast<size_t>(size));
        MemorySink out;
        json.write(out.sink());
        const std::string got(out.data(), out.size());
        if (expected.empty()) expected = convert_both(xml).twin;
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
