// In-place decoding of quoted strings, with a look at every byte the XML
// written from them may not carry.
//
// Most strings are plain: no escape, no control byte, nothing from 0x80
// up.  They are passed without a write.  At the first byte that is not
// plain the careful loop takes over: it decodes escapes and notes what it
// finds (json/read_cases.h); the text between escapes, UTF-8 included, is
// passed sixteen bytes at a time where a block holds whole well-formed
// sequences and nothing to note, else a sequence at a time.  A twin does
// the same without blocks.
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/json_lexer.h"
#include "json/read_cases.h"
#include "text/utf8.h"

namespace velmora {
namespace json_lexer {

namespace {

#if defined(__SSE2__)
constexpr bool kBlocks = true;
#else
constexpr bool kBlocks = false;
#endif

// A control byte XML 1.0 cannot carry, even as a reference.
constexpr bool is_xml_control(unsigned char b) { return b < 0x20 && b != '\t' && b != '\n' && b != '\r'; }

// Bytes that end a plain stretch of a string body: the string's own quote,
// the backslash, every control byte XML cannot carry (the NUL that ends
// the text among them) and every byte from 0x80 up, whose sequence is
// checked.
struct StopTable {
    bool v[256] = {};
    constexpr explicit StopTable(char quote) {
        for (unsigned c = 0; c < 256; ++c) v[c] = is_xml_control(static_cast<unsigned char>(c)) || c >= 0x80;
        v[static_cast<unsigned char>('\\')] = true;
        v[static_cast<unsigned char>(quote)] = true;
    }
};
constexpr StopTable kStopDouble{'"'};
constexpr StopTable kStopSingle{'\''};

// The first byte at or after r that ends a plain stretch.  A byte at a
// time: most strings are keys and short values, whose end this finds
// sooner than a block's bits would.
inline char* skip_plain(char* r, const bool* stop) {
    while (!stop[static_cast<unsigned char>(*r)]) ++r;
    return r;
}

// What the careful loop needs besides the string: where the text ends,
// and where cases go (none without it).
struct Scan {
    const char* end;
    ReadCases* cases;
};

void note_case(const Scan& c, CaseKind kind, const char* string, const char* at) {
    if (c.cases) c.cases->note(kind, string, at);
}

int hex_value(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p, or -1.  Stops at the first non-digit, so
// it never reads past the NUL that ends the text.
long four_hex(const char* p) {
    long v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = hex_value(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

bool is_extraction_space(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// Four characters that are not all hexadecimal digits, read the way
// formatted base-16 integer extraction reads them: blanks, a sign, an
// optional 0x, then digits.  Yields the low 8 bits, or nothing.
bool extract_hex_byte(const char* p, char& byte) {
    int i = 0;
    while (i < 4 && is_extraction_space(p[i])) ++i;
    bool negative = false;
    if (i < 4 && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
    if (i + 1 < 4 && p[i] == '0' && (p[i + 1] == 'x' || p[i + 1] == 'X')) i += 2;
    long v = 0;
    int digits = 0;
    for (; i < 4; ++i) {
        const int d = hex_value(p[i]);
        if (d < 0) break;
        v = v * 16 + d;
        ++digits;
    }
    if (digits == 0) return false;
    if (negative) v = -v;
    byte = static_cast<char>(static_cast<unsigned long>(v) & 0xFF);
    return true;
}

// Decodes the escape at r (r[0] is the backslash, r[1] the 'u') of the
// string that starts at `string`.
void decode_unicode_escape(const Scan& c, const char* string, char*& r, char*& w) {
    for (int i = 2; i < 6; ++i) {
        if (r[i] == '\0') throw TextEnded{true};
    }
    const long cp = four_hex(r + 2);
    if (cp < 0) {
        char byte;
        if (extract_hex_byte(r + 2, byte)) {
            // One byte, taken alone: from 0x80 up it is no UTF-8.
            const unsigned char b = static_cast<unsigned char>(byte);
            if (b >= 0x80) note_case(c, CaseKind::NotUtf8, string, r);
            if (is_xml_control(b)) note_case(c, CaseKind::Control, string, r);
            *w++ = byte;
        }
        r += 6;
        return;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && r[6] == '\\' && r[7] == 'u') {
        const long low = four_hex(r + 8);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            w = put_utf8(w, 0x10000 + ((static_cast<uint32_t>(cp) - 0xD800) << 10) +
                                (static_cast<uint32_t>(low) - 0xDC00));
            r += 12;
            return;
        }
    }
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (surrogate) note_case(c, CaseKind::Surrogate, string, r);
    if (cp < 0x20 && is_xml_control(static_cast<unsigned char>(cp))) note_case(c, CaseKind::Control, string, r);
    if (cp == 0xFFFE || cp == 0xFFFF) note_case(c, CaseKind::NonCharacter, string, r);
    w = put_utf8(w, surrogate ? 0xFFFD : static_cast<uint32_t>(cp));
    r += 6;
}

// The escape at r (r[0] is the backslash).
void decode_escape(const Scan& c, char quote, const char* string, char*& r, char*& w) {
    const char e = r[1];
    switch (e) {
        case '\0': throw TextEnded{true};
        case '\\': *w++ = '\\'; r += 2; break;
        case '/': *w++ = '/'; r += 2; break;
        case 'b':
            note_case(c, CaseKind::Control, string, r);
            *w++ = '\b';
            r += 2;
            break;
        case 'f':
            note_case(c, CaseKind::Control, string, r);
            *w++ = '\f';
            r += 2;
            break;
        case 'n': *w++ = '\n'; r += 2; break;
        case 'r': *w++ = '\r'; r += 2; break;
        case 't': *w++ = '\t'; r += 2; break;
        case 'u': decode_unicode_escape(c, string, r, w); break;
        default:
            if (e == quote) {
                *w++ = quote;
                r += 2;
            } else {
                // Kept as written: the backslash here, the byte after it
                // read as any other, its sequence checked.
                *w++ = '\\';
                r += 1;
            }
            break;
    }
}

#if defined(__SSE2__)
// Lanes holding `b` or more, unsigned.
inline __m128i at_least(__m128i x, unsigned char b) {
    return _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(static_cast<char>(b))), x);
}
inline __m128i lanes_of(__m128i x, unsigned char b) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(b))); }
inline unsigned bits_of(__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); }

// The sixteen bytes at r as text that needs no closer look: whole
// well-formed UTF-8 sequences other than U+FFFE and U+FFFF, and ASCII from
// the blank up but the quote and the backslash.  `carry` holds the
// continuation bytes at the block's start that a sequence begun before it
// claims, checked with that sequence.  Gives 16, with `carry` set for the
// next block, when all of it is such text, the sequence that runs into the
// next block checked there; the bytes before a quote, backslash or byte
// below the blank, with `ended` set, when one stands in the block; -1
// when the block needs the careful look.  Reads up to r + 31, which must
// not lie past the text's NUL.  Blocks follow each other sixteen bytes
// apart whatever they hold, so that the next one can be loaded before
// this one is known.
inline int text_block(const char* r, char quote, unsigned& carry, bool& ended) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i below_blank = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
    const unsigned stop = bits_of(
        _mm_or_si128(_mm_or_si128(lanes_of(x, static_cast<unsigned char>(quote)), lanes_of(x, '\\')), below_blank));
    const unsigned high = bits_of(x);
    const unsigned limit = stop ? static_cast<unsigned>(__builtin_ctz(stop)) : 16;
    const unsigned kept = (1u << limit) - 1;
    // ASCII alone, as between the escapes of a URL.
    if (((high | carry) & kept) == 0) {
        ended = stop != 0;
        return static_cast<int>(limit);
    }
    // Signed, 0x80 to 0xBF are the bytes below 0xC0.
    const unsigned follow = bits_of(_mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(0xC0))));
    const unsigned lead = bits_of(at_least(x, 0xC2)) & ~bits_of(at_least(x, 0xF5));
    const unsigned lead3 = lead & bits_of(at_least(x, 0xE0));  // three bytes or four
    const unsigned lead4 = lead & bits_of(at_least(x, 0xF0));
    // Each lead claims the continuation bytes its sequence needs: exactly
    // those must be continuation bytes, and no other byte from 0x80 up may
    // stand in the text (C0, C1, F5 to FF).
    const unsigned claimed = carry | ((lead & kept) << 1) | ((lead3 & kept) << 2) | ((lead4 & kept) << 3);
    if (((claimed ^ follow) & kept) || (high & ~lead & ~follow & kept)) return -1;
    const unsigned beyond = claimed >> limit;
    if (stop) {
        if (beyond) return -1;  // a sequence cut short
    } else if (beyond & ~bits_of(_mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 16)),
                                                _mm_set1_epi8(static_cast<char>(0xC0))))) {
        return -1;
    }
    // The second byte, a continuation byte by now, out of its lead's range
    // (overlong forms, surrogates, beyond U+10FFFF); EF BF BE and EF BF BF.
    // Only five first bytes have such a range or end such a character.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_or_si128(lanes_of(x, 0xE0), lanes_of(x, 0xED)), lanes_of(x, 0xEF)),
                                         _mm_or_si128(lanes_of(x, 0xF0), lanes_of(x, 0xF4)));
    if ((bits_of(special) & kept) == 0) {
        carry = stop ? 0 : beyond;
        ended = stop != 0;
        return static_cast<int>(limit);
    }
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 1));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 2));
    const __m128i next_a0 = at_least(next, 0xA0);
    const __m128i next_90 = at_least(next, 0x90);
    const __m128i wrong_second =
        _mm_or_si128(_mm_or_si128(_mm_andnot_si128(next_a0, lanes_of(x, 0xE0)), _mm_and_si128(next_a0, lanes_of(x, 0xED))),
                     _mm_or_si128(_mm_andnot_si128(next_90, lanes_of(x, 0xF0)), _mm_and_si128(next_90, lanes_of(x, 0xF4))));
    const __m128i noncharacter =
        _mm_and_si128(_mm_and_si128(lanes_of(x, 0xEF), lanes_of(next, 0xBF)), at_least(after, 0xBE));
    if (bits_of(_mm_or_si128(wrong_second, noncharacter)) & kept) return -1;
    carry = stop ? 0 : beyond;
    ended = stop != 0;
    return static_cast<int>(limit);
}

