// The vector scans of the XML parser: each stops exactly where its byte
// table says, at every offset of a run, and none reads more than the
// fifteen bytes of padding after the text's terminating zero.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "xmlreader/byte_scan.h"
#include "xmlreader/xml_document.h"
#include "support/guarded_page.h"
#include "support/padded_text.h"

namespace velmora {
namespace {

using xml_bytes::Table;

using velmora_test::GuardedPage;
using velmora_test::padded_text;

// The terminator and the fifteen bytes a load may take in past it.
constexpr size_t kTerminated = kTextPadding;

struct Scanner {
    const char* name;
    char* (*scan)(char*);
    // Whether byte c ends the scan.
    bool (*ends)(unsigned c);
    char filler;  // a byte the scan passes over
};

bool blank_ends(unsigned c) { return !xml_bytes::kWhitespace[c]; }
bool element_ends(unsigned c) { return !xml_bytes::kElementName[c]; }
bool local_ends(unsigned c) { return !xml_bytes::kLocalName[c]; }
bool attribute_ends(unsigned c) { return !xml_bytes::kAttributeName[c]; }
bool text_ends(unsigned c) { return c == 0 || c == '<' || c == '&'; }
bool double_ends(unsigned c) { return c == 0 || c == '"' || c == '&'; }
bool single_ends(unsigned c) { return c == 0 || c == '\'' || c == '&'; }
bool dash_ends(unsigned c) { return c == 0 || c == '-'; }

char* text_scan(char* p) { return xml_scan::run_end(p, '<'); }
char* double_scan(char* p) { return xml_scan::run_end(p, '"'); }
char* single_scan(char* p) { return xml_scan::run_end(p, '\''); }
char* dash_scan(char* p) { return xml_scan::find_byte_or_zero(p, '-'); }

const Scanner kScanners[] = {
    {"blanks", xml_scan::skip_blanks, blank_ends, ' '},
    {"element name", xml_scan::element_name_end, element_ends, 'e'},
    {"local name", xml_scan::local_name_end, local_ends, ':'},
    {"attribute name", xml_scan::attribute_name_end, attribute_ends, '"'},
    {"text", text_scan, text_ends, 'x'},
    {"double-quoted value", double_scan, double_ends, '\''},
    {"single-quoted value", single_scan, single_ends, '"'},
    {"dash", dash_scan, dash_ends, '>'},
};

// Every byte value at every offset of the first two vectors and past them:
// the scan stops at it exactly when the table says it ends the run, and
// otherwise at the terminator.
TEST(XmlByteScan, StopsWhereTheTableSaysAtEveryOffset) {
    for (const Scanner& s : kScanners) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.ends(static_cast<unsigned char>(s.filler)));
        for (unsigned c = 0; c < 256; ++c) {
            for (size_t at = 0; at < 40; ++at) {
                // Starting inside an allocation at each alignment.
                for (size_t shift = 0; shift < 16; shift += 5) {
                    std::vector<char> buffer(shift + 44 + kTerminated, s.filler);
                    char* text = buffer.data() + shift;
                    text[at] = static_cast<char>(c);
                    text[44] = 0;
                    const size_t expected = s.ends(c) ? at : 44;
                    const size_t got = static_cast<size_t>(s.scan(text) - text);
                    if (got != expected) {
                        ADD_FAILURE() << "byte " << c << " at " << at << " shift " << shift << ": stopped at " << got;
                        break;
                    }
                }
            }
        }
    }
}

// Runs whose terminator and fifteen zero bytes end the readable memory,
// entered at every offset of the page's last 64 bytes (both the unaligned
// and the aligned first load), with and without a stop byte before the
// terminator.
TEST(XmlByteScan, StaysOnThePageOfTheTerminator) {
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (const Scanner& s : kScanners) {
        SCOPED_TRACE(s.name);
        for (size_t length = 0; length <= 48; ++length) {
            std::string run(length, s.filler);
            char* text = page.place_at_end(run, kTerminated);
            EXPECT_EQ(s.scan(text), text + length) << "length " << length;
            if (length == 0) continue;
            // A stop byte in the last place before the terminator.
            for (unsigned c = 1; c < 256; ++c) {
                if (!s.ends(c)) continue;
                run.back() = static_cast<char>(c);
                text = page.place_at_end(run, kTerminated);
                EXPECT_EQ(s.scan(text), text + length - 1) << "length " << length << " byte " << c;
                break;
            }
        }
    }
}

