// XML given in UTF-16 or in a declared 8-bit encoding, end to end: in
// memory and in files, through the _ex functions and the exports, each
// result compared with that of the same document written in UTF-8; errors
// and warnings placed in the caller's bytes.  The encoded documents are
// Python's (support/python_codecs.h).
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/marked_text.h"
#include "support/python_codecs.h"
#include "support/test_support.h"
#include "support/utf16_units.h"
#include "text/cancel_check.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

struct Outcome {
    velmora_status status = VELMORA_OK;
    std::string output;  // the JSON, or the output file's bytes
    velmora_xml_error error{};
    velmora_report report{};
};

velmora_options options(velmora_encoding_mode mode, uint32_t flags) {
    velmora_options o{};
    o.size = sizeof o;
    o.encoding = mode;
    o.flags = flags;
    return o;
}

Outcome memory_ex(const std::string& xml, velmora_encoding_mode mode = VELMORA_ENCODING_AS_IS, uint32_t flags = 0) {
    Outcome r;
    r.report.size = sizeof r.report;
    const velmora_options o = options(mode, flags);
    char* out = nullptr;
    size_t size = 0;
    r.status = velmora_xml_to_json_ex(xml.data(), xml.size(), &o, &out, &size, &r.report);
    if (out) r.output.assign(out, size);
    velmora_free(out);
    r.error = r.report.xml_error;
    return r;
}

Outcome file_ex(const ScratchDir& dir, const std::string& xml, velmora_encoding_mode mode = VELMORA_ENCODING_AS_IS,
                uint32_t flags = 0) {
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    write_file(in, xml);
    ::unlink(out.c_str());
    Outcome r;
    r.report.size = sizeof r.report;
    const velmora_options o = options(mode, flags);
    r.status = velmora_xml2json_file_ex(in.c_str(), out.c_str(), &o, &r.report);
    if (file_exists(out)) r.output = read_file(out);
    r.error = r.report.xml_error;
    return r;
}

Outcome memory_export(const std::string& xml) {
    Outcome r;
    char* out = nullptr;
    size_t size = 0;
    r.status = velmora_xml_to_json(xml.data(), xml.size(), &out, &size, &r.error);
    if (out) r.output.assign(out, size);
    velmora_free(out);
    return r;
}

Outcome file_export(const ScratchDir& dir, const std::string& xml) {
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    write_file(in, xml);
    ::unlink(out.c_str());
    Outcome r;
    r.status = ConvertXML2Json(in.c_str(), out.c_str()) == 1 ? VELMORA_OK : VELMORA_ERROR_SYNTAX;
    if (file_exists(out)) r.output = read_file(out);
    return r;
}

struct Path {
    const char* name;
    bool file;
    std::function<Outcome(const ScratchDir&, const std::string&)> run;
};

const std::vector<Path>& paths() {
    static const std::vector<Path> all = {
        {"velmora_xml_to_json_ex", false, [](const ScratchDir&, const std::string& x) { return memory_ex(x); }},
        {"velmora_xml_to_json", false, [](const ScratchDir&, const std::string& x) { return memory_export(x); }},
        {"velmora_xml2json_file_ex", true, [](const ScratchDir& d, const std::string& x) { return file_ex(d, x); }},
        {"ConvertXML2Json", true, [](const ScratchDir& d, const std::string& x) { return file_export(d, x); }},
    };
    return all;
}

// The four ways a UTF-16 text opens.
struct Form {
    const char* codec;
    const char* mark;
};
const Form kForms[] = {
    {"utf-16-le", "\xFF\xFE"}, {"utf-16-le", ""}, {"utf-16-be", "\xFE\xFF"}, {"utf-16-be", ""}};

// Many texts through Python at once: add() them, run(), then take them.
class Encoded {
public:
    size_t add(const std::string& utf8, const std::string& codec) {
        calls_.push_back({true, codec, utf8});
        return calls_.size() - 1;
    }
    bool run() { return python_codecs(calls_, results_); }
    const std::string& operator[](size_t i) const { return results_.at(i).bytes; }

private:
    std::vector<CodecCall> calls_;
    std::vector<CodecResult> results_;
};

#define REQUIRE_PYTHON() \
    if (!have_python()) GTEST_SKIP() << "no " << kPython << " to encode the fixtures"

std::string without_cr_lf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// ---- UTF-16 ------------------------------------------------------------------

