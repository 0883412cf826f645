// What JSON to XML reports it could not carry faithfully: each kind, where
// its first case is, only for what is written, the same from memory and
// from a file, at the edges of the reader's blocks; and strictness, which
// refuses every kind with no output at all.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/file_cases.h"
#include "support/test_support.h"
#include "text/text_buffer.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

// A kind expected, with its count and the first case: the offset of the
// first occurrence of `at` in the text (from `from` on).
struct Expect {
    velmora_warning_kind kind;
    size_t count;
    std::string at;
    size_t from = 0;
};

struct KindCase {
    const char* what;
    std::string text;
    std::vector<Expect> expected;
};

std::string bytes(const char* p, size_t n) { return std::string(p, n); }

std::vector<KindCase> kind_cases() {
    using K = velmora_warning_kind;
    const K xml = VELMORA_WARNING_XML_CHARACTER, utf8 = VELMORA_WARNING_NOT_UTF8, sur = VELMORA_WARNING_SURROGATE,
            after = VELMORA_WARNING_AFTER_ROOT, dup = VELMORA_WARNING_DUPLICATE_KEY;
    std::string many = "{";
    for (int i = 0; i < 100; ++i) many += "\"k" + std::to_string(99 - i) + "\":" + std::to_string(i) + ",";
    many += "\"k42\":\"again\",\"k7\":1,\"k42\":2}";
    return {
        {"clean text", "{\"a\":[\"x\",1,true,null,\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"],\"\xef\xbf\xbd\":\"\\u0009\\n\\r\\u007f\\u0085\"}", {}},
        {"a raw control in a string", "[\"a\x01z\"]", {{xml, 1, "\x01"}}},
        {"a key's controls are written escaped", "{\"k\x01\\u0000\\b\":1}", {}},
        {"also in an object that drops a twin", "{\"k\\u0001\":1,\"k\\u0001\":\"\\u0002\"}",
         {{dup, 1, "\"k\\u0001\":\""}, {xml, 1, "\\u0002"}}},
        {"\\b, \\f and \\u0000 in a string", "[\"\\b\",\"x\\f\\u0000\"]", {{xml, 3, "\\b"}}},
        {"U+FFFE and U+FFFF, escaped or raw, keys too", "{\"\\uFFFE\":\"\xef\xbf\xbf\"}", {{xml, 2, "\\uFFFE"}}},
        {"other noncharacters are XML characters", "[\"\xef\xb7\x90\xf0\x9f\xbf\xbf\xf4\x8f\xbf\xbf\"]", {}},
        {"a lone byte", "[\"ab\xff\"]", {{utf8, 1, "\xff"}}},
        {"a byte kept after a backslash", "[\"\\\xe5\",\"\\\x02\"]", {{utf8, 1, "\xe5"}, {xml, 1, "\x02"}}},
        {"a sequence cut short by the quote", "[\"ab\xe2\x82\"]", {{utf8, 1, "\xe2"}}},
        {"overlong, surrogate, beyond U+10FFFF: one case each",
         "[\"\xc0\x80\",\"\xed\xa0\x80\",\"\xf4\x90\x80\x80\",\"\x80\x80\x80\"]", {{utf8, 4, "\xc0"}}},
        {"bytes that are not UTF-8 in a key", "{\"a\xfe\":1}", {{utf8, 1, "\xfe"}}},
        {"a lone high surrogate", "[\"\\uD800x\"]", {{sur, 1, "\\uD800"}}},
        {"a lone low surrogate, then a pair", "[\"\\uDC00\\uD83D\\uDE00\"]", {{sur, 1, "\\uDC00"}}},
        {"a high surrogate before another pair", "[\"\\uD800\\uD800\\uDC00\"]", {{sur, 1, "\\uD800"}}},
        {"text after the root", "{\"a\":1} trailing", {{after, 1, "trailing"}}},
        {"JSON Lines", "{\"a\":1}\n{\"b\":2}\n", {{after, 1, "{\"b\""}}},
        {"a control byte after the root", "[1]\n\x01", {{after, 1, "\x01"}}},
        {"a '/' that starts no comment after the root", "[1] /* c */", {{after, 1, "/*"}}},
        {"blanks and line comments after the root are nothing", "[1]  // done\n\t\r\n// more", {}},
        {"the caller's text goes on after a NUL", bytes("{\"a\":1}\0{\"b\":2}", 15), {{after, 1, bytes("\0", 1)}}},
        {"a NUL that ends the caller's text", bytes("{\"a\":1} \0", 9), {}},
        {"a key given twice", "{\"a\":1,\"a\":2}", {{dup, 1, "\"a\"", 2}}},
        {"a key given three times", "{\"b\":0,\"a\":1,\"a\":2,\"c\":3,\"a\":4}", {{dup, 2, "\"a\":2"}}},
        {"twins among many members", many, {{dup, 3, "\"k42\":\"again\""}}},
        {"the replaced value's findings are not written",
         "{\"a\":{\"x\":\"\\u0000\",\"x\":2},\"a\":3}", {{dup, 1, "\"a\":3"}}},
        {"nor those of an array given up", "[[\"\\u0000\" {\"b\":\"\xff\"}]", {{utf8, 1, "\xff"}}},
        {"nor a key whose value failed", "{\"\\uffff\":}", {}},
        {"offsets count the byte-order mark", "\xef\xbb\xbf[\"\\u0001\"]", {{xml, 1, "\\u0001"}}},
        {"every kind at once", "{\"d\":1,\"d\":\"\\u0002\xff\\uDBFF\"} x",
         {{xml, 1, "\\u0002"}, {utf8, 1, "\xff"}, {sur, 1, "\\uDBFF"}, {after, 1, "x"}, {dup, 1, "\"d\":\""}}},
    };
}

