// The stages in front of the XML reader, on buffers: the UTF-16 decoder fed
// in pieces of every size, the declaration and its encoding names, the
// 8-bit tables' way back to the caller's bytes, and the line ends kept for
// an input that cannot be read again.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "entry/conversions.h"
#include "text/declared_encoding.h"
#include "text/line_ends.h"
#include "text/utf16_decoder.h"
#include "support/utf16_units.h"

namespace velmora {

// Where gtest looks for them: beside the type.
bool operator==(const SourcePosition& a, const SourcePosition& b) {
    // All three fields have to agree, so a right offset with a wrong line or column still fails a
    // test.
    return a.offset == b.offset && a.line == b.line && a.column == b.column;
}

std::ostream& operator<<(std::ostream& out, const SourcePosition& p) {
    return out << p.offset << '@' << p.line << ':' << p.column;
}

}  // namespace velmora

using namespace velmora;
using velmora_test::units;

namespace {

// What one decoding run leaves behind, copied out of the decoder so that two runs can be compared
// field by field. An empty error means there was none, and error_at then keeps its default value,
// which makes it comparable as well.
struct Decoded {
    std::string output;
    bool ended = false;
    std::string error;
    SourcePosition error_at, end_at;
};


// Decodes `bytes` fed in pieces cut at `cuts` (ascending offsets).
Decoded decode(const std::string& bytes, Utf16Rules rules, const std::vector<size_t>& cuts) {
    Utf16Decoder decoder(rules, 0);
    // Room for the bound of the whole text plus one slack for each call that may write:
    // cuts.size() + 1 feeds and the finish, hence the + 2.
    std::unique_ptr<char[]> out(new char[utf16_output_bound(bytes.size()) + kUtf16PieceSlack * (cuts.size() + 2)]);
    size_t written = 0, from = 0;
    std::vector<size_t> ends = cuts;
    // The text's end closes the last piece; with no cuts this is the only entry, and one feed
    // takes everything.
    ends.push_back(bytes.size());
    for (size_t to : ends) {
        written += decoder.feed(reinterpret_cast<const unsigned char*>(bytes.data()) + from, to - from, out.get() + written);
        from = to;
    }
    // The decoder can hold back the start of a character or line end until more input comes, so
    // the finish may still write and its count belongs to the output.
    written += decoder.finish(out.get() + written);
    Decoded d;
    d.output.assign(out.get(), written);
    d.ended = decoder.ended();
    // error() is null when nothing went wrong, and a std::string must not be built from a null
    // pointer.
    d.error = decoder.error() ? decoder.error() : "";
    d.error_at = decoder.error() ? decoder.error_position() : SourcePosition{};
    d.end_at = decoder.end_position();
    return d;
}

// Finds the input position behind output byte `target` without keeping any output: the null buffer
// makes the decoder only count. The target has to be set before the first feed, and found() is
// read after the finish, since the last bytes may be settled only there. `piece` must not be 0, or
// the loop would not advance; a piece longer than the text feeds it in one go.
SourcePosition watched(const std::string& bytes, Utf16Rules rules, uint64_t target, size_t piece) {
    Utf16Decoder decoder(rules, 0);
    decoder.watch(target);
    for (size_t at = 0; at < bytes.size(); at += piece)
        decoder.feed(reinterpret_cast<const unsigned char*>(bytes.data()) + at,
                     bytes.size() - at < piece ? bytes.size() - at : piece, nullptr);
    decoder.finish(nullptr);
    return decoder.found();
}

// Texts holding, next to one another, what a piece's edge can split: a
// surrogate pair, CR LF, lone CRs (one at the very end), the end
// characters with text after them, faults.
std::vector<std::string> split_texts(bool be) {
    // Some units only look like special characters when read as bytes: 0xA0D holds 0D and 0A,
    // 0x1A00 and 0x11A hold 1A, and none of them may act as a line end or an end mark. The text
    // with "\x01" appended has an odd number of bytes and so ends in half a unit.
    return {
        units({'<', 0xD83D, 0xDE00, '\r', '\n', '\r', 'x', 0x11A, 0xD00, '\n', '\r'}, be),
        units({'\r', '\r', '\n', '\n', 0xDBFF, 0xDFFF, 0}, be) + units({'a', 0xD800}, be),
        units({'a', 0x1A, 'b', 0xDC00}, be),
        units({'a', '\n', 'b', 0xD800, 'c'}, be),
        units({'a', '\r', 0xD83D}, be),
        units({'a', '\n', 'b'}, be) + "\x01",
        units({0xA0D, 0xD0A, 0x100, 0x1A00}, be),
    };
}

TEST(Utf16Decoder, AnySplitDecodesAsTheWhole) {
    for (const bool be : {false, true}) {
        for (const bool file : {false, true}) {
            const Utf16Rules rules{be, file};
            for (const std::string& text : split_texts(be)) {
                // The uncut run is the reference; its own correctness is not judged here but
                // against literal bytes in the next test.
                const Decoded whole = decode(text, rules, {});
                std::vector<size_t> bytewise;
                for (size_t i = 1; i < text.size(); ++i) bytewise.push_back(i);
                std::vector<std::vector<size_t>> splits = {bytewise};
                // The cuts at 0 and at text.size() add an empty piece before or after the whole
                // text, which must change nothing.
                for (size_t s = 0; s <= text.size(); ++s) splits.push_back({s});
                for (const auto& cuts : splits) {
                    SCOPED_TRACE(std::string(be ? "BE" : "LE") + (file ? " file" : " memory") + ", " +
                                 std::to_string(text.size()) + " bytes, " + std::to_string(cuts.size()) + " cuts from " +
                                 std::to_string(cuts.empty() ? 0 : cuts[0]));
                    const Decoded d = decode(text, rules, cuts);
                    // The fault and its position are compared along with the output, so a
                    // surrogate or half unit cut in two must be reported just as in the uncut
                    // text.
                    EXPECT_EQ(d.output, whole.output);
                    EXPECT_EQ(d.ended, whole.ended);
                    EXPECT_EQ(d.error, whole.error);
                    EXPECT_EQ(d.error_at, whole.error_at);
                    EXPECT_EQ(d.end_at, whole.end_at);
                }
                // Every output byte placed the same way whatever the
                // pieces, the one past the end included.
                for (size_t t = 0; t <= whole.output.size() + 1; ++t)
                    for (size_t piece : {size_t{1}, size_t{3}})
                        EXPECT_EQ(watched(text, rules, t, piece), watched(text, rules, t, text.size() + 1)) << t;
            }
        }
    }
}

TEST(Utf16Decoder, TheFramesRulesOnCharacters) {
    const bool be = false;
    const std::string text = units({'<', 0xD83D, 0xDE00, '\r', '\n', '\r', 'x', 0x11A, 0xD0A, '\n', '\r'}, be);
    const Decoded memory = decode(text, {be, false}, {});
    EXPECT_EQ(memory.output, "<\xF0\x9F\x98\x80\r\n\rx\xC4\x9A\xE0\xB4\x8A\n\r");
    EXPECT_FALSE(memory.ended);
    EXPECT_EQ(memory.end_at, (SourcePosition{22, 3, 3}));
    const Decoded file = decode(text, {be, true}, {});
    // In a file CR LF becomes one LF, while a lone CR stays, even as the last character; in memory
    // both characters were kept.
    EXPECT_EQ(file.output, "<\xF0\x9F\x98\x80\n\rx\xC4\x9A\xE0\xB4\x8A\n\r");
    // The pair's four bytes come from its high surrogate; CR LF's LF from
    // the CR; the line after it starts behind the LF.
    const std::vector<SourcePosition> expected = {
        {0, 1, 1}, {2, 1, 3}, {2, 1, 3}, {2, 1, 3}, {2, 1, 3}, {6, 1, 7}, {10, 2, 1}, {12, 2, 3},
        {14, 2, 5}, {14, 2, 5}, {16, 2, 7}, {16, 2, 7}, {16, 2, 7}, {18, 2, 9}, {20, 3, 1}, {22, 3, 3}};
    // The index is the output byte: 15 bytes were written, and the sixteenth entry is the place
    // one past them. Pieces of two bytes hand over one unit at a time, so the surrogate pair and
    // the CR LF are split on the way.
    for (size_t t = 0; t < expected.size(); ++t) EXPECT_EQ(watched(text, {be, true}, t, 2), expected[t]) << t;
    // U+0000 ends either text, U+001A a file's only.
    EXPECT_EQ(decode(units({'a', 0, 'b'}, be), {be, false}, {}).output, "a");
    // The literal is in two parts because the "b" would otherwise be read as a further digit of
    // the hex escape.
    EXPECT_EQ(decode(units({'a', 0x1A, 'b'}, be), {be, false}, {}).output, "a\x1A" "b");
    const Decoded cut = decode(units({'a', 0x1A, 'b'}, be), {be, true}, {});
    EXPECT_EQ(cut.output, "a");
    EXPECT_TRUE(cut.ended);
    // The end is the place of the U+001A itself, right behind the two bytes of "a", and not the
    // end of the input.
    EXPECT_EQ(cut.end_at, (SourcePosition{2, 1, 3}));
}

// The room a piece is given is its bound: a text of three-byte
// characters only fills it to the byte (under the sanitizers, one byte
// more is a fault), at sizes around the slack's.
TEST(Utf16Decoder, ThreeByteCharactersFillTheBound) {
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{4}, kUtf16PieceSlack - 1, kUtf16PieceSlack,
                     kUtf16PieceSlack + 1, size_t{1000}}) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += units({0xFFFD}, false);
        const size_t bound = utf16_output_bound(text.size());
        // U+FFFD takes two bytes in UTF-16 and three in UTF-8, so 1000 of them turn 2000 bytes
        // into 3000. If the bound were looser than that, this check would fail before any
        // decoding.
        ASSERT_EQ(bound, 3 * n);
        std::unique_ptr<char[]> out(new char[bound + kUtf16PieceSlack]);
        Utf16Decoder decoder({false, true}, 0);
        size_t written = decoder.feed(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.get());
        written += decoder.finish(out.get() + written);
        EXPECT_EQ(written, bound);
    }
}