// Documents with the characters whose UTF-16 holds the bytes the frame's
// rules look for: U+011A (1A 01), U+0100 (00 01), U+0D0A and U+0A0D (0D 0A
// in one order or the other), U+0A00; CR LF and lone CRs, a pair of
// surrogates, a declaration naming UTF-16, the text ended by U+0000 or
// U+001A, malformed documents.
const std::string kDocuments[] = {
    "<a x=\"\xC4\x9A\">\xC4\x9A&#x11A;\xE0\xB4\x80\xE2\x80\x94\xF0\x9F\x98\x80</a>",
    std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<r>\r\n <b>\xE0\xB4\x8A\xE0\xA8\x8D\xC4\x80</b>\r\n") +
        " <c k='v\xE0\xA8\x80'>one\r\ntwo\rthree\r</c>\r\n</r>\r\n",
    "<r><a>1</a><a>\xF0\x9F\x98\x80</a><!-- \xC4\x9A --><![CDATA[\xE0\xB4\x80<]]></r>",
    std::string("<a>x</a>\0<b>", 12),
    "<a>\xC4\x9A</a>\x1A<b>",
    "<a>\xC4\x9A\r</a>\r",
    "<a>\xC4\x9A</b",
    "<",
    "<a b=1/>",
};

TEST(XmlEncodings, Utf16GivesWhatItsUtf8Gives) {
    REQUIRE_PYTHON();
    Encoded encoded;
    std::vector<std::vector<size_t>> index;
    for (const std::string& utf8 : kDocuments) {
        index.emplace_back();
        for (const Form& form : kForms) index.back().push_back(encoded.add(utf8, form.codec));
    }
    ASSERT_TRUE(encoded.run());
    ScratchDir dir;
    for (size_t d = 0; d < index.size(); ++d) {
        const std::string& utf8 = kDocuments[d];
        for (size_t f = 0; f < 4; ++f) {
            const std::string utf16 = kForms[f].mark + encoded[index[d][f]];
            for (const Path& path : paths()) {
                SCOPED_TRACE(std::string(path.name) + ", " + kForms[f].codec + (*kForms[f].mark ? " with" : " without") +
                             " mark, document " + std::to_string(d));
                const Outcome expected = path.run(dir, utf8);
                const Outcome got = path.run(dir, utf16);
                EXPECT_EQ(got.status, expected.status);
                EXPECT_EQ(got.output, expected.output);
                EXPECT_STREQ(got.error.message, expected.error.message);
            }
        }
    }
}

// Positions in the caller's bytes: the offset of the marked character's
// first byte, the line counted on its characters, the column in its bytes
// from the line's start (a mark's bytes included on the first line).
TEST(XmlEncodings, Utf16PositionsAreTheCallersBytes) {
    REQUIRE_PYTHON();
    struct Case {
        const char* marked;
        const char* message;
        bool in_file;
        bool in_memory;
    } cases[] = {
        {"<r>\r\n  <\xE0\xB4\x80 x=@1/>\r\n</r>", "expected ' or \"", true, true},
        {"<r>\n\xC4\x9A&#10;&#10;\n<b\xC4\x9A x@/></r>", "expected =", true, true},
        {"<r>\xC4\x9A\n\xF0\x9F\x98\x80<b>\n@", "unexpected end of data", true, true},
        {"<r>\xC4\x9A\n<b>@\x1A</b></r>", "unexpected end of data", true, false},
        {"<r>\xC4\x9A</r>\n@\x1A", "expected <", false, true},
        {"<r>\xC4\x9A\r\n<b>x@&#x110000;</b></r>", "invalid numeric character entity", true, true},
    };
    // Each case's whole text, and its text before the mark and before
    // the mark's line, in each form.
    Encoded encoded;
    std::vector<size_t> index;
    for (const Case& c : cases) {
        const Marked m = unmark(c.marked);
        const std::string before = m.text.substr(0, m.at);
        const size_t line_start = before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1;
        for (const Form& form : kForms) {
            index.push_back(encoded.add(m.text, form.codec));
            index.push_back(encoded.add(before, form.codec));
            index.push_back(encoded.add(before.substr(0, line_start), form.codec));
        }
    }
    ASSERT_TRUE(encoded.run());
    ScratchDir dir;
    size_t next = 0;
    for (const Case& c : cases) {
        const Marked m = unmark(c.marked);
        const std::string before = m.text.substr(0, m.at);
        size_t lines = 1;
        for (char ch : before) lines += ch == '\n';
        for (const Form& form : kForms) {
            const std::string mark = form.mark;
            const std::string text = mark + encoded[index[next]];
            const size_t offset = mark.size() + encoded[index[next + 1]].size();
            const size_t column = offset - (lines == 1 ? 0 : mark.size() + encoded[index[next + 2]].size()) + 1;
            next += 3;
            std::vector<Outcome> outcomes;
            if (c.in_memory) outcomes.push_back(memory_ex(text));
            if (c.in_file) outcomes.push_back(file_ex(dir, text));
            for (const Outcome& r : outcomes) {
                SCOPED_TRACE(std::string(c.marked) + " in " + form.codec + (mark.empty() ? "" : " with its mark"));
                ASSERT_EQ(r.status, VELMORA_ERROR_SYNTAX);
                EXPECT_STREQ(r.error.message, c.message);
                EXPECT_EQ(r.error.line, lines);
                EXPECT_EQ(r.error.column, column);
                // The reference's value goes where its "&" was: the
                // offset is the write position's, which is the mark here.
                EXPECT_EQ(r.error.offset, offset);
            }
        }
    }
}