// Copies n bytes (at most sixteen) from r down to w, below it: all loads
// before any store, so that overlapping ranges copy right.
inline void copy_down(char* w, const char* r, size_t n) {
    uint64_t a, b;
    if (n >= 8) {
        std::memcpy(&a, r, 8);
        std::memcpy(&b, r + n - 8, 8);
        std::memcpy(w, &a, 8);
        std::memcpy(w + n - 8, &b, 8);
    } else if (n >= 4) {
        uint32_t c, d;
        std::memcpy(&c, r, 4);
        std::memcpy(&d, r + n - 4, 4);
        std::memcpy(w, &c, 4);
        std::memcpy(w + n - 4, &d, 4);
    } else {
        for (size_t i = 0; i < n; ++i) w[i] = r[i];
    }
}
#endif

// One step of the careful look at r: an ASCII byte, a sequence, or a run
// of bytes that are not UTF-8.  False, having done nothing, at a quote, a
// backslash or a control XML cannot carry.
template <bool Copy>
inline bool text_step(const Scan& c, const char* start, const bool* stop, char*& r, char*& w) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(r);
    if (u[0] < 0x80) {
        if (stop[u[0]]) return false;
        if (Copy) *w = *r;
        ++r;
        ++w;
        return true;
    }
    const size_t n = utf8_sequence_length(r, c.end);
    if (n == 0) {
        note_case(c, CaseKind::NotUtf8, start, r);
        // The continuation bytes after it belong to the same case.
        do {
            *w++ = *r++;
        } while ((static_cast<unsigned char>(*r) & 0xC0) == 0x80);
        return true;
    }
    // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
    if (u[0] == 0xEF && u[1] == 0xBF && (u[2] & 0xFE) == 0xBE) note_case(c, CaseKind::NonCharacter, start, r);
    if (Copy) {
        // Two to four bytes, w below r.
        w[0] = r[0];
        w[1] = r[1];
        if (n > 2) w[2] = r[2];
        if (n > 3) w[3] = r[3];
    }
    r += n;
    w += n;
    return true;
}