velmora_options options_for(velmora_xml_format format, uint32_t flags = 0) {
    velmora_options o{};
    o.size = sizeof o;
    o.format = format;
    o.flags = flags;
    return o;
}

// The warnings a memory call reports, checked against the case; the
// offsets of the expected first cases.
void expect_warnings(const KindCase& c, const velmora_report& r, const std::string& how) {
    for (int kind = 0; kind < VELMORA_WARNING_KINDS; ++kind) {
        if (kind == VELMORA_WARNING_NUMBER) continue;  // numbers are looked at elsewhere
        const velmora_warning& w = r.warnings[kind];
        const Expect* e = nullptr;
        for (const Expect& x : c.expected)
            if (x.kind == kind) e = &x;
        if (!e) {
            EXPECT_EQ(w.count, 0u) << how << ": " << c.what << ", kind " << velmora_warning_text(kind);
            continue;
        }
        EXPECT_EQ(w.count, e->count) << how << ": " << c.what;
        const size_t offset = c.text.find(e->at, e->from);
        ASSERT_NE(offset, std::string::npos) << c.what;
        EXPECT_EQ(w.offset, offset) << how << ": " << c.what;
    }
}

TEST(JsonWarnings, EachKindWithItsFirstCase) {
    for (const KindCase& c : kind_cases()) {
        for (const velmora_xml_format format :
             {VELMORA_FORMAT_JSONX, VELMORA_FORMAT_JELEMENT, VELMORA_FORMAT_JELEMENT_VALUE, VELMORA_FORMAT_NAMED}) {
            const velmora_options o = options_for(format);
            velmora_report r = fresh_report();
            char* out = nullptr;
            size_t size = 0;
            const velmora_status s = velmora_json_to_xml_ex(c.text.data(), c.text.size(), &o, &out, &size, &r);
            // Two dialects cannot name elements after some keys.
            if (s == VELMORA_ERROR_KEY && format != VELMORA_FORMAT_JSONX) continue;
            ASSERT_EQ(s, VELMORA_OK) << c.what;
            expect_warnings(c, r, "memory, format " + std::to_string(format));
            EXPECT_EQ(r.reason[0], '\0');
            // The bytes written are those of the function without a report.
            char* plain = nullptr;
            size_t plain_size = 0;
            ASSERT_EQ(velmora_json_to_xml_format(c.text.data(), c.text.size(), &plain, &plain_size, format), VELMORA_OK);
            EXPECT_EQ(std::string(out, size), std::string(plain, plain_size)) << c.what;
            velmora_free(out);
            velmora_free(plain);
        }
    }
}