// Without a byte order mark the text must start with "<" beside a NUL, and the side of the NUL
// tells the byte order. FF FE followed by two NULs is UTF-32, but with only one NUL behind it, it
// stays UTF-16. A UTF-8 mark counts as Bytes and is not skipped here.
TEST(Utf16Decoder, FormsOfTheFirstBytes) {
    struct Case {
        std::string bytes;
        TextForm form;
        size_t skip;
    } cases[] = {
        {"\xFF\xFE<\0", TextForm::Utf16Le, 2}, {"\xFE\xFF\0<", TextForm::Utf16Be, 2},
        {"\xFF\xFE", TextForm::Utf16Le, 2},      {std::string("\xFF\xFE\0\0", 4), TextForm::Utf32, 0},
        {std::string("\xFF\xFE\0", 3), TextForm::Utf16Le, 2}, {std::string("\xFF\xFE<\0\0\0", 6), TextForm::Utf16Le, 2},    {std::string("<\0", 2), TextForm::Utf16Le, 0},
        {std::string("\0<", 2), TextForm::Utf16Be, 0}, {"<a", TextForm::Bytes, 0},
        {"\xEF\xBB\xBF<", TextForm::Bytes, 0}, {std::string(" \0<\0", 4), TextForm::Bytes, 0},
        {"<", TextForm::Bytes, 0},             {"", TextForm::Bytes, 0},
        {std::string("\0\0", 2), TextForm::Bytes, 0}, {"\xFF", TextForm::Bytes, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value no case expects, so the function has to set it even where the answer
        // is 0.
        size_t skip = 99;
        EXPECT_EQ(sniff_text_form(c.bytes.data(), c.bytes.size(), skip), c.form) << c.bytes.size();
        EXPECT_EQ(skip, c.skip);
    }
}

// The target "xml" is matched without regard to case, the attribute name "encoding" is not. The
// value needs both quotes, yet the closing "?>" may be absent. An empty value is still a
// declaration and gives Other, while a leading space or a longer target such as "xmlx" means there
// is none.
TEST(DeclaredEncoding, TheDeclarationsEncoding) {
    struct Case {
        std::string text;
        DeclaredEncoding encoding;
        std::string name;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", DeclaredEncoding::Latin1, "ISO-8859-1"},
        {"<?xml version='1.0' encoding='latin1' standalone='yes'?>", DeclaredEncoding::Latin1, "latin1"},
        {"<?XML\tversion = \"1.0\"\r\n encoding\n=\n'Windows-1252'?>", DeclaredEncoding::Windows1252, "Windows-1252"},
        {"<?xml standalone='no' encoding=\"us-ascii\"?>", DeclaredEncoding::Ascii, "us-ascii"},
        {"<?xml version='1.0' encoding='UTF-8'?>", DeclaredEncoding::Utf8, "UTF-8"},
        {"<?xml version='1.0' encoding='utf-16le'?>", DeclaredEncoding::Utf16, "utf-16le"},
        {"<?xml version='1.0' encoding='Shift_JIS'?>", DeclaredEncoding::Other, "Shift_JIS"},
        {"<?xml version='1.0' encoding=''?>", DeclaredEncoding::Other, ""},
        {"<?xml encoding='latin1'", DeclaredEncoding::Latin1, "latin1"},
        {"<?xml version='1.0'?><r encoding='latin1'/>", DeclaredEncoding::None, ""},
        {"<?xml version='1.0' encoding=latin1?>", DeclaredEncoding::None, ""},
        {"<?xml version='1.0' encoding='latin1?>", DeclaredEncoding::None, ""},
        {"<?xml version='1.0' Encoding='latin1'?>", DeclaredEncoding::None, ""},
        {"<?xmlx encoding='latin1'?>", DeclaredEncoding::None, ""},
        {" <?xml encoding='latin1'?>", DeclaredEncoding::None, ""},
        {"<?xml", DeclaredEncoding::None, ""},
        {"", DeclaredEncoding::None, ""},
    };
    for (const Case& c : cases) {
        const EncodingDeclaration d = read_encoding_declaration(c.text.data(), c.text.size());
        EXPECT_EQ(d.encoding, c.encoding) << c.text;
        // Without a declaration there is no name to place, so its offset and size are left
        // unchecked.
        if (c.encoding == DeclaredEncoding::None) continue;
        EXPECT_EQ(c.text.substr(d.name_offset, d.name_size), c.name) << c.text;
    }
    // The text ends where it is said to, NUL or not.
    const std::string cut = "<?xml encoding='latin1'?>";
    // The first 20 bytes end after "lati", before the closing quote, so nothing is declared
    // although the buffer goes on with the rest.
    EXPECT_EQ(read_encoding_declaration(cut.data(), 20).encoding, DeclaredEncoding::None);
}

// Names match as a whole: "ISO-8859-15" does not pass for "ISO-8859-1", nor does the same name
// with a space behind it. Names outside the known set, the empty one included, give Other and not
// None.
TEST(DeclaredEncoding, NamesWithoutRegardToCase) {
    struct Case {
        const char* name;
        DeclaredEncoding encoding;
    } cases[] = {
        {"iso-8859-1", DeclaredEncoding::Latin1},  {"ISO_8859-1", DeclaredEncoding::Latin1},
        {"L1", DeclaredEncoding::Latin1},          {"cp819", DeclaredEncoding::Latin1},
        {"ISO-8859-15", DeclaredEncoding::Other},  {"ISO-8859-1 ", DeclaredEncoding::Other},
        {"US-ASCII", DeclaredEncoding::Ascii},     {"ANSI_X3.4-1968", DeclaredEncoding::Ascii},
        {"iso646-us", DeclaredEncoding::Ascii},    {"WINDOWS-1252", DeclaredEncoding::Windows1252},
        {"CP1252", DeclaredEncoding::Windows1252}, {"windows-1251", DeclaredEncoding::Other},
        {"utf8", DeclaredEncoding::Utf8},          {"UTF-16BE", DeclaredEncoding::Utf16},
        {"UTF-32", DeclaredEncoding::Other},       {"", DeclaredEncoding::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(encoding_named(c.name, std::strlen(c.name)), c.encoding) << c.name;
}

// Each byte of the transcoded text leads back to the byte it came from:
// the plain way, transcoding longer and longer beginnings, against the
// table's walk.
TEST(DeclaredEncoding, TheWayBackFromEachOutputByte) {
    // 0x80 and 0x93 take two UTF-8 bytes each as Latin-1 but three as Windows-1252. Output byte 5
    // therefore belongs to input byte 3 in the first and still to input byte 2 in the second.
    const std::string text = "a\xE9\x80\x93z\xFF\x9F" "b\x8C";
    for (DeclaredEncoding e : {DeclaredEncoding::Latin1, DeclaredEncoding::Windows1252}) {
        size_t size = 0, bad = 0;
        ASSERT_TRUE(measure_in_utf8(e, text.data(), text.size(), size, bad));
        std::string out(size, '\0');
        // The buffer has exactly the measured size, so the returned end shows that measuring and
        // transcoding agree on the length.
        EXPECT_EQ(transcode_to_utf8(e, text.data(), text.size(), &out[0]), &out[0] + size);
        for (size_t target = 0; target <= size; ++target) {
            size_t expected = 0;
            // Looks for the shortest beginning whose UTF-8 form reaches past `target`; the last
            // byte of that beginning is the source. A target equal to the full size is never
            // passed, so the loop then stops at text.size().
            for (size_t prefix = 0;; ++prefix) {
                size_t length = 0;
                measure_in_utf8(e, text.data(), prefix + 1 <= text.size() ? prefix + 1 : text.size(), length, bad);
                if (prefix >= text.size() || target < length) {
                    expected = prefix < text.size() ? prefix : text.size();
                    break;
                }
            }
            EXPECT_EQ(byte_of_output(e, text.data(), text.size(), target), expected) << target;
        }
    }
    size_t size = 0, bad = 0;
    // ASCII fails at the first high byte, which is at offset 1. Windows-1252 has no character for
    // 0x8D, the third byte of its text, hence offset 2.
    EXPECT_FALSE(measure_in_utf8(DeclaredEncoding::Ascii, text.data(), text.size(), size, bad));
    EXPECT_EQ(bad, 1u);
    EXPECT_FALSE(measure_in_utf8(DeclaredEncoding::Windows1252, "ab\x8D", 3, size, bad));
    EXPECT_EQ(bad, 2u);
    size_t first = 0;
    EXPECT_EQ(count_high_bytes(text.data(), text.size(), first), 6u);
    EXPECT_EQ(first, 1u);
}

// Against the plain count, at the offsets around each line feed, on
// lines whose lengths take one to four seven-bit groups, at each group's
// edge.
TEST(LineEnds, PlacesAsThePlainCount) {
    std::string text;
    // Seven bits reach to 127, fourteen to 16383 and twenty-one to 2097151; the lengths stand on
    // both sides of each limit. The two empty lines at the start put line feeds right next to each
    // other.
    for (size_t length : {size_t{0}, size_t{0}, size_t{1}, size_t{127}, size_t{128}, size_t{129}, size_t{16383},
                          size_t{16384}, size_t{16385}, size_t{2097151}, size_t{2097152}})
        text += std::string(length, 'x') + "\n";
    text += "tail";
    LineEnds ends;
    size_t line = 0, column = 0;
    // Before anything has been recorded even offset 0 has no place.
    EXPECT_FALSE(ends.locate(0, line, column));
    ASSERT_TRUE(ends.record(text.data(), text.size()));
    std::vector<size_t> offsets = {0, 1, text.size() - 1, text.size()};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        for (size_t d : {size_t{0}, size_t{1}, size_t{2}}) {
            // The first line feed is at offset 0, where the unsigned subtraction would wrap
            // around.
            if (i >= d) offsets.push_back(i - d);
            offsets.push_back(i + d);
        }
    }
    for (size_t offset : offsets) {
        if (offset > text.size()) continue;
        size_t plain_line = 0, plain_column = 0;
        // The reference counts from the start of the text for each offset, so it shares nothing
        // with the recorded line lengths.
        locate_offset(text.data(), offset, plain_line, plain_column);
        ASSERT_TRUE(ends.locate(offset, line, column));
        EXPECT_EQ(line, plain_line) << offset;
        EXPECT_EQ(column, plain_column) << offset;
    }
    // The text's size is itself a valid offset, as the loop has shown; one more is refused.
    EXPECT_FALSE(ends.locate(text.size() + 1, line, column));
    ASSERT_TRUE(ends.record("", 0));
    EXPECT_TRUE(ends.locate(0, line, column));
    EXPECT_EQ(line, 1u);
    EXPECT_EQ(column, 1u);
}

}  // namespace
