// The in-place XML parser: the tree it builds, the bytes it rewrites, and
// the exact message and position of every fault.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "xmlreader/xml_document.h"
#include "support/padded_text.h"

namespace velmora {
namespace {

// Reads by length, not up to a terminator, so a zero byte inside a value is seen. It comes out as
// a reverse solidus and a 0, which a plain C string of expected text can hold: x, zero, y reads
// x\0y.
std::string bytes(const char* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == 0) {
            out += "\\0";
        } else {
            out += p[i];
        }
    }
    return out;
}

// A compact picture of a tree: elements as [prefix:]name, attributes in
// parentheses, children in braces; text in single quotes, CDATA in
// brackets, both by their stored lengths (a decoded zero byte shows as \0).
std::string describe(const XmlNode* node) {
    std::string out;
    switch (node->kind()) {
        case NodeKind::Data:
            return "'" + bytes(node->value(), node->value_length()) + "'";
        case NodeKind::Cdata:
            return "[" + bytes(node->value(), node->value_length()) + "]";
        case NodeKind::Element:
            // A '|' divides prefix from name, so that a colon left in the local name can't be
            // mistaken for the divider: <x:y:z/> gives x|y:z.
            if (node->prefix()) out += bytes(node->prefix(), node->prefix_length()) + "|";
            out += bytes(node->name(), node->name_length());
            break;
        default:
            // Any other kind shows as "?", which no expected tree holds, so an unforeseen node
            // fails the comparison instead of vanishing from it.
            out += "?";
    }
    // Attributes keep their list order and their duplicates: x='1' x='2' gives (x=1,x=2). Without
    // attributes there are no parentheses at all.
    if (node->first_attribute()) {
        out += "(";
        for (const XmlAttribute* a = node->first_attribute(); a; a = a->next_attribute()) {
            if (a != node->first_attribute()) out += ",";
            out += bytes(a->name(), a->name_length()) + "=" + bytes(a->value(), a->value_length());
        }
        out += ")";
    }
    // Recurses once per level of the tree. An element without children gets no braces, so <a/> and
    // <a></a> both read "a".
    if (node->first_child()) {
        out += "{";
        for (const XmlNode* c = node->first_child(); c; c = c->next_sibling()) {
            if (c != node->first_child()) out += " ";
            out += describe(c);
        }
        out += "}";
    }
    return out;
}

// Starts below the document node, which is not pictured itself; a document without nodes gives the
// empty string.
std::string describe_children(const XmlNode& doc) {
    std::string out;
    for (const XmlNode* c = doc.first_child(); c; c = c->next_sibling()) {
        if (!out.empty()) out += " ";
        out += describe(c);
    }
    return out;
}

// Keeps the text together with the tree, because names and values point into the buffer. Members
// are destroyed in reverse order, so the document goes before the bytes it refers to.
struct Parsed {
    TextBuffer buffer;
    std::unique_ptr<XmlDocument> doc = std::make_unique<XmlDocument>();
};

// The buffer reaches its final place before the parser takes its address; returning the pointer
// afterwards moves neither buffer nor tree. A parse_error passes through and frees both, so tests
// that look at a fault's position hold their own buffer.
std::unique_ptr<Parsed> parse(const std::string& text) {
    auto p = std::make_unique<Parsed>();
    p->buffer = velmora_test::padded_text(text);
    p->doc->parse(p->buffer.data());
    return p;
}

// The input is a C string and ends at its first zero byte; a zero in the tree has to come from a
// reference such as &#0;.
struct TreeCase {
    const char* input;
    const char* tree;
};