// A file reports what the same text in memory does: counts, offsets,
// lines and columns.
TEST(JsonWarnings, FilesReportWhatMemoryDoes) {
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    std::vector<KindCase> cases = kind_cases();
    // Over several lines, so that lines and columns are counted too.
    cases.push_back({"lines", "[1,\n 2,\n \"\\u0003\",\n \"\xff\"\n]\n\n{}", {}});
    for (const KindCase& c : cases) {
        const std::string text = c.text;
        write_file(in, text);
        velmora_report from_file = fresh_report(), from_memory = fresh_report();
        const velmora_options o = options_for(VELMORA_FORMAT_JSONX);
        ASSERT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, &from_file), VELMORA_OK) << c.what;
        char* xml = nullptr;
        size_t size = 0;
        ASSERT_EQ(velmora_json_to_xml_ex(text.data(), text.size(), &o, &xml, &size, &from_memory), VELMORA_OK);
        velmora_free(xml);
        for (int kind = 0; kind < VELMORA_WARNING_KINDS; ++kind) {
            const velmora_warning& f = from_file.warnings[kind];
            const velmora_warning& m = from_memory.warnings[kind];
            EXPECT_EQ(f.count, m.count) << c.what << ", kind " << kind;
            if (!m.count) continue;
            EXPECT_EQ(f.offset, m.offset) << c.what;
            EXPECT_EQ(f.line, m.line) << c.what;
            EXPECT_EQ(f.column, m.column) << c.what;
        }
        if (std::string(c.what) == "lines") {
            EXPECT_EQ(from_file.warnings[VELMORA_WARNING_XML_CHARACTER].line, 3u);
            EXPECT_EQ(from_file.warnings[VELMORA_WARNING_XML_CHARACTER].column, 3u);
            EXPECT_EQ(from_file.warnings[VELMORA_WARNING_NOT_UTF8].line, 4u);
            EXPECT_EQ(from_file.warnings[VELMORA_WARNING_AFTER_ROOT].line, 7u);
            EXPECT_EQ(from_file.warnings[VELMORA_WARNING_AFTER_ROOT].column, 1u);
        }
    }
}

// A file's text ends at a NUL and at a 0x1A: what follows either is text
// after the root, a lone end marker at the very end is not.  Offsets are
// those of the text as read (CR LF read as LF); lines and columns count on
// the file.
TEST(JsonWarnings, FilesCutAtNulAndControlZ) {
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    const struct {
        std::string file;
        size_t count, offset, line, column;
    } cases[] = {
        {"{}\x1a", 0, 0, 0, 0},
        {"{}\r\n\x1a", 0, 0, 0, 0},
        {"{}\x1a{\"b\":2}", 1, 2, 1, 3},
        {"{}\r\n\x1a\r\n", 1, 3, 2, 1},
        {bytes("{}\0", 3), 0, 0, 0, 0},
        {bytes("{}\0\x1a", 4), 0, 0, 0, 0},  // the 0x1A ends the text first: the NUL is its last byte
        {bytes("{}\x1a\0", 4), 1, 2, 1, 3},
        {bytes("{}\r\n\0{}", 7), 1, 3, 2, 1},
        {bytes("{} x\0y", 6), 2, 3, 1, 4},     // the stray x, then the text after the NUL
    };
    for (const auto& c : cases) {
        write_file(in, c.file);
        velmora_report r = fresh_report();
        ASSERT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), nullptr, &r), VELMORA_OK);
        const velmora_warning& w = r.warnings[VELMORA_WARNING_AFTER_ROOT];
        EXPECT_EQ(w.count, c.count) << c.file;
        if (!c.count) continue;
        EXPECT_EQ(w.offset, c.offset) << c.file;
        EXPECT_EQ(w.line, c.line) << c.file;
        EXPECT_EQ(w.column, c.column) << c.file;
    }
}