// Past the text at r up to the next quote, backslash or control XML
// cannot carry, every sequence from 0x80 up checked: the way through
// strings in most scripts but Latin.  Copied down to w when it lags.
// With blocks, sixteen bytes at a time where they hold nothing to note;
// a block that does is taken a step at a time.
template <bool Blocks, bool Copy>
inline void pass_text(const Scan& c, const char* start, char quote, const bool* stop, char*& r, char*& w) {
#if defined(__SSE2__)
    if (Blocks) {
        for (;;) {
            unsigned carry = 0;
            while (c.end - r >= 31) {
                bool ended = false;
                const int n = text_block(r, quote, carry, ended);
                if (n < 0) break;
                if (n == 16 && Copy) {
                    // w is below r: the store only overwrites bytes the
                    // block has taken.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_loadu_si128(reinterpret_cast<const __m128i*>(r)));
                } else if (Copy) {
                    copy_down(w, r, static_cast<size_t>(n));
                }
                r += n;
                w += n;
                if (ended) return;
            }
            // The continuation bytes the last block's sequence claimed,
            // checked with it.
            for (; carry; carry >>= 1) {
                if (Copy) *w = *r;
                ++r;
                ++w;
            }
            if (c.end - r < 31) break;
            // A block that needs the careful look, a step at a time; the
            // steps end where a sequence ends, and blocks go on from there.
            for (const char* const block_end = r + 16; r < block_end;) {
                if (!text_step<Copy>(c, start, stop, r, w)) return;
            }
        }
    }
#endif
    (void)quote;
    while (text_step<Copy>(c, start, stop, r, w)) {
    }
}