// Text of white space alone leaves no node, but " x " keeps its spaces. A skipped comment still
// splits text: x<!-- c -->y gives two nodes, not one joined value.
TEST(XmlParser, BuildsTheTree) {
    const TreeCase cases[] = {
        // Empty documents.
        {"", ""},
        {" \t\r\n ", ""},
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF<a/>", "a"},
        // Skipped constructs leave no node.
        {"<?xml version='1.0'?><a/>", "a"},
        {"<?XmL version='1.0'?>\n<a/>", "a"},
        {"<?xml?><?pi x ? y?><?" "?><a/>", "a"},
        {"<!-- a -- b - --><a/>", "a"},
        {"<!-->--><a/>", "a"},
        {"<!DOCTYPE r [<!ENTITY x '>'> [ ] ]><r/>", "r"},
        {"<!DOCTYPE\tr><r/>", "r"},
        {"<!doctype r><r/>", "r"},
        {"<!-x><!foo bar><![cdata[x><r/>", "r"},
        {"<a><?pi?><!-- c --><!x></a>", "a"},
        // Elements and text.
        {"<a/><b></b>", "a b"},
        {"<a> \t\r\n </a>", "a"},
        {"<a> x </a>", "a{' x '}"},
        {"<a>x<b/>y</a>", "a{'x' b 'y'}"},
        {"<a>\n  <b/>\n</a>", "a{b}"},
        {"<a>x<!-- c -->y</a>", "a{'x' 'y'}"},
        {"<a><b><c>t</c></b>u</a>", "a{b{c{'t'}} 'u'}"},
        {"<a>\xC3\xA9\x80\xFF</a>", "a{'\xC3\xA9\x80\xFF'}"},
        // End tags close the innermost element, whatever their name.
        {"<a></b>", "a"},
        {"<a><b></a></b>", "a{b}"},
        {"<a></><b></b \t>", "a b"},
        // Names and prefixes.
        {"<p:a xmlns:p=\"u\" p:x='1'/>", "p|a(xmlns:p=u,p:x=1)"},
        {"<x:y:z/>", "x|y:z"},
        {"<a.b-c\"d=e/>", "a.b-c\"d=e"},
        {"<p:a></p:a>", "p|a"},
        // Attributes.
        {"<a x='1'y=\"2\"/>", "a(x=1,y=2)"},
        {"<a x='1' x='2'/>", "a(x=1,x=2)"},
        {"<a x = '1' />", "a(x=1)"},
        {"<a v='a\"b' w=\"a'b\" e=''/>", "a(v=a\"b,w=a'b,e=)"},
        {"<a v='<>\n\t&#10;'/>", "a(v=<>\n\t\n)"},
        {"<a v=\"&quot;q&apos;\"/>", "a(v=\"q')"},
        {"<a x:\"y='1'/>", "a(x:\"y=1)"},
        // References.
        {"<a>1 &lt; 2 &amp;&amp; 3 &gt; 2</a>", "a{'1 < 2 && 3 > 2'}"},
        {"<a>&#65;&#x42;&#x20AC;&#x1F600;</a>", "a{'AB\xE2\x82\xAC\xF0\x9F\x98\x80'}"},
        {"<a>&#127;&#128;&#2047;&#2048;&#65535;&#65536;&#x10FFFF;</a>",
         "a{'\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF'}"},
        {"<a>&#xD800;&#0065;&#xaF;</a>", "a{'\xED\xA0\x80" "A\xC2\xAF'}"},
        {"<a>&nbsp;&amp&AMP;&lt &;</a>", "a{'&nbsp;&amp&AMP;&lt &;'}"},
        {"<a>&#;</a>", "a{'\\0'}"},
        {"<a>x&#x;y</a>", "a{'x\\0y'}"},
        {"<a>&a&amp;</a>", "a{'&a&'}"},
        // CDATA is kept as written.
        {"<![CDATA[<x>&amp;]]>", "[<x>&amp;]"},
        {"<a>t<![CDATA[]]><![CDATA[]]]]></a>", "a{'t' [] []]]}"},
        {"<a><![CDATA[ ]]></a>", "a{[ ]}"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.input);
        auto p = parse(c.input);
        EXPECT_EQ(describe_children(*p->doc), c.tree);
    }
}

// An element's own value is its first text child; CDATA never sets it, and
// a first text that decoded to a leading zero byte counts as still empty.
TEST(XmlParser, ElementValueIsTheFirstText) {
    // Here the tree column holds the element's expected value, not a picture of its tree.
    const TreeCase cases[] = {
        {"<a>x<b/>y</a>", "x"},
        {"<a><b/>y<c/>z</a>", "y"},
        {"<a><![CDATA[c]]>t</a>", "t"},
        {"<a><![CDATA[c]]></a>", ""},
        {"<a> </a>", ""},
        {"<a>&#0;z<b/>w</a>", "w"},
    };
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.input);
        auto p = parse(c.input);
        const XmlNode* a = p->doc->first_child();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(bytes(a->value(), a->value_length()), c.tree);
        // The value must be a readable pointer even for an element without text: its length is
        // then 0 and the byte read here is the terminator itself.
        EXPECT_EQ(a->value()[a->value_length()], 0);
    }
}

