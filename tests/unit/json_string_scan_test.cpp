// The string reader's look at every byte: the sixteen-byte scan against
// its plain twin on strings built from the pieces that matter, and the
// UTF-8 check against a decoder written out the long way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "json/json_lexer.h"
#include "json/read_cases.h"
#include "memory/poisoning.h"
#include "text/text_buffer.h"
#include "text/utf8.h"

using namespace velmora;

namespace {

// What one reading of a string gave.
struct Reading {
    bool ended = false;     // ran into the end of the text
    bool in_string = false;
    std::string decoded;
    size_t next = 0;        // the cursor's offset afterwards
    std::vector<ReadCase> cases;
    std::vector<size_t> case_offsets;
};

// The text in a heap block of its size, its NUL and the padding, which
// the sanitizer watches while the reader runs: the reader reads nothing
// behind the NUL.
class WatchedText {
public:
    explicit WatchedText(const std::string& text) : size_(text.size()) {
        data_ = static_cast<char*>(std::malloc(size_ + 1 + kTextPadding));
        if (!data_) throw std::bad_alloc();
        std::memcpy(data_, text.data(), size_);
        std::memset(data_ + size_, 0, 1 + kTextPadding);
        poison_room(data_ + size_ + 1, kTextPadding);
    }
    WatchedText(const WatchedText&) = delete;
    WatchedText& operator=(const WatchedText&) = delete;
    ~WatchedText() {
        unpoison_room(data_ + size_ + 1, kTextPadding);
        std::free(data_);
    }
    char* data() { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_;
    char* data_;
};

Reading read_with(void (*parse)(json_lexer::Cursor&, char*&, size_t&, ReadCases*), const std::string& text) {
    WatchedText buffer(text);
    ReadCases cases;
    json_lexer::Cursor c{buffer.data(), buffer.data() + buffer.size()};
    Reading reading;
    char* start = nullptr;
    size_t length = 0;
    try {
        parse(c, start, length, &cases);
        reading.decoded.assign(start, length);
        reading.next = static_cast<size_t>(c.p - buffer.data());
    } catch (const json_lexer::TextEnded& e) {
        reading.ended = true;
        reading.in_string = e.in_string;
    }
    reading.cases = cases.records();
    for (const ReadCase& r : reading.cases) {
        // Every case lies in the string and names it as its witness.
        EXPECT_EQ(r.witness, buffer.data() + 1);
        reading.case_offsets.push_back(static_cast<size_t>(r.at - buffer.data()));
    }
    return reading;
}

// Pieces of string bodies: plain text, blanks the scan stops at but XML
// carries, controls, escapes of every kind, well-formed and broken UTF-8.
const char* const kPieces[] = {
    "a", "xyz", "0123456789abcdef", " ", "\t", "\n", "\r", "\x01", "\x1f", "\x7f",
    "\\n", "\\/", "\\\\", "\\b", "\\f", "\\'", "\\\"", "\\q", "\\u0041", "\\u0000", "\\u001F", "\\u00e9",
    "\\\xe5", "\\\x01", "\\\xef\xbf\xbf", "\\u20AC", "\\uFFFE", "\\uffff", "\\uD83D\\uDE00", "\\uD800", "\\uDC00", "\\u 1zz", "\\u-7f", "\\uzzzz",
    "\xc3\xa9", "\xd7\x90", "\xe3\x81\x82", "\xea\xb0\x80", "\xed\x9e\xa3", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xef\xbf\xbd", "\xef\xbf\xbe", "\xef\xbf\xbf",
    "\xed\x9f\xbf", "\xee\x80\x80", "\xf4\x8f\xbf\xbf", "\xe0\xa0\x80",
    "\xff", "\x80", "\xbf\x80", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf0\x80\x80\x80",
    "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xe2\x82", "\xf0\x9f\x98", "\xc3", "'", "\"",
};

TEST(JsonStringScan, BlocksAgreeWithThePlainTwin) {
    std::mt19937 random(20270102);
    const size_t piece_count = sizeof kPieces / sizeof kPieces[0];
    for (int round = 0; round < 20000; ++round) {
        const char quote = round % 5 == 0 ? '\'' : '"';
        std::string body;
        const int pieces = static_cast<int>(random() % 24);
        // Long plain stretches now and then, so that blocks line up every
        // way with what follows them.
        for (int i = 0; i < pieces; ++i) {
            const int pick = static_cast<int>(random() % 8);
            if (pick == 0) {
                body += std::string(random() % 40, 'p');
            } else if (pick == 1) {
                // A run of one piece, so that sequences cross blocks at
                // every offset.
                const std::string piece = kPieces[random() % piece_count];
                for (int k = static_cast<int>(random() % 12); k >= 0; --k) body += piece;
            } else {
                body += kPieces[random() % piece_count];
            }
        }
        // Most strings close; some run into the end, inside an escape too.
        std::string text = std::string(1, quote) + body;
        if (round % 11) text += quote;
        if (round % 3 == 0) text += ",\"next\"";
        // Room behind the string, so that blocks reach its last bytes.
        if (round % 2) text += std::string(40, ' ');
        const Reading blocks = read_with(json_lexer::parse_string, text);
        const Reading plain = read_with(json_lexer::parse_string_plain, text);
        ASSERT_EQ(blocks.ended, plain.ended) << text;
        ASSERT_EQ(blocks.in_string, plain.in_string) << text;
        ASSERT_EQ(blocks.decoded, plain.decoded) << text;
        ASSERT_EQ(blocks.next, plain.next) << text;
        ASSERT_EQ(blocks.case_offsets, plain.case_offsets) << text;
        ASSERT_EQ(blocks.cases.size(), plain.cases.size()) << text;
        for (size_t i = 0; i < blocks.cases.size(); ++i) {
            EXPECT_EQ(blocks.cases[i].kind, plain.cases[i].kind) << text;
            EXPECT_EQ(blocks.cases[i].count, plain.cases[i].count) << text;
        }
        if (blocks.ended) {
            EXPECT_TRUE(blocks.in_string) << text;
        }
    }
}

// A plain string that runs to the end of the text, every length across
// two blocks: the scan finds the end and reads nothing behind it.
TEST(JsonStringScan, StringsRunningIntoTheEnd) {
    for (size_t n = 0; n <= 48; ++n) {
        for (const std::string& tail : {std::string(), std::string("\xc3"), std::string("\\"), std::string("\\u00")}) {
            const std::string text = "\"" + std::string(n, 'x') + tail;
            for (auto parse : {json_lexer::parse_string, json_lexer::parse_string_plain}) {
                const Reading r = read_with(parse, text);
                EXPECT_TRUE(r.ended) << n << tail;
                EXPECT_TRUE(r.in_string) << n << tail;
            }
            const Reading closed = read_with(json_lexer::parse_string, text + "\"");
            if (tail.empty()) {
                EXPECT_FALSE(closed.ended);
                EXPECT_EQ(closed.decoded, std::string(n, 'x'));
                EXPECT_EQ(closed.next, text.size() + 1);
            }
        }
    }
}

// The length of the sequence at p decoded the long way: the lead byte's
// length, continuation bytes, then the code point's value.
int reference_length(const unsigned char* p) {
    int length;
    uint32_t code;
    if (p[0] >= 0xC0 && p[0] < 0xE0) {
        length = 2;
        code = p[0] & 0x1F;
    } else if (p[0] >= 0xE0 && p[0] < 0xF0) {
        length = 3;
        code = p[0] & 0x0F;
    } else if (p[0] >= 0xF0 && p[0] < 0xF8) {
        length = 4;
        code = p[0] & 0x07;
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

TEST(JsonStringScan, Utf8CheckAgreesWithTheLongWay) {
    // Every first and second byte, with third and fourth bytes that do and
    // do not continue a sequence.
    const unsigned char thirds[] = {0x80, 0xBF, 0x41, 0xC0, 0x00};
    const unsigned char fourths[] = {0x80, 0xBF, 0x20, 0x00};
    for (unsigned first = 0x80; first < 0x100; ++first)
        for (unsigned second = 0; second < 0x100; ++second)
            for (const unsigned char third : thirds)
                for (const unsigned char fourth : fourths) {
                    const unsigned char bytes[4] = {static_cast<unsigned char>(first),
                                                    static_cast<unsigned char>(second), third, fourth};
                    const char* p = reinterpret_cast<const char*>(bytes);
                    ASSERT_EQ(utf8_sequence_length(p, p + 4), static_cast<size_t>(reference_length(bytes)))
                        << std::hex << first << ' ' << second << ' ' << int(third) << ' ' << int(fourth);
                }
    // And every code point the writer encodes: all but the surrogates
    // read back whole.
    for (uint32_t code = 0x80; code < 0x110000; ++code) {
        unsigned char bytes[5] = {};
        const char* end = put_utf8(reinterpret_cast<char*>(bytes), code);
        const char* p = reinterpret_cast<const char*>(bytes);
        const size_t expected = code >= 0xD800 && code <= 0xDFFF ? 0 : static_cast<size_t>(end - p);
        ASSERT_EQ(utf8_sequence_length(p, end), expected) << std::hex << code;
    }
}

}  // namespace