// Unpaired surrogates are refused, with their place: text carried into
// the JSON would not be UTF-8.  So is half a code unit at the end.  After
// the character that ends the text nothing is looked at.
TEST(XmlEncodings, Utf16FaultsAreRefusedWhereTheyStand) {
    ScratchDir dir;
    for (const bool be : {false, true}) {
        const std::string head = ascii_units("<a>\nx", be);  // line 2 starts at byte 8
        struct Case {
            std::string text;
            const char* message;  // null: converts
            size_t offset;
            bool in_memory, in_file;
        } cases[] = {
            {head + units({0xD800}, be) + ascii_units("y</a>", be), "unpaired surrogate", 10, true, true},
            {head + units({0xDC00, 0xD800}, be) + ascii_units("</a>", be), "unpaired surrogate", 10, true, true},
            {head + units({0xD83D, 0xD83D, 0xDE00}, be) + ascii_units("</a>", be), "unpaired surrogate", 10, true,
             true},
            {head + ascii_units("</a>", be) + units({0xD83D}, be), "unpaired surrogate", 18, true, true},
            {head + ascii_units("</a>", be) + "\x3C", "incomplete UTF-16 character", 18, true, true},
            {head + ascii_units("</a>", be) + units({0, 0xD800}, be) + "\x3C", nullptr, 0, true, true},
            {head + ascii_units("</a>", be) + units({0x1A, 0xDC00}, be), nullptr, 0, false, true},
            {head + ascii_units("</a>", be) + units({0x1A, 0xDC00}, be), "unpaired surrogate", 20, true, false},
        };
        for (const Case& c : cases) {
            std::vector<Outcome> outcomes;
            if (c.in_memory) outcomes.push_back(memory_ex(c.text));
            if (c.in_file) outcomes.push_back(file_ex(dir, c.text));
            for (const Outcome& r : outcomes) {
                SCOPED_TRACE(std::string(be ? "big" : "little") + " endian, " + (c.message ? c.message : "converts"));
                if (!c.message) {
                    EXPECT_EQ(r.status, VELMORA_OK);
                    EXPECT_EQ(r.output.substr(0, 10), "{\"a\":\"\\nx\"");
                    continue;
                }
                ASSERT_EQ(r.status, VELMORA_ERROR_SYNTAX);
                EXPECT_STREQ(r.error.message, c.message);
                EXPECT_EQ(r.error.offset, c.offset);
                EXPECT_EQ(r.error.line, 2u);
                EXPECT_EQ(r.error.column, c.offset - 8 + 1);
            }
        }
    }
}

// UTF-32 with its little-endian mark would read as UTF-16 ended at once by
// U+0000, an empty document: it is refused instead.
TEST(XmlEncodings, Utf32IsRefused) {
    REQUIRE_PYTHON();
    const CodecResult utf32 = python_codec(true, "utf-32", "<r>x</r>");
    ASSERT_TRUE(utf32.ok);
    ASSERT_EQ(utf32.bytes.substr(0, 4), std::string("\xFF\xFE\0\0", 4));
    ScratchDir dir;
    for (const Outcome& r : {memory_ex(utf32.bytes), file_ex(dir, utf32.bytes), memory_ex(utf32.bytes, VELMORA_ENCODING_DECLARED)}) {
        EXPECT_EQ(r.status, VELMORA_ERROR_SYNTAX);
        EXPECT_STREQ(r.error.message, "unsupported encoding");
        EXPECT_EQ(r.error.offset, 0u);
        EXPECT_EQ(r.error.line, 1u);
        EXPECT_EQ(r.error.column, 1u);
        EXPECT_TRUE(r.output.empty());
    }
}