TEST(XmlParser, NodesOfAParsedTree) {
    auto p = parse("<r:e a='1'>t<![CDATA[c]]></r:e>");
    XmlNode* e = p->doc->first_child();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(p->doc->last_child(), e);
    EXPECT_EQ(e->kind(), NodeKind::Element);
    // A top-level element has the document as its parent, not null.
    EXPECT_EQ(e->parent(), p->doc.get());
    // Building the string from the bare pointer also checks the zero byte behind the name; the
    // stored length is checked separately.
    EXPECT_EQ(std::string(e->name()), "e");
    EXPECT_EQ(e->name_length(), 1u);
    EXPECT_EQ(std::string(e->prefix()), "r");
    EXPECT_EQ(e->prefix_length(), 1u);
    XmlNode* text = e->first_child();
    XmlNode* cdata = e->last_child();
    // Stops the test if there is just one child, or none, since both pointers are then equal and
    // the lines below would read through them.
    ASSERT_NE(text, cdata);
    EXPECT_EQ(text->kind(), NodeKind::Data);
    EXPECT_EQ(cdata->kind(), NodeKind::Cdata);
    // Text and CDATA nodes carry the shared empty name.
    const char* empty = p->doc->pool().shared_empty();
    // On char pointers this compares addresses, so an empty string stored elsewhere would fail.
    EXPECT_EQ(text->name(), empty);
    EXPECT_EQ(cdata->name(), empty);
    EXPECT_EQ(text->parent(), e);
    EXPECT_EQ(text->next_sibling(), cdata);
    EXPECT_EQ(cdata->next_sibling(), nullptr);
    // Names and values point into the buffer.
    const char* begin = p->buffer.data();
    const char* end = begin + p->buffer.size();
    for (const char* s : {e->name(), e->prefix(), text->value(), cdata->value(), e->first_attribute()->name()})
        EXPECT_TRUE(s >= begin && s < end);
}