// The pieces that cross the reader's sixteen-byte blocks, and where each
// lands in the text: at 14 to 17 and 30 to 33 of a string, the string at
// the very end of the text (its padding behind it), after an escape that
// makes the decoded text lag its source, inside keys and values.
TEST(JsonWarnings, CasesAtTheEdgesOfBlocks) {
    const struct {
        const char* piece;
        velmora_warning_kind kind;  // VELMORA_WARNING_KINDS: a piece XML carries
    } pieces[] = {
        {"\x01", VELMORA_WARNING_XML_CHARACTER},
        {"\\u0000", VELMORA_WARNING_XML_CHARACTER},
        {"\xef\xbf\xbe", VELMORA_WARNING_XML_CHARACTER},
        {"\xff", VELMORA_WARNING_NOT_UTF8},
        {"\xe2\x82", VELMORA_WARNING_NOT_UTF8},
        {"\xf0\x9f\x98", VELMORA_WARNING_NOT_UTF8},
        {"\xed\xbf\xbf", VELMORA_WARNING_NOT_UTF8},
        {"\\uDFFF", VELMORA_WARNING_SURROGATE},
        {"\xe2\x82\xac", VELMORA_WARNING_KINDS},
        {"\xf0\x9f\x98\x80", VELMORA_WARNING_KINDS},
        {"\t\n", VELMORA_WARNING_KINDS},
    };
    for (const auto& p : pieces) {
        for (const char* lead : {"", "\\/"}) {
            for (size_t at : {0u, 1u, 13u, 14u, 15u, 16u, 17u, 29u, 30u, 31u, 32u, 33u}) {
                for (size_t after : {0u, 1u, 2u, 15u, 16u, 17u}) {
                    for (const bool key : {false, true}) {
                        // A key holding a control byte writes it escaped.
                        const bool counts = p.kind != VELMORA_WARNING_KINDS &&
                                            !(key && p.kind == VELMORA_WARNING_XML_CHARACTER && p.piece[0] != '\xef');
                        std::string body = lead;
                        body += std::string(at > body.size() ? at - body.size() : 0, 'a');
                        const size_t piece_at = body.size();
                        body += p.piece;
                        body += std::string(after, 'z');
                        // The string closes at the text's end: the NUL and the
                        // padding follow its quote and the bracket.
                        const std::string text = key ? "{\"" + body + "\":1}" : "[\"" + body + "\"]";
                        velmora_report r = fresh_report();
                        char* out = nullptr;
                        size_t size = 0;
                        ASSERT_EQ(velmora_json_to_xml_ex(text.data(), text.size(), nullptr, &out, &size, &r),
                                  VELMORA_OK)
                            << text;
                        for (int kind = 0; kind < VELMORA_WARNING_KINDS; ++kind) {
                            const bool expected = counts && kind == p.kind;
                            EXPECT_EQ(r.warnings[kind].count, expected ? 1u : 0u) << text << " kind " << kind;
                            if (expected) {
                                EXPECT_EQ(r.warnings[kind].offset, piece_at + 2) << text;
                            }
                        }
                        // The string's bytes reach the XML: the last filler
                        // bytes, just before the end tag, came through.
                        const std::string xml(out, size);
                        if (!key) {
                            EXPECT_NE(xml.find(std::string(after, 'z') + "</json:string>"), std::string::npos) << text;
                        }
                        velmora_free(out);
                    }
                }
            }
        }
    }
}

