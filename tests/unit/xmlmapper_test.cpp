// XML to compact JSON: the mapping rules, member order, serialisation, and
// documents far deeper than a small thread's stack.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "support/test_support.h"

#include "text/memory_sink.h"
#include "xmlmapper/direct_json.h"
#include "convert/xml_to_json.h"
#include "support/drivers.h"
#include "xmlreader/xml_document.h"
#include "support/padded_text.h"

namespace velmora {
namespace {

std::string convert(const std::string& text) {
    TextBuffer copy = velmora_test::padded_text(text);
    return xml_to_json(copy.data());
}

struct MapCase {
    const char* xml;
    const char* json;
};

void expect_all(const MapCase* begin, const MapCase* end) {
    for (const MapCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->xml);
        EXPECT_EQ(convert(c->xml), c->json);
    }
}

TEST(XmlMapper, ElementShapes) {
    const MapCase cases[] = {
        {"<a/>", "{\"a\":null}"},
        {"<a></a>", "{\"a\":null}"},
        {"<a> \t\r\n </a>", "{\"a\":null}"},
        {"<a>x</a>", "{\"a\":\"x\"}"},
        {"<a> x </a>", "{\"a\":\" x \"}"},
        {"<a>5</a>", "{\"a\":\"5\"}"},
        {"<a>x&#0;y</a>", "{\"a\":\"x\"}"},
        {"<a><![CDATA[x]]></a>", "{\"a\":{\"#text\":\"x\"}}"},
        {"<a><![CDATA[]]></a>", "{\"a\":{\"#text\":\"\"}}"},
        {"<a id='1'>x</a>", "{\"a\":{\"#text\":\"x\",\"@id\":\"1\"}}"},
        {"<a id='1'><![CDATA[x]]></a>", "{\"a\":{\"@id\":\"1\",\"#text\":\"x\"}}"},
        {"<a id='1'/>", "{\"a\":{\"@id\":\"1\"}}"},
        {"<a id='1'> </a>", "{\"a\":{\"@id\":\"1\"}}"},
        {"<a id='1' v='2'><b/></a>", "{\"a\":{\"@id\":\"1\",\"@v\":\"2\",\"b\":null}}"},
        {"<a id='x&#0;y'/>", "{\"a\":{\"@id\":\"x\"}}"},
        {"<p:a q:id='1'/>", "{\"a\":{\"@q:id\":\"1\"}}"},
        {"<a xmlns='u' xmlns:p='v'><p:b/></a>", "{\"a\":{\"@xmlns\":\"u\",\"@xmlns:p\":\"v\",\"b\":null}}"},
        {"<a x='1' x='2'/>", "{\"a\":{\"@x\":\"1\",\"@x\":\"2\"}}"},
        {"<a>x<![CDATA[y]]></a>", "{\"a\":{\"#text\":[\"x\",\"y\"]}}"},
        {"<p>one <b>two</b> three</p>", "{\"p\":{\"b\":\"two\",\"#text\":[\"one \",\" three\"]}}"},
        {"<a><b>x</b></a>", "{\"a\":{\"b\":\"x\"}}"},
        {"<a>x<!-- c -->y</a>", "{\"a\":{\"#text\":[\"x\",\"y\"]}}"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

TEST(XmlMapper, MemberOrderOfRepeatedKeys) {
    const MapCase cases[] = {
        {"<r><a>1</a><b>2</b><a>3</a><b>4</b><a>5</a></r>", "{\"r\":{\"b\":[\"2\",\"4\"],\"a\":[\"1\",\"3\",\"5\"]}}"},
        {"<r><x/><y/><x/></r>", "{\"r\":{\"y\":null,\"x\":[null,null]}}"},
        {"<r k='v'><x>1</x><x>2</x></r>", "{\"r\":{\"@k\":\"v\",\"x\":[\"1\",\"2\"]}}"},
        {"<r><a/><b/><c/><a/></r>", "{\"r\":{\"c\":null,\"b\":null,\"a\":[null,null]}}"},
        // Children count per element: the inner y's do not meet.
        {"<r><x><y/><y/></x><x><y/></x></r>", "{\"r\":{\"x\":[{\"y\":[null,null]},{\"y\":null}]}}"},
        // Keys count children only, but the lookup finds the first member
        // of that name, an attribute member included.
        {"<r x='1'><@x/><@x/></r>", "{\"r\":{\"@x\":null,\"@x\":[\"1\",null]}}"},
        {"<r>t<#text/></r>", "{\"r\":{\"#text\":[\"t\",null]}}"},
        // Prefixes are dropped before keys are compared.
        {"<r><p:a/><q:a>1</q:a></r>", "{\"r\":{\"a\":[null,\"1\"]}}"},
        {"<r><a x='1'/><a>t</a></r>", "{\"r\":{\"a\":[{\"@x\":\"1\"},\"t\"]}}"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// Past a few children the members are found through an index; the keys
// met before it was built must be found through it too, and an "@" key
// met late must still find the attribute member first.
TEST(XmlMapper, ManyChildrenKeepTheRules) {
    std::string children, members;
    for (int i = 0; i < 20; ++i) {
        children += "<c" + std::to_string(i) + "/>";
        if (i) members += ",\"c" + std::to_string(i) + "\":null";
    }
    // The last member, c19, takes the repeated c0's place.
    std::string swapped = "\"c19\":null";
    for (int i = 1; i < 19; ++i) swapped += ",\"c" + std::to_string(i) + "\":null";
    EXPECT_EQ(convert(("<r>" + children + "<c0>t</c0></r>").c_str()),
              "{\"r\":{" + swapped + ",\"c0\":[null,\"t\"]}}");
    // "@x" counts as a child key once, so it is appended; the repeated c0
    // then swaps the last member into its place.
    EXPECT_EQ(convert(("<r x='1'>" + children + "<@x/><c0/></r>").c_str()),
              "{\"r\":{\"@x\":\"1\",\"@x\":null" + members + ",\"c0\":[null,null]}}");
    EXPECT_EQ(convert(("<r x='1'>" + children + "<@x/><@x/></r>").c_str()),
              "{\"r\":{\"@x\":null,\"c0\":null" + members + ",\"@x\":[\"1\",null]}}");
}

TEST(XmlMapper, TopLevelNodes) {
    const MapCase cases[] = {
        {"", "{}"},
        {"<?xml version='1.0'?>\n<!-- c -->\n<!DOCTYPE r>\n", "{}"},
        {"<a/><a/>", "{\"a\":null,\"a\":null}"},
        {"<a>1</a><b/><a>2</a>", "{\"a\":\"1\",\"b\":null,\"a\":\"2\"}"},
        {"<![CDATA[raw]]>", "{\"\":\"raw\"}"},
        {"\xEF\xBB\xBF<a/>", "{\"a\":null}"},
        {"<?xml version='1.0'?><catalog xmlns:b='books'><b:book id='7' lang='en'>Title</b:book><note/>"
         "<b:book id='8'><title>Second</title><title>Third</title></b:book></catalog>",
         "{\"catalog\":{\"@xmlns:b\":\"books\",\"note\":null,\"book\":[{\"#text\":\"Title\",\"@id\":\"7\","
         "\"@lang\":\"en\"},{\"@id\":\"8\",\"title\":[\"Second\",\"Third\"]}]}}"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

TEST(XmlMapper, StringEscapes) {
    const MapCase cases[] = {
        {"<a>\"\\/&#8;&#9;&#10;&#12;&#13;&#1;&#31;&#127;\xC3\xA9\xFF</a>",
         "{\"a\":\"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001F\x7F\xC3\xA9\xFF\"}"},
        {"<a b\"c='&#27;'/>", "{\"a\":{\"@b\\\"c\":\"\\u001B\"}}"},
        {"<a\\b/>", "{\"a\\\\b\":null}"},
    };
    expect_all(std::begin(cases), std::end(cases));
}

// More children than the short sibling scan handles go through the hash
// table; the order rules must not change with it.
TEST(XmlMapper, ManyChildren) {
    std::string xml = "<r>";
    std::string json = "{\"r\":{\"n19\":null";
    for (int i = 0; i < 20; ++i) xml += "<n" + std::to_string(i) + "/>";
    for (int i = 1; i < 19; ++i) json += ",\"n" + std::to_string(i) + "\":null";
    xml += "<n0/></r>";
    json += ",\"n0\":[null,null]}}";
    EXPECT_EQ(convert(xml), json);

    // a, b alternating 50 times each: after an even count, b is last.
    xml = "<r>";
    std::string as, bs;
    for (int i = 0; i < 50; ++i) {
        xml += "<a>" + std::to_string(i) + "</a><b/>";
        as += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
        bs += i ? ",null" : "null";
    }
    xml += "</r>";
    EXPECT_EQ(convert(xml), "{\"r\":{\"a\":[" + as + "],\"b\":[" + bs + "]}}");

    // Nested large elements: the outer element's flags survive the inner
    // element's walk.
    std::string inner = "<x>";
    for (int i = 0; i < 17; ++i) inner += "<y/>";
    inner += "</x>";
    xml = "<r>";
    for (int i = 0; i < 17; ++i) xml += inner;
    xml += "</r>";
    std::string ys = "{\"y\":[null";
    for (int i = 1; i < 17; ++i) ys += ",null";
    ys += "]}";
    json = "{\"r\":{\"x\":[" + ys;
    for (int i = 1; i < 17; ++i) json += "," + ys;
    json += "]}}";
    EXPECT_EQ(convert(xml), json);
}

TEST(XmlMapper, ParseErrorsPassThroughAndWriteNothing) {
    const struct {
        const char* xml;
        size_t offset;
    } cases[] = {{"x<a/>", 0}, {"<a/>x", 4}, {"<a/> x <b/>", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        TextBuffer text = velmora_test::padded_text(c.xml);
        std::string out = "keep";
        TextSink sink;
        sink.begin = sink.cursor = &out[0];
        sink.limit = sink.begin + out.size();
        sink.make_room = [](TextSink&, size_t) { FAIL() << "nothing may be written"; };
        try {
            xml_to_json(text.data(), sink);
            ADD_FAILURE() << "no error raised";
        } catch (const parse_error& e) {
            EXPECT_STREQ(e.what(), "expected <");
            EXPECT_EQ(static_cast<size_t>(e.position() - text.data()), c.offset);
        }
        EXPECT_EQ(sink.cursor, sink.begin);
    }
}

// A sink whose window holds three bytes at a time, collected into `out`.
struct NarrowSink {
    std::string out;
    char window[3];
    TextSink sink;

    NarrowSink() {
        sink.begin = sink.cursor = window;
        sink.limit = window + sizeof window;
        sink.owner = this;
        sink.make_room = [](TextSink& s, size_t) {
            auto* self = static_cast<NarrowSink*>(s.owner);
            self->out.append(s.begin, static_cast<size_t>(s.cursor - s.begin));
            s.cursor = s.begin;
        };
    }
    std::string text() const { return out + std::string(sink.begin, sink.cursor); }
};

TEST(XmlMapper, AppendsToTheSink) {
    NarrowSink narrow;
    narrow.sink.put('>');
    TextBuffer text = velmora_test::padded_text("<a><b>1</b></a>");
    xml_to_json(text.data(), narrow.sink);
    EXPECT_EQ(narrow.text(), ">{\"a\":{\"b\":\"1\"}}");
}

// The parser never makes other kinds below an element; a hand-built tree
// shows what the mapping does with one.
TEST(XmlMapper, UnexpectedNodeKind) {
    auto doc = std::make_unique<XmlDocument>();
    NodePool& pool = doc->pool();
    // Names padded as those in a parsed text are.
    char r[1 + kTextPadding] = "r";
    char b[1 + kTextPadding] = "b";
    XmlNode* root = pool.new_node(NodeKind::Element);
    root->name_ = r;
    root->name_length_ = 1;
    XmlNode* odd = pool.new_node(NodeKind::Document);
    odd->name_ = nullptr;
    XmlNode* child = pool.new_node(NodeKind::Element);
    child->name_ = b;
    child->name_length_ = 1;
    root->add_child(odd);
    root->add_child(child);
    doc->add_child(root);
    XmlNode* top_odd = pool.new_node(NodeKind::Document);
    top_odd->name_ = nullptr;
    doc->add_child(top_odd);

    testing::internal::CaptureStderr();
    MemorySink buffer;
    velmora::write_json(*doc, buffer.sink());
    // A library leaves its host's streams alone.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Below an element such a node adds no member; at the top it keeps an
    // empty name and an empty object.
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), "{\"r\":{\"b\":null},\"\":{}}");
}

struct DeepRun {
    std::string text;
    std::string result;
    std::string error;
};

// Runs the conversion on a thread whose stack is 64 KiB.
void run_on_small_stack(DeepRun& run) {
    velmora_test::run_on_small_stack([&run] {
        try {
            TextBuffer text = velmora_test::padded_text(run.text);
            run.result = xml_to_json(text.data());
        } catch (const parse_error& e) {
            run.error = e.what();
        }
    });
}

TEST(XmlMapperDeep, MillionLevelsOnA64KiBStack) {
    const size_t depth = 1000000;
    DeepRun run;
    run.text.reserve(depth * 7 + 16);
    for (size_t i = 0; i < depth; ++i) run.text += "<a>";
    run.text += "<b k='v'>t</b>";
    for (size_t i = 0; i < depth; ++i) run.text += "</a>";
    run_on_small_stack(run);
    ASSERT_EQ(run.error, "");

    std::string expected = "{";
    expected.reserve(depth * 6 + 64);
    for (size_t i = 0; i < depth; ++i) expected += "\"a\":{";
    expected += "\"b\":{\"#text\":\"t\",\"@k\":\"v\"}";
    for (size_t i = 0; i < depth; ++i) expected += "}";
    expected += "}";
    EXPECT_TRUE(run.result == expected) << "output differs; sizes " << run.result.size() << " and "
                                        << expected.size();
}

TEST(XmlMapperDeep, UnclosedMillionLevelsFailOnA64KiBStack) {
    DeepRun run;
    for (size_t i = 0; i < 1000000; ++i) run.text += "<a>";
    run_on_small_stack(run);
    EXPECT_EQ(run.error, "unexpected end of data");
    EXPECT_EQ(run.result, "");
}

std::vector<std::string> corpus_files(const std::string& dir) {
    std::vector<std::string> files;
    DIR* d = opendir(dir.c_str());
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xml") == 0) files.push_back(dir + "/" + name);
    }
    closedir(d);
    return files;
}

TEST(XmlMapperCorpus, EveryFileConvertsToAJsonObject) {
    std::vector<std::string> files = corpus_files(std::string(VELMORA_CORPUS_DIR) + "/xml");
    if (files.empty()) GTEST_SKIP() << "no XML corpus";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        TextBuffer text = velmora_test::padded_text(content.str());
        std::string json = xml_to_json(text.data());
        rapidjson::Document back;
        back.Parse(json.c_str(), json.size());
        ASSERT_FALSE(back.HasParseError()) << "at offset " << back.GetErrorOffset();
        ASSERT_TRUE(back.IsObject());
        EXPECT_GE(back.MemberCount(), 1u);
    }
}

}  // namespace
}  // namespace velmora