// The bytes of `utf8` in UTF-16: two per code unit, an astral character
// two units.
size_t utf16_size(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) == 0x80 ? 0 : c >= 0xF0 ? 4 : 2;
    return n;
}

// The reader's warnings in a UTF-16 text are those of its UTF-8, placed
// in its own bytes: the same count and line, the offset and column of the
// same character counted in UTF-16, from files and memory alike.
TEST(XmlEncodings, Utf16WarningsAreTheUtf8TextsPlacedInItsBytes) {
    REQUIRE_PYTHON();
    const std::string docs[] = {
        "<r>\r\n<a b='1' b='\xC4\x9A'>\xF0\x9F\x98\x80&nbsp;</a>\r\n<c>&#0;x</c>\r\n<d>\xC4\x9A&#xD800;</d>\r\n</r>",
        std::string("<r>\xC4\x9A\n</r>\n\0<x>", 13),
        "<r>\xC4\x9A</r>\n\x1A<x>",
    };
    Encoded encoded;
    std::vector<size_t> index;
    for (const std::string& doc : docs)
        for (const Form& form : kForms) index.push_back(encoded.add(doc, form.codec));
    ASSERT_TRUE(encoded.run());
    ScratchDir dir;
    size_t next = 0;
    for (const std::string& doc : docs) {
        // Where the reader noted each kind in the UTF-8 text, as given.
        const Outcome utf8 = memory_ex(doc);
        const Outcome utf8_file = file_ex(dir, doc);
        for (const Form& form : kForms) {
            const std::string mark = form.mark;
            const std::string text = mark + encoded[index[next++]];
            for (const bool file : {false, true}) {
                SCOPED_TRACE(std::string(form.codec) + (mark.empty() ? "" : " with its mark") + (file ? ", file" : ""));
                const Outcome r = file ? file_ex(dir, text) : memory_ex(text);
                const Outcome& expected = file ? utf8_file : utf8;
                EXPECT_EQ(r.status, expected.status);
                size_t kinds = 0;
                for (size_t kind = 0; kind < VELMORA_WARNING_KINDS; ++kind) {
                    const velmora_warning& got = r.report.warnings[kind];
                    // The place in the text as given: the in-memory one's,
                    // or, for what only a file's rules find (the 0x1A),
                    // the file's, whose offsets are the same where no CR
                    // LF came before.
                    const bool as_given = utf8.report.warnings[kind].count || doc.find('\r') != std::string::npos;
                    const velmora_warning& want = (as_given ? utf8 : utf8_file).report.warnings[kind];
                    EXPECT_EQ(got.count, expected.report.warnings[kind].count) << kind;
                    if (!want.count || !got.count) continue;
                    ++kinds;
                    const std::string before = doc.substr(0, want.offset);
                    const size_t line_start = want.line == 1 ? 0 : before.rfind('\n') + 1;
                    EXPECT_EQ(got.offset, mark.size() + utf16_size(before)) << kind;
                    EXPECT_EQ(got.line, want.line) << kind;
                    EXPECT_EQ(got.column, (want.line == 1 ? mark.size() : 0) + utf16_size(before.substr(line_start)) + 1)
                        << kind;
                }
                if (expected.status == VELMORA_OK) {
                    EXPECT_GT(kinds, 0u);
                }
            }
        }
    }
}