// With VELMORA_STRICT every kind refuses the conversion before any output
// is opened: no file, nothing on standard output, no memory handed over.
TEST(JsonWarnings, StrictRefusesEveryKindWithNoOutput) {
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml"), captured = dir.file("captured");
    const velmora_options strict = options_for(VELMORA_FORMAT_JSONX, VELMORA_STRICT);
    for (const KindCase& c : kind_cases()) {
        const bool warned = !c.expected.empty();
        velmora_report r = fresh_report();
        char* xml = reinterpret_cast<char*>(1);
        size_t size = 7;
        const velmora_status s = velmora_json_to_xml_ex(c.text.data(), c.text.size(), &strict, &xml, &size, &r);
        if (!warned) {
            EXPECT_EQ(s, VELMORA_OK) << c.what;
            velmora_free(xml);
            continue;
        }
        EXPECT_EQ(s, VELMORA_ERROR_UNFAITHFUL) << c.what;
        EXPECT_EQ(xml, nullptr);
        EXPECT_EQ(size, 0u);
        expect_warnings(c, r, "strict memory");

        // Files take no NUL in the middle; the 0x1A plays its part there.
        std::string text = c.text;
        if (text.find('\0') != std::string::npos) text[text.find('\0')] = '\x1a';
        write_file(in, text);
        velmora_report f = fresh_report();
        EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &strict, &f), VELMORA_ERROR_UNFAITHFUL) << c.what;
        EXPECT_FALSE(file_exists(out)) << c.what;
        for (const Expect& e : c.expected) EXPECT_EQ(f.warnings[e.kind].count, e.count) << c.what;

        write_file(captured, "");
        const Outcome o = in_child(stdout_into(captured),
                                   [&] { return velmora_json2xml_file_ex(in.c_str(), "-", &strict, nullptr); });
        EXPECT_EQ(o.status, VELMORA_ERROR_UNFAITHFUL) << c.what;
        EXPECT_EQ(read_file(captured), "") << c.what;
    }
}

}  // namespace

namespace {

// The caller's text is copied a piece at a time up to its first NUL
// (kNulSearchPiece): a NUL one byte before, at and after a piece's end,
// with a byte after it or with none, tells text after the root or none.
TEST(JsonWarnings, ANulAtThePiecesOfTheCopy) {
    const size_t piece = velmora::kNulSearchPiece;
    for (const size_t nul : {piece - 1, piece, piece + 1}) {
        // A root and blanks up to the NUL.
        std::string text = "[1]";
        text += std::string(nul - text.size(), ' ');
        text += '\0';
        for (const bool more : {false, true}) {
            const std::string given = more ? text + "{}" : text;
            velmora_report r = fresh_report();
            char* out = nullptr;
            size_t size = 0;
            ASSERT_EQ(velmora_json_to_xml_ex(given.data(), given.size(), nullptr, &out, &size, &r), VELMORA_OK);
            velmora_free(out);
            const velmora_warning& w = r.warnings[VELMORA_WARNING_AFTER_ROOT];
            EXPECT_EQ(w.count, more ? 1u : 0u) << nul;
            if (more) {
                EXPECT_EQ(w.offset, nul);
            }
        }
    }
}

// Objects of many members are ordered another way: twins are found on
// both sides of that size, and at it.
TEST(JsonWarnings, KeysGivenTwiceAroundTheManyMembersSize) {
    for (const size_t n : {size_t{63}, size_t{64}, size_t{65}, size_t{66}}) {
        // Members in falling order, the last one repeating the first.
        std::string text = "{";
        for (size_t i = 0; i < n - 1; ++i) text += "\"m" + std::to_string(1000 - i) + "\":" + std::to_string(i) + ",";
        const size_t repeated = text.size();
        text += "\"m1000\":\"last\"}";
        velmora_report r = fresh_report();
        char* out = nullptr;
        size_t size = 0;
        ASSERT_EQ(velmora_json_to_xml_ex(text.data(), text.size(), nullptr, &out, &size, &r), VELMORA_OK);
        const std::string xml(out, size);
        velmora_free(out);
        EXPECT_EQ(r.warnings[VELMORA_WARNING_DUPLICATE_KEY].count, 1u) << n;
        EXPECT_EQ(r.warnings[VELMORA_WARNING_DUPLICATE_KEY].offset, repeated) << n;
        // The last value is the one written.
        EXPECT_NE(xml.find("name=\"m1000\">last<"), std::string::npos) << n;
    }
}

}  // namespace
