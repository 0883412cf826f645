// What XML to JSON reports it could not carry faithfully, with the JSON it
// writes unchanged: bytes that are not UTF-8 (in names, text, values and
// CDATA, not in what is skipped), references to surrogates and to U+0000,
// repeated attribute names, entity references left as written, and text
// cut off behind the NUL or 0x1A that ended the text.  Each kind is placed
// across the reader's sixteen-byte scans and the node pool's first block
// edge, and the file and in-memory functions report the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/xml_conversions.h"
#include "text/cancel_check.h"
#include "text/text_buffer.h"
#include "text/utf8.h"
#include "velmora.h"
#include "xmlreader/node_pool.h"
#include "xmlreader/reader_notes.h"
#include "xmlreader/xml_node.h"

namespace {

using Converted = velmora_test::XmlConverted;

Converted in_memory(const std::string& xml, uint32_t flags = 0) { return velmora_test::xml_in_memory(xml, flags); }
Converted from_file(const std::string& xml, uint32_t flags = 0) { return velmora_test::xml_from_file(xml, flags); }

size_t kinds_warned(const velmora_report& r) {
    size_t n = 0;
    for (size_t k = 0; k < VELMORA_WARNING_SLOTS; ++k) n += r.warnings[k].count != 0;
    return n;
}

void expect_same_warnings(const velmora_report& a, const velmora_report& b, const std::string& what) {
    for (size_t k = 0; k < VELMORA_WARNING_SLOTS; ++k) {
        EXPECT_EQ(a.warnings[k].count, b.warnings[k].count) << what << " kind " << k;
        EXPECT_EQ(a.warnings[k].offset, b.warnings[k].offset) << what << " kind " << k;
        EXPECT_EQ(a.warnings[k].line, b.warnings[k].line) << what << " kind " << k;
        EXPECT_EQ(a.warnings[k].column, b.warnings[k].column) << what << " kind " << k;
    }
}

struct Case {
    const char* what;
    std::string xml;
    velmora_warning_kind kind;
    size_t count;   // 0: no warning of any kind
    size_t offset;  // of the first case
    const char* json;
};

const Case kCases[] = {
    {"reference to U+0000 in text", "<a>x&#0;y</a>", VELMORA_WARNING_VALUE_CUT, 1, 4, "{\"a\":\"x\"}"},
    {"empty reference, also U+0000", "<a b='&#;&#x;'/>", VELMORA_WARNING_VALUE_CUT, 2, 6, "{\"a\":{\"@b\":\"\"}}"},
    {"reference to U+0000 in a value", "<a b=\"1&#x0;\"/>", VELMORA_WARNING_VALUE_CUT, 1, 7, "{\"a\":{\"@b\":\"1\"}}"},
    {"reference to a high surrogate", "<a>&#xD800;</a>", VELMORA_WARNING_SURROGATE, 1, 3, "{\"a\":\"\xED\xA0\x80\"}"},
    {"reference to a low surrogate", "<a b='&#57343;'/>", VELMORA_WARNING_SURROGATE, 1, 6,
     "{\"a\":{\"@b\":\"\xED\xBF\xBF\"}}"},
    {"references around the surrogates", "<a>&#xD7FF;&#xE000;&#x10FFFF;</a>", VELMORA_WARNING_SURROGATE, 0, 0,
     "{\"a\":\"\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\"}"},
    {"repeated attribute", "<a b=\"1\" b=\"2\"/>", VELMORA_WARNING_REPEATED_ATTRIBUTE, 1, 9,
     "{\"a\":{\"@b\":\"1\",\"@b\":\"2\"}}"},
    {"two repeated attributes", "<a bc='1' b='2' bc='3' b='4' x:b='5'/>", VELMORA_WARNING_REPEATED_ATTRIBUTE, 2, 16,
     "{\"a\":{\"@bc\":\"1\",\"@b\":\"2\",\"@bc\":\"3\",\"@b\":\"4\",\"@x:b\":\"5\"}}"},
    {"names alike but for their length", "<a b='1' bb='2' bbb='3'/>", VELMORA_WARNING_REPEATED_ATTRIBUTE, 0, 0,
     "{\"a\":{\"@b\":\"1\",\"@bb\":\"2\",\"@bbb\":\"3\"}}"},
    {"same names in two elements", "<r><a b='1'/><a b='2'/></r>", VELMORA_WARNING_REPEATED_ATTRIBUTE, 0, 0,
     "{\"r\":{\"a\":[{\"@b\":\"1\"},{\"@b\":\"2\"}]}}"},
    {"entity left as written", "<a>&nbsp;</a>", VELMORA_WARNING_ENTITY, 1, 3, "{\"a\":\"&nbsp;\"}"},
    {"declared entity left as written", "<!DOCTYPE a [<!ENTITY e 'x'>]><a b='&e;'>&e;&e;</a>",
     VELMORA_WARNING_ENTITY, 3, 36, "{\"a\":{\"#text\":\"&e;&e;\",\"@b\":\"&e;\"}}"},
    {"an '&' that starts no reference", "<a>AT&T &amp &#65;</a>", VELMORA_WARNING_ENTITY, 0, 0,
     "{\"a\":\"AT&T &amp A\"}"},
    {"byte FF in text", "<a>\xFF</a>", VELMORA_WARNING_NOT_UTF8, 1, 3, "{\"a\":\"\xFF\"}"},
    {"cut sequence in text", "<a>x\xE2\x82</a>", VELMORA_WARNING_NOT_UTF8, 2, 4, "{\"a\":\"x\xE2\x82\"}"},
    {"overlong form", "<a>\xC0\xAF</a>", VELMORA_WARNING_NOT_UTF8, 2, 3, "{\"a\":\"\xC0\xAF\"}"},
    {"surrogate in UTF-8 form", "<a>\xED\xA0\x80</a>", VELMORA_WARNING_NOT_UTF8, 3, 3, "{\"a\":\"\xED\xA0\x80\"}"},
    {"above U+10FFFF", "<a>\xF4\x90\x80\x80</a>", VELMORA_WARNING_NOT_UTF8, 4, 3, "{\"a\":\"\xF4\x90\x80\x80\"}"},
    {"latin-1 in an element name", "<caf\xE9/>", VELMORA_WARNING_NOT_UTF8, 1, 4, "{\"caf\xE9\":null}"},
    {"latin-1 in a local name", "<p:caf\xE9/>", VELMORA_WARNING_NOT_UTF8, 1, 6, "{\"caf\xE9\":null}"},
    {"latin-1 in a prefix, which is dropped", "<\xE9:a/>", VELMORA_WARNING_NOT_UTF8, 0, 0, "{\"a\":null}"},
    {"latin-1 first in an attribute name", "<a \xE9='1'/>", VELMORA_WARNING_NOT_UTF8, 1, 3,
     "{\"a\":{\"@\xE9\":\"1\"}}"},
    {"latin-1 in a value", "<a b=\"d\xE9j\xE0\"/>", VELMORA_WARNING_NOT_UTF8, 2, 7,
     "{\"a\":{\"@b\":\"d\xE9j\xE0\"}}"},
    {"latin-1 behind a reference", "<a>&amp;\xE9</a>", VELMORA_WARNING_NOT_UTF8, 1, 8, "{\"a\":\"&\xE9\"}"},
    {"latin-1 behind an '&' left as written", "<a>&x\xE9</a>", VELMORA_WARNING_NOT_UTF8, 1, 5,
     "{\"a\":\"&x\xE9\"}"},
    {"latin-1 in CDATA", "<a><![CDATA[\xFE]]></a>", VELMORA_WARNING_NOT_UTF8, 1, 12, "{\"a\":{\"#text\":\"\xFE\"}}"},
    {"latin-1 in what is skipped", "<?xml version='1.0'?><?pi \xE9?><!--\xFF--><!DOCTYPE a [\xFE]><a/>",
     VELMORA_WARNING_NOT_UTF8, 0, 0, "{\"a\":null}"},
    {"well-formed UTF-8 of every length", "<a b='\xC3\xA9\xE2\x82\xAC'>\xF0\x9F\x98\x80\xE0\xA0\x80\xED\x9F\xBF</a>",
     VELMORA_WARNING_NOT_UTF8, 0, 0,
     "{\"a\":{\"#text\":\"\xF0\x9F\x98\x80\xE0\xA0\x80\xED\x9F\xBF\",\"@b\":\"\xC3\xA9\xE2\x82\xAC\"}}"},
    // Declared, the 8-bit encoding's bytes are told as such, not again.
    {"latin-1 declared, read as it is", "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xE9</a>",
     VELMORA_WARNING_ENCODING, 1, 49, "{\"a\":\"caf\xE9\"}"},
    {"text behind a NUL", std::string("<a/>\0<b/>", 9), VELMORA_WARNING_AFTER_ROOT, 1, 4, "{\"a\":null}"},
    // (A text that opens with a NUL and "<" is read as UTF-16.)
    {"a NUL before the root", std::string(" \0<a/>", 6), VELMORA_WARNING_AFTER_ROOT, 1, 1, "{}"},
    {"a NUL that ends the text", std::string("<a/>\0", 5), VELMORA_WARNING_AFTER_ROOT, 0, 0, "{\"a\":null}"},
};

TEST(XmlFindings, EachKindWithItsJsonUnchanged) {
    for (const Case& c : kCases) {
        const Converted memory = in_memory(c.xml);
        ASSERT_EQ(memory.status, VELMORA_OK) << c.what;
        EXPECT_EQ(memory.json, c.json) << c.what;
        const velmora_warning& w = memory.report.warnings[c.kind];
        EXPECT_EQ(w.count, c.count) << c.what;
        EXPECT_EQ(kinds_warned(memory.report), c.count ? 1u : 0u) << c.what;
        if (c.count) {
            EXPECT_EQ(w.offset, c.offset) << c.what;
            EXPECT_EQ(w.line, 1u) << c.what;
            EXPECT_EQ(w.column, c.offset + 1) << c.what;
        }
        const Converted file = from_file(c.xml);
        ASSERT_EQ(file.status, VELMORA_OK) << c.what;
        EXPECT_EQ(file.json, c.json) << c.what;
        expect_same_warnings(memory.report, file.report, c.what);
    }
}

// The file frame ends the text at 0x1A as well; only bytes after it count.
TEST(XmlFindings, TextCutAtEndOfFileMark) {
    const struct {
        std::string xml;
        size_t count;
    } cases[] = {
        {"<a/>\x1A<b/>", 1},
        {"<a/>\n\x1A\n", 1},
        {"<a/>\x1A", 0},
        {std::string("<a/>\0\x1A", 6), 0},
        {std::string("<a/>\0\x1Ax", 7), 1},
    };
    for (const auto& c : cases) {
        const Converted file = from_file(c.xml);
        ASSERT_EQ(file.status, VELMORA_OK);
        EXPECT_EQ(file.json, "{\"a\":null}");
        const velmora_warning& w = file.report.warnings[VELMORA_WARNING_AFTER_ROOT];
        EXPECT_EQ(w.count, c.count) << c.xml.size();
        if (c.count) {
            EXPECT_EQ(w.offset, c.xml.find('\n') == 4 ? 5u : 4u) << c.xml.size();
        }
    }
    // In memory 0x1A is a byte like any other, and the cut comes at size.
    const std::string memory_text("<a>\x1A</a>\0tail", 13);
    const Converted memory = in_memory(memory_text);
    EXPECT_EQ(memory.json, "{\"a\":\"\\u001A\"}");
    EXPECT_EQ(memory.report.warnings[VELMORA_WARNING_AFTER_ROOT].count, 1u);
    EXPECT_EQ(memory.report.warnings[VELMORA_WARNING_AFTER_ROOT].offset, 8u);
    EXPECT_EQ(in_memory(memory_text.substr(0, 9)).report.warnings[VELMORA_WARNING_AFTER_ROOT].count, 0u);
}

// The NUL that ends a text in memory is searched for a piece of
// kNulSearchPiece bytes at a time, and a file is read a kCancelInterval
// at a time: the byte that ends the text just before, at and after a
// piece's end, with nothing or a root behind it.
TEST(XmlFindings, TextCutAroundThePiecesOfTheRead) {
    static_assert(velmora::kNulSearchPiece == velmora::kCancelInterval, "one edge serves both");
    const size_t piece = velmora::kNulSearchPiece;
    for (size_t at : {piece - 1, piece, piece + 1}) {
        for (bool more : {false, true}) {
            const std::string root = "<a>" + std::string(at - 7, 'x') + "</a>";
            const std::string json = "{\"a\":\"" + std::string(at - 7, 'x') + "\"}";
            for (char end : {'\0', '\x1A'}) {
                const std::string xml = root + end + (more ? "<b/>" : "");
                const std::string what = std::to_string(at) + (end ? " 1A" : " NUL") + (more ? " and more" : "");
                Converted c = from_file(xml);
                if (end == '\0') {
                    const Converted memory = in_memory(xml);
                    EXPECT_EQ(memory.json, json) << what;
                    expect_same_warnings(memory.report, c.report, what);
                }
                ASSERT_EQ(c.status, VELMORA_OK) << what;
                EXPECT_EQ(c.json, json) << what;
                const velmora_warning& w = c.report.warnings[VELMORA_WARNING_AFTER_ROOT];
                EXPECT_EQ(w.count, more ? 1u : 0u) << what;
                if (more) {
                    EXPECT_EQ(w.offset, at) << what;
                }
            }
        }
    }
}

// Offsets are those of the text as read (CR LF as LF), line and column
// those of the file, where the file functions can read it again.
TEST(XmlFindings, FilePositionsCountTheFileAsWritten) {
    const Converted file = from_file("<r>\r\n<a b='1'\r\n b='2'/>&lt;&#0;</r>");
    ASSERT_EQ(file.status, VELMORA_OK);
    const velmora_warning& repeated = file.report.warnings[VELMORA_WARNING_REPEATED_ATTRIBUTE];
    EXPECT_EQ(repeated.count, 1u);
    EXPECT_EQ(repeated.offset, 14u);
    EXPECT_EQ(repeated.line, 3u);
    EXPECT_EQ(repeated.column, 2u);
    const velmora_warning& cut = file.report.warnings[VELMORA_WARNING_VALUE_CUT];
    EXPECT_EQ(cut.count, 1u);
    EXPECT_EQ(cut.line, 3u);
    EXPECT_EQ(cut.column, 13u);
}

// Under VELMORA_STRICT every kind refuses the call, and no output is made.
// The kinds that are also ill-formed XML are refused by the strict reader
// first (VELMORA_ERROR_SYNTAX); text cut off behind the NUL is not
// ill-formed, so that one gives VELMORA_ERROR_UNFAITHFUL.
TEST(XmlFindings, StrictRefusesEachKind) {
    for (const Case& c : kCases) {
        if (!c.count) continue;
        // Cut before its root, a text is left with none.
        const bool well_formed = (c.kind == VELMORA_WARNING_AFTER_ROOT && std::string(c.json) != "{}") ||
                                 c.kind == VELMORA_WARNING_ENCODING;
        const Converted memory = in_memory(c.xml, VELMORA_STRICT);
        EXPECT_EQ(memory.status, well_formed ? VELMORA_ERROR_UNFAITHFUL : VELMORA_ERROR_SYNTAX) << c.what;
        EXPECT_EQ(memory.json, "") << c.what;
        const Converted file = from_file(c.xml, VELMORA_STRICT);
        EXPECT_EQ(file.status, memory.status) << c.what;
        EXPECT_EQ(file.json, "") << c.what;
        if (well_formed) expect_same_warnings(memory.report, file.report, c.what);
    }
    const Converted cut = from_file("<a/>\x1A<b/>", VELMORA_STRICT);
    EXPECT_EQ(cut.status, VELMORA_ERROR_UNFAITHFUL);
    EXPECT_EQ(cut.report.warnings[VELMORA_WARNING_AFTER_ROOT].count, 1u);
}

// Every kind at each place of a run relative to the scans' sixteen-byte
// loads and the check's blocks: the run starts at offset 3 or 6, and the
// sequence sits after `lead` plain bytes, with the run's end right behind
// it or a few bytes on.
TEST(XmlFindings, AcrossTheScansBlocks) {
    const struct {
        const char* what;
        std::string bytes;
        velmora_warning_kind kind;
        size_t count;
    } pieces[] = {
        {"two bytes", "\xC3\xA9", VELMORA_WARNING_NOT_UTF8, 0},
        {"three bytes", "\xE2\x82\xAC", VELMORA_WARNING_NOT_UTF8, 0},
        {"three bytes after E0", "\xE0\xA4\x85", VELMORA_WARNING_NOT_UTF8, 0},
        {"four bytes", "\xF0\x9F\x98\x80", VELMORA_WARNING_NOT_UTF8, 0},
        {"four bytes after F4", "\xF4\x8F\xBF\xBF", VELMORA_WARNING_NOT_UTF8, 0},
        {"a lone FF", "\xFF", VELMORA_WARNING_NOT_UTF8, 1},
        {"a lead without its continuation", "\xC3", VELMORA_WARNING_NOT_UTF8, 1},
        {"three bytes cut short", "\xE2\x82", VELMORA_WARNING_NOT_UTF8, 2},
        {"four bytes cut short", "\xF0\x9F\x98", VELMORA_WARNING_NOT_UTF8, 3},
        {"a lone continuation", "\x80", VELMORA_WARNING_NOT_UTF8, 1},
        {"a surrogate in UTF-8 form", "\xED\xB0\x80", VELMORA_WARNING_NOT_UTF8, 3},
        {"an overlong three bytes", "\xE0\x9F\xBF", VELMORA_WARNING_NOT_UTF8, 3},
        {"C1 then a continuation", "\xC1\xBF", VELMORA_WARNING_NOT_UTF8, 2},
        {"a reference to U+0000", "&#0;", VELMORA_WARNING_VALUE_CUT, 1},
        {"a reference to a surrogate", "&#xDC00;", VELMORA_WARNING_SURROGATE, 1},
        {"an entity", "&e;", VELMORA_WARNING_ENTITY, 1},
    };
    const struct {
        const char* what;
        const char* open;
        const char* close;
    } places[] = {
        {"text", "<a>", "</a>"},
        {"double-quoted value", "<a b=\"", "\"/>"},
        {"single-quoted value", "<abcd b='", "'/>"},
    };
    for (const auto& piece : pieces) {
        for (const auto& place : places) {
            for (size_t lead = 0; lead <= 34; ++lead) {
                for (const char* after : {"", "z", "zzzzzzzzzzzzzzz"}) {
                    const std::string open = place.open;
                    const std::string xml = open + std::string(lead, 'x') + piece.bytes + after + place.close;
                    const std::string what = std::string(piece.what) + " in " + place.what + " after " +
                                             std::to_string(lead) + " bytes, " + std::to_string(strlen(after));
                    const Converted c = in_memory(xml);
                    ASSERT_EQ(c.status, VELMORA_OK) << what;
                    const velmora_warning& w = c.report.warnings[piece.kind];
                    EXPECT_EQ(w.count, piece.count) << what;
                    EXPECT_EQ(kinds_warned(c.report), piece.count ? 1u : 0u) << what;
                    if (piece.count) {
                        EXPECT_EQ(w.offset, open.size() + lead) << what;
                    }
                }
            }
        }
    }
}

// A name's bytes reach the JSON too: a name of every length up to past
// two loads, with the bad byte first, inside, and last.
TEST(XmlFindings, NamesAcrossTheScansBlocks) {
    for (size_t length = 1; length <= 34; ++length) {
        for (size_t at : {size_t{0}, length / 2, length - 1}) {
            std::string name(length, 'n');
            name[at] = '\xE9';
            const std::string element = "<" + name + "/>";
            const std::string attribute = "<a " + name + "='1'/>";
            for (const auto& [xml, start] : {std::pair<std::string, size_t>{element, 1}, {attribute, 3}}) {
                const Converted c = in_memory(xml);
                ASSERT_EQ(c.status, VELMORA_OK) << xml;
                const velmora_warning& w = c.report.warnings[VELMORA_WARNING_NOT_UTF8];
                EXPECT_EQ(w.count, 1u) << xml;
                EXPECT_EQ(w.offset, start + at) << xml;
            }
        }
    }
}

// The repeated attribute's record and the one it repeats on either side
// of the node pool's first block edge: `count` empty elements before the
// element, each a node, put the edge before, between and after its two
// attribute records as count runs through the pool's area.
TEST(XmlFindings, RepeatedAttributeAcrossThePoolsFirstBlock) {
    const size_t per_area = velmora::NodePool::kAreaSize / sizeof(velmora::XmlNode);
    for (size_t count = per_area - 4; count <= per_area + 1; ++count) {
        std::string xml = "<r>";
        for (size_t i = 0; i < count; ++i) xml += "<e/>";
        const size_t at = xml.size() + 9;
        xml += "<a b='1' b='2'/></r>";
        const Converted c = in_memory(xml);
        ASSERT_EQ(c.status, VELMORA_OK) << count;
        EXPECT_EQ(c.report.warnings[VELMORA_WARNING_REPEATED_ATTRIBUTE].count, 1u) << count;
        EXPECT_EQ(c.report.warnings[VELMORA_WARNING_REPEATED_ATTRIBUTE].offset, at) << count;
    }
}

// The first sixteen names of an element are compared pair by pair, the
// rest through a hash set: repeats on either side of that edge, and in an
// element of many thousand attributes, are each told.
TEST(XmlFindings, RepeatedAttributesPastTheComparedOnes) {
    const struct {
        size_t attributes;
        std::vector<std::pair<size_t, size_t>> repeats;  // index, index of the name repeated
    } cases[] = {
        {40, {{5, 1}, {15, 14}, {16, 2}, {17, 16}, {30, 25}, {35, 25}}},
        {17, {{16, 15}}},
        {17, {{15, 0}}},
        {20000, {{19999, 0}}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (size_t i = 0; i < c.attributes; ++i) names.push_back("n" + std::to_string(i));
        for (const auto& [at, of] : c.repeats) names[at] = names[of];
        std::string xml = "<a";
        std::vector<size_t> offsets;
        for (const std::string& name : names) {
            xml += ' ';
            offsets.push_back(xml.size());
            xml += name + "=''";
        }
        xml += "/>";
        const Converted converted = in_memory(xml);
        ASSERT_EQ(converted.status, VELMORA_OK) << c.attributes;
        const velmora_warning& w = converted.report.warnings[VELMORA_WARNING_REPEATED_ATTRIBUTE];
        EXPECT_EQ(w.count, c.repeats.size()) << c.attributes;
        EXPECT_EQ(w.offset, offsets[c.repeats.front().first]) << c.attributes;
        // Each attribute is kept, repeated or not.
        size_t members = 0;
        for (size_t at = converted.json.find("\"@"); at != std::string::npos; at = converted.json.find("\"@", at + 1))
            ++members;
        EXPECT_EQ(members, c.attributes);
    }
}

// The block check that passes most runs whole is the byte-wise walk's
// twin: both must find the same bytes in any run, wherever its blocks
// fall.
TEST(XmlFindings, BlockCheckAgreesWithTheWalk) {
    std::mt19937 random(20270102);
    // Mostly well-formed pieces, so that the block check passes some runs.
    const char* const pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE0\xA0\x80", "\xED\x9F\xBF",
                                  "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD", "\xFF", "\x80", "\xC3", "\xE2\x82", "\xF0\x90",
                                  "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\x80", "\xF5"};
    // Each piece, whole and cut after its first byte, ending at every
    // place of a block; then random runs of pieces, cut anywhere.
    std::vector<std::string> runs;
    for (const char* piece : pieces)
        for (size_t pad = 0; pad <= 40; ++pad) {
            runs.push_back(std::string(pad, 'a') + piece);
            runs.push_back(std::string(pad, 'a') + piece[0]);
        }
    for (int round = 0; round < 20000; ++round) {
        std::string run;
        const int n = static_cast<int>(random() % 24);
        for (int i = 0; i < n; ++i) {
            const size_t k = random() % 4 ? random() % 8 : random() % (sizeof pieces / sizeof *pieces);
            run += pieces[k];
        }
        if (random() % 2) run.resize(std::min(run.size(), static_cast<size_t>(random() % 49)));
        runs.push_back(run);
    }
    for (size_t round = 0; round < runs.size(); ++round) {
        const std::string& run = runs[round];
        const size_t shift = random() % 16;
        std::vector<char> text(shift + run.size() + 32, '\0');
        std::copy(run.begin(), run.end(), text.begin() + static_cast<std::ptrdiff_t>(shift));
        const char* begin = text.data() + shift;
        const char* end = begin + run.size();
        velmora::Findings findings;
        velmora::ReaderNotes notes{findings, text.data()};
        notes.check_utf8(begin, end);
        size_t count = 0, first = 0;
        for (const char* p = begin; (p = velmora::utf8_invalid_at(p, end)) != end; ++p)
            if (!count++) first = static_cast<size_t>(p - text.data());
        const auto& slot = findings[velmora::Finding::NotUtf8];
        ASSERT_EQ(slot.count, count) << round;
        if (count) {
            ASSERT_EQ(slot.offset, first) << round;
        }
    }
}

}  // namespace
