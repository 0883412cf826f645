// In-place decoding of quoted strings.
#include <cstdint>

#include "json/json_lexer.h"
#include "text/utf8.h"

namespace velmora {
namespace json_lexer {

namespace {

// Bytes that interrupt the plain copy of a string body: the end of the
// text, the backslash, and the string's own quote.
struct StopTable {
    bool v[256] = {};
    constexpr explicit StopTable(char quote) {
        v[0] = true;
        v[static_cast<unsigned char>('\\')] = true;
        v[static_cast<unsigned char>(quote)] = true;
    }
};
constexpr StopTable kStopDouble{'"'};
constexpr StopTable kStopSingle{'\''};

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

// Decodes the escape at r (r[0] is the backslash, r[1] the 'u').
void decode_unicode_escape(char*& r, char*& w) {
    for (int i = 2; i < 6; ++i) {
        if (r[i] == '\0') throw TextEnded{};
    }
    const long cp = four_hex(r + 2);
    if (cp < 0) {
        char byte;
        if (extract_hex_byte(r + 2, byte)) *w++ = byte;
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
    w = put_utf8(w, surrogate ? 0xFFFD : static_cast<uint32_t>(cp));
    r += 6;
}

}  // namespace

void parse_string(Cursor& c, char*& start, size_t& length) {
    const char quote = *c.p;
    const bool* stop = quote == '"' ? kStopDouble.v : kStopSingle.v;
    char* r = c.p + 1;
    start = r;
    // Most strings hold no escape: scan without writing.
    while (!stop[static_cast<unsigned char>(*r)]) ++r;
    char* w = r;
    for (;;) {
        const char ch = *r;
        if (ch == quote) break;
        if (ch == '\0') throw TextEnded{};
        // A backslash.
        const char e = r[1];
        switch (e) {
            case '\0': throw TextEnded{};
            case '\\': *w++ = '\\'; r += 2; break;
            case '/': *w++ = '/'; r += 2; break;
            case 'b': *w++ = '\b'; r += 2; break;
            case 'f': *w++ = '\f'; r += 2; break;
            case 'n': *w++ = '\n'; r += 2; break;
            case 'r': *w++ = '\r'; r += 2; break;
            case 't': *w++ = '\t'; r += 2; break;
            case 'u': decode_unicode_escape(r, w); break;
            default:
                if (e == quote) {
                    *w++ = quote;
                } else {
                    *w++ = '\\';
                    *w++ = e;
                }
                r += 2;
                break;
        }
        while (!stop[static_cast<unsigned char>(*r)]) *w++ = *r++;
    }
    length = static_cast<size_t>(w - start);
    c.p = r + 1;
}

}  // namespace json_lexer
}  // namespace velmora