// A file is read a piece of kCancelInterval bytes at a time: a surrogate
// pair, a CR LF and a U+011A whose bytes lie on either side of a piece's
// edge, or start right at it, decode as anywhere else.
TEST(XmlEncodings, Utf16AcrossTheReadPieces) {
    REQUIRE_PYTHON();
    constexpr size_t n = velmora::kCancelInterval;
    const std::string specials[] = {"\xF0\x9F\x98\x80", "\r\n", "\xC4\x9A", "\r"};
    struct Doc {
        std::string utf8;
        std::string mark;
        size_t index;
    };
    std::vector<Doc> docs;
    Encoded encoded;
    for (const Form& form : {kForms[0], kForms[3]}) {
        for (const std::string& special : specials) {
            // Its first code unit at byte n - 2, n or n + 2, or its
            // second one there for a pair: "<r>" and the mark come first.
            for (size_t at : {n - 4, n - 2, n, n + 2}) {
                const size_t head = std::strlen(form.mark) + 6;
                const std::string utf8 = "<r>" + std::string((at - head) / 2, 't') + special + "u</r>";
                docs.push_back({utf8, form.mark, encoded.add(utf8, form.codec)});
            }
        }
    }
    ASSERT_TRUE(encoded.run());
    ScratchDir dir;
    for (const Doc& doc : docs) {
        const Outcome expected = file_ex(dir, doc.utf8);
        const Outcome got = file_ex(dir, doc.mark + encoded[doc.index]);
        ASSERT_EQ(expected.status, VELMORA_OK);
        EXPECT_EQ(got.status, VELMORA_OK);
        EXPECT_TRUE(got.output == expected.output) << doc.utf8.size() << " bytes, ending "
                                                   << got.output.substr(got.output.size() - 12);
    }
}

// ---- declared 8-bit encodings ------------------------------------------------

std::string declared(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>\n" + body;
}

// Transcoded, a text gives what the same document in UTF-8 gives, however
// its encoding is spelled.
TEST(XmlEncodings, DeclaredEncodingsAreTranscoded) {
    REQUIRE_PYTHON();
    const std::string body = "<r a=\"\xC3\xA9t\xC3\xA9\">caf\xC3\xA9 \xC3\xBF\xC2\xA0<b>\xC2\xAB\xC3\x80\xC2\xBB</b></r>";
    struct Case {
        const char* name;
        const char* codec;
    } cases[] = {
        {"ISO-8859-1", "latin-1"}, {"iso-8859-1", "latin-1"}, {"latin1", "latin-1"},       {"LATIN1", "latin-1"},
        {"l1", "latin-1"},         {"ISO_8859-1:1987", "latin-1"}, {"IBM819", "latin-1"}, {"csISOLatin1", "latin-1"},
        {"windows-1252", "cp1252"}, {"Windows-1252", "cp1252"}, {"cp1252", "cp1252"},
    };
    Encoded encoded;
    std::vector<size_t> index;
    for (const Case& c : cases) index.push_back(encoded.add(declared(c.name, body), c.codec));
    ASSERT_TRUE(encoded.run());
    ScratchDir dir;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string utf8 = declared(cases[i].name, body);
        const std::string bytes = encoded[index[i]];
        ASSERT_NE(bytes, utf8);
        const Outcome expected_memory = memory_export(utf8);
        const Outcome expected_file = file_export(dir, utf8);
        // A colon is not a byte of an encoding's name in a declaration:
        // such a document is not well-formed, which the strict mode refuses.
        const uint32_t flags = std::strchr(cases[i].name, ':') ? 0 : VELMORA_STRICT;
        const Outcome memory = memory_ex(bytes, VELMORA_ENCODING_DECLARED, flags);
        const Outcome file = file_ex(dir, crlf(bytes), VELMORA_ENCODING_DECLARED, flags);
        EXPECT_EQ(memory.status, VELMORA_OK) << memory.error.message;
        EXPECT_EQ(memory.output, expected_memory.output);
        EXPECT_EQ(file.status, VELMORA_OK) << file.error.message;
        EXPECT_EQ(file.output, expected_file.output);
        // Transcoded, nothing is left to warn of.
        EXPECT_EQ(memory.report.warnings[VELMORA_WARNING_ENCODING].count, 0u);
    }
}