TEST(XmlByteScan, SameShortRun) {
    const struct {
        const char* a;
        const char* b;
        size_t n;
        bool same;
    } cases[] = {
        {"abc>", "abc d", 3, true},
        {"abd>", "abc d", 3, false},
        {"Abc", "abc", 3, false},
        {"0123456789abcdef>", "0123456789abcdef ", 16, true},
        {"0123456789abcdeF>", "0123456789abcdef ", 16, false},
        // Too long to tell with one load: the caller scans.
        {"0123456789abcdefg>", "0123456789abcdefg ", 17, false},
        {"a", "a", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        const TextBuffer a = padded_text(c.a), b = padded_text(c.b);
        EXPECT_EQ(xml_scan::same_short_run(a.data(), b.data(), c.n), c.same);
    }
}

// Runs of 1 to 17 bytes whose terminator and fifteen zero bytes end the
// readable memory, against an equal run and one that differs in its last
// byte: the answer is exact up to 16 bytes, and "cannot tell" (false)
// past them.
TEST(XmlByteScan, SameShortRunAtTheEndOfAPage) {
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    const std::string name = "abcdefghijklmnopq";
    for (size_t n = 1; n <= name.size(); ++n) {
        SCOPED_TRACE(n);
        char* at_end = page.place_at_end(name.substr(0, n), kTerminated);
        std::string other = name.substr(0, n) + ">";
        other[n - 1] = '!';
        EXPECT_FALSE(xml_scan::same_short_run(at_end, padded_text(other).data(), n));
        EXPECT_EQ(xml_scan::same_short_run(at_end, padded_text(name.substr(0, n) + ">").data(), n), n <= 16);
    }
}

// ---- the parser over vector boundaries ---------------------------------------

struct Outcome {
    std::string tree;   // what the parse produced, or the error and offset
    std::string after;  // the buffer after the parse
};

std::string bytes(const char* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += p[i] == 0 ? std::string("\\0") : std::string(1, p[i]);
    return out;
}

// Elements with their attributes and first-level texts, depth first.
std::string picture(const XmlNode* node) {
    std::string out;
    for (const XmlNode* c = node->first_child(); c; c = c->next_sibling()) {
        if (c->kind() == NodeKind::Data) {
            out += "'" + bytes(c->value(), c->value_length()) + "'";
            continue;
        }
        out += "<" + bytes(c->name(), c->name_length());
        for (const XmlAttribute* a = c->first_attribute(); a; a = a->next_attribute())
            out += " " + bytes(a->name(), a->name_length()) + "=" + bytes(a->value(), a->value_length());
        out += ">" + picture(c) + "</>";
    }
    return out;
}

Outcome parse_at(char* text, size_t size) {
    Outcome o;
    auto doc = std::make_unique<XmlDocument>();
    try {
        doc->parse(text);
        o.tree = picture(doc.get());
    } catch (const parse_error& e) {
        o.tree = std::string(e.what()) + " @" + std::to_string(e.position() - text);
    }
    o.after = bytes(text, size);
    return o;
}

// A reference, a name end or a value end at every offset of the first
// three vectors: the tree and the rewritten buffer are those the byte
// tables give.
TEST(XmlParserBoundaries, ConstructsAtEveryOffset) {
    for (size_t k = 0; k < 40; ++k) {
        const std::string xs(k, 'x');
        const struct {
            std::string input;
            std::string tree;
        } cases[] = {
            {"<a>" + xs + "&amp;y</a>", "<a>'" + xs + "&y'</>"},
            {"<a>" + xs + "&lt;&gt;" + xs + "</a>", "<a>'" + xs + "<>" + xs + "'</>"},
            {"<a v=\"" + xs + "&quot;\"/>", "<a v=" + xs + "\"></>"},
            {"<a v='" + xs + "&#x20AC;" + xs + "'/>", "<a v=" + xs + "\xE2\x82\xAC" + xs + "></>"},
            {"<a" + xs + " b" + xs + "='1'>t</a" + xs + ">", "<a" + xs + " b" + xs + "=1>'t'</>"},
            {"<p:" + xs + "n>" + xs + "</p:" + xs + "n >", "<" + xs + "n>" + (k ? "'" + xs + "'" : "") + "</>"},
            {"<a>\n" + std::string(k, ' ') + "<b/>" + std::string(k, '\t') + "</a>", "<a><b></></>"},
            {"<a>" + xs + "&unknown;</a>", "<a>'" + xs + "&unknown;'</>"},
            // An end tag that repeats the start tag's name only in part
            // still closes the element.
            {"<n" + xs + "></n" + xs.substr(0, k / 2) + ">", "<n" + xs + "></>"},
            {"<n" + xs + "></n" + xs + "y>", "<n" + xs + "></>"},
            {"<a>" + xs + "&#x110000;</a>", "invalid numeric character entity @" + std::to_string(3 + k)},
            {"<a v='" + xs + "&#65'/>", "expected ; @" + std::to_string(10 + k)},
            {"<n" + xs + "></n" + xs + " x>", "expected > @" + std::to_string(7 + 2 * k)},
            {"<n" + xs + "></n" + xs, "expected > @" + std::to_string(6 + 2 * k)},
            {"<a>" + xs, "unexpected end of data @" + std::to_string(3 + k)},
            {"<a v='" + xs, "expected ' or \" @" + std::to_string(6 + k)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.input);
            TextBuffer buffer = padded_text(c.input);
            EXPECT_EQ(parse_at(buffer.data(), buffer.size()).tree, c.tree);
        }
    }
}

// The same documents parsed with no more than the terminator and fifteen
// bytes before an unreadable page give the same outcome and the same
// rewritten bytes as from a text buffer.
TEST(XmlParserBoundaries, DocumentEndingAtAPageEnd) {
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    const std::string full = "<r:a x='1' y=\"&lt;2&#65;\">\n  <b>t&amp;u</b>\n  <![CDATA[c]]><!-- c --><?p?>\n</r:a>";
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        const std::string text = full.substr(0, cut);
        SCOPED_TRACE(text);
        TextBuffer buffer = padded_text(text);
        const Outcome plain = parse_at(buffer.data(), buffer.size());
        char* at_end = page.place_at_end(text, kTerminated);
        const Outcome guarded = parse_at(at_end, text.size());
        EXPECT_EQ(guarded.tree, plain.tree);
        EXPECT_EQ(guarded.after, plain.after);
    }
}