// From the first byte at r that is not plain to the closing quote.
template <bool Blocks>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void finish_string(Cursor& cursor, ReadCases* cases, char quote, const bool* stop, char* start, char* r,
                   size_t& length) {
    const Scan c{cursor.end, cases};
    char* w = r;
    for (;;) {
        const unsigned char b = static_cast<unsigned char>(*r);
        if (b == static_cast<unsigned char>(quote)) break;
        if (b == '\\') {
            decode_escape(c, quote, start, r, w);
        } else if (b == '\0') {
            throw TextEnded{true};
        } else if (b < 0x20) {
            // A control byte XML cannot carry, or TAB, LF or CR, where the
            // plain scan stops too.
            if (is_xml_control(b)) note_case(c, CaseKind::Control, start, r);
            *w++ = *r++;
        }
        // Bytes from 0x80 up are the text's to look at.
        if (w == r) {
            pass_text<Blocks, false>(c, start, quote, stop, r, w);
        } else {
            pass_text<Blocks, true>(c, start, quote, stop, r, w);
        }
    }
    length = static_cast<size_t>(w - start);
    cursor.p = r + 1;
}

template <bool Blocks>
inline void read_string(Cursor& c, char*& start, size_t& length, ReadCases* cases) {
    const char quote = *c.p;
    const bool* stop = quote == '"' ? kStopDouble.v : kStopSingle.v;
    char* r = c.p + 1;
    start = r;
    r = skip_plain(r, stop);
    if (*r == quote) {
        length = static_cast<size_t>(r - start);
        c.p = r + 1;
        return;
    }
    finish_string<Blocks>(c, cases, quote, stop, start, r, length);
}

}  // namespace

void parse_string(Cursor& c, char*& start, size_t& length, ReadCases* cases) {
    read_string<kBlocks>(c, start, length, cases);
}

void parse_string_plain(Cursor& c, char*& start, size_t& length, ReadCases* cases) {
    read_string<false>(c, start, length, cases);
}

}  // namespace json_lexer
}  // namespace velmora