// windows-1252's bytes 0x80 to 0xFF: the assigned ones as Python decodes
// them, the five it leaves unassigned (which Python refuses too) refused
// with their place.
TEST(XmlEncodings, Windows1252HighBytes) {
    REQUIRE_PYTHON();
    std::vector<CodecCall> calls;
    for (unsigned b = 0x80; b <= 0xFF; ++b) calls.push_back({false, "cp1252", std::string(1, static_cast<char>(b))});
    std::vector<CodecResult> decoded;
    ASSERT_TRUE(python_codecs(calls, decoded));
    std::string assigned;
    std::vector<unsigned char> unassigned;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (decoded[i].ok) {
            assigned += calls[i].bytes;
        } else {
            unassigned.push_back(static_cast<unsigned char>(calls[i].bytes[0]));
        }
    }
    EXPECT_EQ(unassigned, (std::vector<unsigned char>{0x81, 0x8D, 0x8F, 0x90, 0x9D}));
    const std::string doc = declared("windows-1252", "<r>\n<a>" + assigned + "</a></r>");
    const CodecResult utf8 = python_codec(false, "cp1252", doc);
    ASSERT_TRUE(utf8.ok);
    ScratchDir dir;
    EXPECT_EQ(memory_ex(doc, VELMORA_ENCODING_DECLARED).output, memory_export(utf8.bytes).output);
    EXPECT_EQ(file_ex(dir, doc, VELMORA_ENCODING_DECLARED).output, file_export(dir, utf8.bytes).output);
    const std::string head = declared("windows-1252", "<r>\n<a>\x80\x9F");
    for (unsigned char b : unassigned) {
        const std::string text = head + static_cast<char>(b) + "</a></r>";
        for (const Outcome& r : {memory_ex(text, VELMORA_ENCODING_DECLARED), file_ex(dir, text, VELMORA_ENCODING_DECLARED)}) {
            SCOPED_TRACE(static_cast<int>(b));
            ASSERT_EQ(r.status, VELMORA_ERROR_SYNTAX);
            EXPECT_STREQ(r.error.message, "byte unassigned in windows-1252");
            EXPECT_EQ(r.error.offset, head.size());
            EXPECT_EQ(r.error.line, 3u);
            EXPECT_EQ(r.error.column, 6u);
            EXPECT_TRUE(r.output.empty());
        }
    }
}