// The scans that also tell of bytes from 0x80 up stop where the others
// stop, and tell of exactly those before their stop: a high byte at every
// offset of the first three vectors, before, at and after a stop byte at
// every offset, at each alignment.
TEST(XmlByteScan, NotingScansTellOfHighBytesBeforeTheStop) {
    struct Noting {
        const char* name;
        char* (*scan)(char*);
        char* (*noting)(char*, unsigned&);
        char stop;    // a byte that ends the run
        char filler;  // one that does not
    };
    const Noting scans[] = {
        {"text", text_scan, [](char* p, unsigned& h) { return xml_scan::run_end(p, '<', h); }, '<', 'x'},
        {"double-quoted value", double_scan, [](char* p, unsigned& h) { return xml_scan::run_end(p, '"', h); }, '&',
         'x'},
        {"single-quoted value", single_scan, [](char* p, unsigned& h) { return xml_scan::run_end(p, '\'', h); },
         '\'', 'x'},
        {"CDATA", [](char* p) { return xml_scan::find_byte_or_zero(p, ']'); },
         [](char* p, unsigned& h) { return xml_scan::find_byte_or_zero(p, ']', h); }, ']', 'x'},
        {"element name", xml_scan::element_name_end,
         [](char* p, unsigned& h) { return xml_scan::element_name_end(p, h); }, ':', 'e'},
        {"local name", xml_scan::local_name_end, [](char* p, unsigned& h) { return xml_scan::local_name_end(p, h); },
         '>', 'e'},
        {"attribute name", xml_scan::attribute_name_end,
         [](char* p, unsigned& h) { return xml_scan::attribute_name_end(p, h); }, '=', 'e'},
    };
    constexpr size_t kLength = 48;
    for (const Noting& s : scans) {
        SCOPED_TRACE(s.name);
        for (size_t stop = 0; stop <= kLength; ++stop) {
            for (size_t high = 0; high < kLength; ++high) {
                for (size_t shift = 0; shift < 16; shift += 7) {
                    std::vector<char> buffer(shift + kLength + kTerminated, s.filler);
                    char* text = buffer.data() + shift;
                    if (high != stop) text[high] = static_cast<char>(high % 2 ? 0x80 : 0xFF);
                    if (stop < kLength) text[stop] = s.stop;
                    std::fill(text + kLength, text + kLength + kTerminated, '\0');
                    unsigned seen = 0;
                    char* end = s.noting(text, seen);
                    if (end != s.scan(text) || (seen != 0) != (high < stop)) {
                        ADD_FAILURE() << "high byte at " << high << ", stop at " << stop << ", shift " << shift
                                      << ": stopped at " << (end - text) << ", told " << seen;
                        break;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace velmora
