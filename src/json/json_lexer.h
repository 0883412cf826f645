// The token-level reading of the permissive JSON grammar, over a NUL
// sentinel: the text ends at its first NUL byte, so no loop needs a bounds
// check of its own.  Running into the end anywhere inside a root can never
// lead to a parsed root (the closing bracket would still be missing), so the
// lexer reports it at once by throwing TextEnded, which the parser turns into
// a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

class ReadCases;

namespace json_lexer {

struct TextEnded {
    bool in_string = false;  // inside a string: it is not closed
};

struct Cursor {
    char* p;
    // The end of the text, where its NUL stands, when known: lets long
    // runs of whitespace be skipped many bytes at a time.
    const char* end = nullptr;
    // The furthest byte looked at beyond where the cursor came to rest: a
    // keyword or number that failed after reading some of its bytes, or a
    // lone '/'.  Kept only on those failures, so the common path never
    // touches it; tells a refusal's position.
    const char* furthest = nullptr;
};

// Records that the byte at `at` was looked at.
inline void note_examined(Cursor& c, const char* at) {
    if (at > c.furthest) c.furthest = at;
}

struct ByteFlags {
    bool v[256];
};

// Whitespace as JSON text knows it: space, tab, LF, VT, FF, CR.
constexpr ByteFlags make_space_flags() {
    ByteFlags f{};
    for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) f.v[c] = true;
    return f;
}
inline constexpr ByteFlags kSpace = make_space_flags();

// Past a run of whitespace that has begun at the cursor.
void skip_space_run(Cursor& c);

inline void skip_space(Cursor& c) {
    // Between tokens there is usually no whitespace at all.
    if (kSpace.v[static_cast<unsigned char>(*c.p)]) skip_space_run(c);
}

// At "//": skips to the next LF or CR (or the end), then the whitespace
// after it.  False, consuming nothing, when no comment stands at the cursor.
bool skip_line_comment(Cursor& c);

// Skips whitespace and line comments; throws at the end of the text.
char skip_space_and_comments_slow(Cursor& c);
inline char skip_space_and_comments(Cursor& c) {
    // Mostly a token follows at once.
    // Every byte up to the blank (whitespace, the NUL at the end, and
    // controls, which the slow path gives back as they are) goes the slow
    // way: one comparison instead of a table look-up.
    const char ch = *c.p;
    if (static_cast<unsigned char>(ch) > ' ' && ch != '/') return ch;
#if defined(__SSE2__)
    // Indented documents start most lines with a newline and a run of
    // blanks before the token: sixteen bytes at a time after the newline,
    // compared with blanks alone, find it without the call.  The loads stay
    // inside the text; a tab, a comment or the end in the run goes the slow
    // way.
    if (ch == '\n' && c.end) {
        char* q = c.p + 1;
        while (c.end - q >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const unsigned other =
                ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')))) & 0xFFFFu;
            if (!other) {
                q += 16;
                continue;
            }
            q += __builtin_ctz(other);
            const char token = *q;
            if (static_cast<unsigned char>(token) > ' ' && token != '/') {
                c.p = q;
                return token;
            }
            break;
        }
    }
#endif
    // Indented documents put one blank after every colon: a token follows.
    if (ch == ' ') {
        const char after = c.p[1];
        if (static_cast<unsigned char>(after) > ' ' && after != '/') {
            ++c.p;
            return after;
        }
    }
    return skip_space_and_comments_slow(c);
}

// Matches a keyword letter by letter; line comments may stand between the
// letters.  On a mismatch the cursor returns to the first matched letter.
bool match_word(Cursor& c, const char* word, size_t length);

// A number as classic formatted extraction reads one.  On failure the
// cursor stays where it was.  A magnitude beyond the range of a double is
// refused; one below it reads as the nearest double.
bool parse_number(Cursor& c, double& value);

// A string whose opening quote (" or ') is at the cursor: decoded in place,
// the result runs from the byte after the quote for `length` bytes.  Text
// between escapes is looked at sixteen bytes at a time where such a block
// ends before c.end: nothing past the text's NUL is read.  Control bytes, bytes that are not UTF-8,
// U+FFFE and U+FFFF, and escaped surrogates without their other half are
// noted in `cases` (json/read_cases.h), when given.
void parse_string(Cursor& c, char*& start, size_t& length, ReadCases* cases = nullptr);
// The same a byte at a time: the twin the tests compare it with, and the
// reader on machines without SSE2.
void parse_string_plain(Cursor& c, char*& start, size_t& length, ReadCases* cases = nullptr);

}  // namespace json_lexer
}  // namespace velmora