// What the declared mode refuses, and where; and what it leaves as it is.
TEST(XmlEncodings, DeclaredModeRefusalsAndTextsLeftAsTheyAre) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string marked;  // '@' where the refusal is placed
        const char* message;  // null: converts as the bytes are
    } cases[] = {
        {"US-ASCII with a high byte", declared("US-ASCII", "<r>\r\n<a>x@\xC3\xA9</a></r>"), "byte outside US-ASCII"},
        {"ascii spelled otherwise", declared("ascii", "<r>\r\n<a>@\x80</a></r>"), "byte outside US-ASCII"},
        {"Shift_JIS", declared("@Shift_JIS", "<r>\x82\xA0</r>"), "unsupported encoding"},
        {"an unknown name", "<?xml version='1.0' encoding = '@bogus' standalone='yes'?><r/>", "unsupported encoding"},
        {"unsupported, nothing high", declared("@KOI8-R", "<r/>"), "unsupported encoding"},
        {"US-ASCII, nothing high", declared("US-ASCII", "<r>x</r>"), nullptr},
        {"UTF-8 declared", declared("utf-8", "<r>\xC3\xA9</r>"), nullptr},
        {"UTF-16 declared on bytes", declared("UTF-16", "<r>\xC3\xA9</r>"), nullptr},
        {"no declaration", "<r>\xC3\xA9</r>", nullptr},
        {"a declaration without an encoding", "<?xml version='1.0'?><r>\xC3\xA9</r>", nullptr},
        {"a UTF-8 mark wins", "\xEF\xBB\xBF" + declared("ISO-8859-1", "<r>\xC3\xA9</r>"), nullptr},
        {"a mark wins over an unsupported name", "\xEF\xBB\xBF" + declared("Shift_JIS", "<r>\xC3\xA9</r>"), nullptr},
        {"not at the very start", " " + declared("Shift_JIS", "<r>\xC3\xA9</r>"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Marked m = c.message ? unmark(c.marked) : Marked{c.marked, 0};
        const Outcome memory = memory_ex(m.text, VELMORA_ENCODING_DECLARED);
        const Outcome file = file_ex(dir, m.text, VELMORA_ENCODING_DECLARED);
        if (!c.message) {
            EXPECT_EQ(memory.status, VELMORA_OK);
            EXPECT_EQ(memory.output, memory_export(m.text).output);
            EXPECT_EQ(file.output, file_export(dir, m.text).output);
            continue;
        }
        const std::string before = without_cr_lf(m.text.substr(0, m.at));
        const size_t line_start = before.rfind('\n') == std::string::npos ? 0 : before.rfind('\n') + 1;
        size_t lines = 1;
        for (char ch : before) lines += ch == '\n';
        // In memory the CR stays a byte of the text; a file's offset is
        // counted after CR LF became LF, as for any file.
        for (const Outcome* r : {&memory, &file}) {
            ASSERT_EQ(r->status, VELMORA_ERROR_SYNTAX);
            EXPECT_STREQ(r->error.message, c.message);
            EXPECT_EQ(r->error.line, lines);
            EXPECT_EQ(r->error.column, before.size() - line_start + 1);
            EXPECT_TRUE(r->output.empty());
        }
        EXPECT_EQ(memory.error.offset, m.at);
        EXPECT_EQ(file.error.offset, before.size());
    }
}

// By default the bytes are read as they are; a declaration of another
// encoding than UTF-8 or UTF-16 with bytes from 0x80 up is a warning
// (every such byte counted, the first placed), and strict refuses it.
TEST(XmlEncodings, DefaultModeWarnsOfBytesLeftUnconverted) {
    ScratchDir dir;
    const std::string warned[] = {
        declared("ISO-8859-1", "<r a='\xE9'>\r\ncaf\xE9\xFF</r>"),
        declared("Shift_JIS", "<r>\r\n<a>\x82\xA0</a></r>"),
        declared("US-ASCII", "<r>\r\n<a>\xC3\xA9</a></r>"),
    };
    for (const std::string& text : warned) {
        SCOPED_TRACE(text);
        size_t first = std::string::npos, count = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            if (static_cast<unsigned char>(text[i]) < 0x80) continue;
            if (!count++) first = i;
        }
        const std::string before = text.substr(0, first);
        const size_t line_start = before.rfind('\n') + 1;
        size_t lines = 1;
        for (char ch : before) lines += ch == '\n';
        const Outcome memory = memory_ex(text);
        const Outcome file = file_ex(dir, text);
        EXPECT_EQ(memory.status, VELMORA_OK);
        EXPECT_EQ(memory.output, memory_export(text).output);
        EXPECT_EQ(file.status, VELMORA_OK);
        EXPECT_EQ(file.output, file_export(dir, text).output);
        for (const Outcome* r : {&memory, &file}) {
            const velmora_warning& w = r->report.warnings[VELMORA_WARNING_ENCODING];
            EXPECT_EQ(w.count, count);
            EXPECT_EQ(w.line, lines);
            EXPECT_EQ(w.column, first - line_start + 1);
        }
        EXPECT_EQ(memory.report.warnings[VELMORA_WARNING_ENCODING].offset, first);
        // A file's offsets are counted after CR LF became LF.
        EXPECT_EQ(file.report.warnings[VELMORA_WARNING_ENCODING].offset, without_cr_lf(before).size());
        for (const Outcome& r : {memory_ex(text, VELMORA_ENCODING_AS_IS, VELMORA_STRICT),
                                 file_ex(dir, text, VELMORA_ENCODING_AS_IS, VELMORA_STRICT)}) {
            EXPECT_EQ(r.status, VELMORA_ERROR_UNFAITHFUL);
            EXPECT_TRUE(r.output.empty());
            EXPECT_EQ(r.report.warnings[VELMORA_WARNING_ENCODING].count, count);
        }
    }
    const std::string quiet[] = {
        declared("ISO-8859-1", "<r>plain</r>"),
        declared("UTF-8", "<r>\xC3\xA9</r>"),
        "\xEF\xBB\xBF" + declared("ISO-8859-1", "<r>\xC3\xA9</r>"),
        declared("ISO-8859-1", "<r>plain</r>") + std::string(1, '\0') + "\xE9",
    };
    for (const std::string& text : quiet) {
        EXPECT_EQ(memory_ex(text).report.warnings[VELMORA_WARNING_ENCODING].count, 0u) << text;
        EXPECT_EQ(file_ex(dir, text).report.warnings[VELMORA_WARNING_ENCODING].count, 0u) << text;
    }
}