// The buffer after a parse: zero bytes behind every name, prefix and value,
// decoded text shifted down from its first reference on.
TEST(XmlParser, RewritesTheBufferInPlace) {
    // The sizes are needed because the expected bytes contain zeros. In <a>x&amp;y</a> the decoded
    // x&y fills offsets 3 to 5, its terminator lands on 6, and offsets 7 to 9 keep their old bytes
    // "p;y". Where nothing shifts, the terminator overwrites the delimiter behind the value: a
    // closing quote, the '<' of an end tag or the first ']' of a CDATA end.
    const struct {
        const char* input;
        size_t size;
        const char* after;
    } cases[] = {
        {"<p:a x='1'>t</p:a>", 18, "<p\0a\0x\0'1\0>t\0/p:a>"},
        {"<a>x&amp;y</a>", 14, "<a\0x&y\0p;y</a>"},
        {"<a v=\"&lt;\"/>", 13, "<a\0v\0\"<\0t;\"/>"},
        {"<a><![CDATA[c]]></a>", 20, "<a\0<![CDATA[c\0]></a>"},
        {"<a b = 'c'/>", 12, "<a\0b\0= 'c\0/>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto p = parse(c.input);
        EXPECT_EQ(std::string(p->buffer.data(), p->buffer.size()), std::string(c.after, c.size));
    }
}

// The offset counts bytes from the start of the buffer; it equals the input's length when the text
// ends too early, as 3 for "<a>".
struct ErrorCase {
    const char* input;
    const char* message;
    size_t offset;
};

// An out-of-range reference is reported where its decoded byte would have gone, not where its '&'
// stood in the input. In <a>x&amp;&lt;&#x110000;</a> that '&' is at 13, but x, & and < have filled
// 3 to 5, so the offset is 6.
TEST(XmlParserErrors, MessageAndPosition) {
    // Lowercase doctype gets no bracket matching: it ends at the first '>', at offset 25, so the
    // quote at 26 is the fault. The range of a reference is checked before its ';', so
    // &#x0000000000000110000 without one is still "invalid".
    const ErrorCase cases[] = {
        {"x", "expected <", 0},
        {"  <a/>x", "expected <", 6},
        {"<a/> x <b/>", "expected <", 5},
        {"<!doctype r [<!ENTITY x '>'>]><r/>", "expected <", 26},
        {"<", "expected element name or prefix", 1},
        {"</a>", "expected element name or prefix", 1},
        {"< a/>", "expected element name or prefix", 1},
        {"<:a/>", "expected element name or prefix", 1},
        {"<>", "expected element name or prefix", 1},
        {"<a><?x?>< b/></a>", "expected element name or prefix", 9},
        {"<p:/>", "expected element local name", 3},
        {"<p:>", "expected element local name", 3},
        {"<p: a/>", "expected element local name", 3},
        {"<a", "expected >", 2},
        {"<a / >", "expected >", 4},
        {"<a/", "expected >", 3},
        {"<a?>", "expected >", 2},
        {"<a x='1'!>", "expected >", 8},
        {"<a></a", "expected >", 6},
        {"<a></a x>", "expected >", 7},
        {"<a x/>", "expected =", 4},
        {"<a x y='1'/>", "expected =", 5},
        {"<a x", "expected =", 4},
        {"<a x=1/>", "expected ' or \"", 5},
        {"<a x= >", "expected ' or \"", 6},
        {"<a x='1/>", "expected ' or \"", 9},
        {"<a x=\"1'/>", "expected ' or \"", 10},
        {"<a x='&amp;", "expected ' or \"", 11},
        {"<a>", "unexpected end of data", 3},
        {"<a>  ", "unexpected end of data", 5},
        {"<a>text", "unexpected end of data", 7},
        {"<a><b></b>", "unexpected end of data", 10},
        {"<?pi", "unexpected end of data", 4},
        {"<?xml ?", "unexpected end of data", 7},
        {"<!-- x --", "unexpected end of data", 9},
        {"<![CDATA[x]]", "unexpected end of data", 12},
        {"<!DOCTYPE r", "unexpected end of data", 11},
        {"<!DOCTYPE r [ > ", "unexpected end of data", 16},
        {"<!x", "unexpected end of data", 3},
        {"<a>&#1a;</a>", "expected ;", 6},
        {"<a>&#X41;</a>", "expected ;", 5},
        {"<a>&#x41</a>", "expected ;", 8},
        {"<a v='&#65'/>", "expected ;", 10},
        {"<a>&#x110000;</a>", "invalid numeric character entity", 3},
        {"<a>&#1114112;</a>", "invalid numeric character entity", 3},
        {"<a>&#99999999999999999999999;</a>", "invalid numeric character entity", 3},
        {"<a>&#x0000000000000110000</a>", "invalid numeric character entity", 3},
        {"<a>x&amp;&lt;&#x110000;</a>", "invalid numeric character entity", 6},
        {"<a v='&quot;&#x110000;'/>", "invalid numeric character entity", 7},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.input);
        // Declared outside the try block because the caught position points into it and is
        // measured against its start.
        TextBuffer buffer = velmora_test::padded_text(c.input);
        auto doc = std::make_unique<XmlDocument>();
        try {
            doc->parse(buffer.data());
            // Records the failure without leaving the function, so the remaining cases still run;
            // FAIL would return here.
            ADD_FAILURE() << "no error raised";
        } catch (const parse_error& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_EQ(static_cast<size_t>(e.position() - buffer.data()), c.offset);
        }
    }
}

TEST(XmlParserErrors, IsARuntimeErrorAndCopiesItsPosition) {
    TextBuffer buffer = velmora_test::padded_text("<a>");
    auto doc = std::make_unique<XmlDocument>();
    try {
        doc->parse(buffer.data());
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        // Caught by reference, the object keeps its dynamic type, so the cast can recover the
        // parse_error with its position.
        const parse_error* pe = dynamic_cast<const parse_error*>(&e);
        ASSERT_NE(pe, nullptr);
        parse_error copy = *pe;
        EXPECT_STREQ(copy.what(), "unexpected end of data");
        EXPECT_EQ(copy.position(), buffer.data() + 3);
    }
}

// Complete top-level elements stay linked after a fault; the incomplete
// one was never appended.
TEST(XmlParserErrors, KeepsTheCompleteTopLevelNodes) {
    // <c/> is complete, but it belongs to the unclosed b and so doesn't show either. The buffer
    // must outlive the throw, because the name of the surviving "a" is read from it afterwards.
    TextBuffer buffer = velmora_test::padded_text("<a/><b><c/>");
    auto doc = std::make_unique<XmlDocument>();
    EXPECT_THROW(doc->parse(buffer.data()), parse_error);
    EXPECT_EQ(describe_children(*doc), "a");
}

}  // namespace
}  // namespace velmora