// Text a host already decoded is UTF-8 whatever it declares or opens
// with: read as the bytes are, without a warning or a refusal.
TEST(XmlEncodings, Utf8ModeReadsTheBytesAsTheyAre) {
    ScratchDir dir;
    struct Case {
        std::string text;
        const char* result;  // the JSON, or the refusal's message
    } cases[] = {
        {declared("ISO-8859-1", "<r>\xC3\xA9</r>"), "{\"r\":\"\xC3\xA9\"}"},
        {declared("Shift_JIS", "<r>\xC3\xA9</r>"), "{\"r\":\"\xC3\xA9\"}"},
        {declared("US-ASCII", "<r>\xC3\xA9</r>"), "{\"r\":\"\xC3\xA9\"}"},
        {std::string("<\0r\0/\0>\0", 8), "expected element name or prefix"},
        {"\xFF\xFE<\0r\0/\0>\0", "expected <"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const bool converts = c.result[0] == '{';
        const Outcome memory = memory_ex(c.text, VELMORA_ENCODING_UTF8);
        const Outcome file = file_ex(dir, c.text, VELMORA_ENCODING_UTF8);
        EXPECT_EQ(memory.status, converts ? VELMORA_OK : VELMORA_ERROR_SYNTAX);
        EXPECT_EQ(file.status, memory.status);
        if (converts) {
            EXPECT_EQ(memory.output, c.result);
            EXPECT_EQ(file.output, std::string(c.result) + "\r\n");
        } else {
            EXPECT_STREQ(memory.error.message, c.result);
            EXPECT_STREQ(file.error.message, c.result);
            EXPECT_EQ(memory.error.offset, 0u + (c.text[0] == '<'));
        }
        EXPECT_EQ(memory.report.warnings[VELMORA_WARNING_ENCODING].count, 0u);
        EXPECT_EQ(file.report.warnings[VELMORA_WARNING_ENCODING].count, 0u);
    }
}

// A transcoded text's errors are placed in the caller's bytes, past the
// characters that took two or three bytes of UTF-8.
TEST(XmlEncodings, TranscodedPositionsAreTheCallersBytes) {
    ScratchDir dir;
    const std::string marked[] = {
        declared("latin1", "<r a='\xE9\xE9'>\r\n\xE9<b x=@1/></r>"),
        declared("windows-1252", "<r>\x80\x80\x80\r\n\x93<b>\x94</b>@"),
        declared("windows-1252", "<r>\x80&#10;\r\n\x93<b x@/>"),
    };
    for (const std::string& text : marked) {
        SCOPED_TRACE(text);
        const Marked m = unmark(text);
        const std::string before = without_cr_lf(m.text.substr(0, m.at));
        const size_t line_start = before.rfind('\n') + 1;
        const Outcome memory = memory_ex(m.text, VELMORA_ENCODING_DECLARED);
        const Outcome file = file_ex(dir, m.text, VELMORA_ENCODING_DECLARED);
        for (const Outcome* r : {&memory, &file}) {
            ASSERT_EQ(r->status, VELMORA_ERROR_SYNTAX);
            EXPECT_EQ(r->error.line, 3u);
            EXPECT_EQ(r->error.column, before.size() - line_start + 1);
        }
        EXPECT_EQ(memory.error.offset, m.at);
        EXPECT_EQ(file.error.offset, before.size());
    }
}

// A transcoded text's warnings are placed in its 8-bit bytes.
TEST(XmlEncodings, TranscodedWarningsAreTheCallersBytes) {
    ScratchDir dir;
    const std::string text = declared("latin1", "<r a='\xE9\xE9'>\r\n\xE9<b c='1' c='2'/>&nbsp;</r>") +
                             std::string(1, '\0') + "<x>";
    const size_t repeated = text.find("c='2'"), entity = text.find("&nbsp;"), nul = text.find('\0');
    struct Want {
        int kind;
        size_t offset;
    } wants[] = {{VELMORA_WARNING_REPEATED_ATTRIBUTE, repeated},
                 {VELMORA_WARNING_ENTITY, entity},
                 {VELMORA_WARNING_AFTER_ROOT, nul}};
    const Outcome memory = memory_ex(text, VELMORA_ENCODING_DECLARED);
    const Outcome file = file_ex(dir, text, VELMORA_ENCODING_DECLARED);
    for (const Want& w : wants) {
        SCOPED_TRACE(w.kind);
        const std::string before = text.substr(0, w.offset);
        const size_t column = w.offset - before.rfind('\n');
        for (const Outcome* r : {&memory, &file}) {
            const velmora_warning& got = r->report.warnings[w.kind];
            EXPECT_EQ(got.count, 1u);
            EXPECT_EQ(got.line, 3u);
            EXPECT_EQ(got.column, column);
        }
        EXPECT_EQ(memory.report.warnings[w.kind].offset, w.offset);
        // A file's offsets are counted after CR LF became LF.
        EXPECT_EQ(file.report.warnings[w.kind].offset, w.offset - 1);
    }
}

}  // namespace
