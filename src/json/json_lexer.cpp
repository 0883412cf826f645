#include "json/json_lexer.h"

#include "json/byte_order.h"
#include "json/decimal_powers.h"

#include <charconv>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <system_error>

namespace velmora {
namespace json_lexer {

namespace {

constexpr bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

}  // namespace

void skip_space_run(Cursor& c) {
#if defined(__SSE2__)
    // Indented documents hold long runs of blanks: sixteen bytes at a
    // time, while sixteen remain before the end.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i four = _mm_set1_epi8(4);
    while (c.end && c.end - c.p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.p));
        // Tab, LF, VT, FF and CR are the five bytes from 0x09 on.
        const __m128i controls = _mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(x, tab), four), four);
        const __m128i space = _mm_or_si128(_mm_cmpeq_epi8(x, blank), controls);
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(space)) & 0xFFFFu;
        if (other) {
            c.p += __builtin_ctz(other);
            return;
        }
        c.p += 16;
    }
#endif
    while (kSpace.v[static_cast<unsigned char>(*c.p)]) ++c.p;
}

bool skip_line_comment(Cursor& c) {
    if (c.p[0] != '/') return false;
    if (c.p[1] != '/') {
        note_examined(c, c.p + 1);
        return false;
    }
    char* p = c.p + 2;
    while (*p != '\n' && *p != '\r' && *p != '\0') ++p;
    c.p = p;
    skip_space(c);
    return true;
}

char skip_space_and_comments_slow(Cursor& c) {
    for (;;) {
        skip_space(c);
        if (!skip_line_comment(c)) break;
    }
    if (*c.p == '\0') throw TextEnded{};
    return *c.p;
}

bool match_word(Cursor& c, const char* word, size_t length) {
    skip_space(c);
    char* first = nullptr;
    for (size_t i = 0; i < length; ++i) {
        for (;;) {
            const char ch = *c.p;
            if (ch == word[i]) {
                if (!first) first = c.p;
                ++c.p;
                break;
            }
            if (ch == '\0') throw TextEnded{};
            if (skip_line_comment(c)) continue;
            note_examined(c, c.p);
            if (first) c.p = first;
            return false;
        }
    }
    return true;
}

namespace {

// Decimal exponent of the leading significant digit plus one, so that a
// value of this magnitude lies in [10^(m-1), 10^m); saturates far out.
long long decimal_magnitude(const char* int_begin, const char* int_end, const char* frac_begin,
                            const char* frac_end, long long exponent) {
    long long magnitude;
    const char* p = int_begin;
    while (p < int_end && *p == '0') ++p;
    if (p < int_end) {
        magnitude = int_end - p;
    } else {
        const char* f = frac_begin;
        while (f < frac_end && *f == '0') ++f;
        magnitude = -(f - frac_begin);
    }
    return magnitude + exponent;
}

#if defined(__SIZEOF_INT128__)
using u128 = unsigned __int128;

// m, up to 19 significant digits, times 10^scale, by one 64 x 64-bit
// multiplication with the power's truncated mantissa.  The product
// brackets the exact value within one part in 2^63, which decides the
// rounding to 53 bits unless a rounding boundary falls inside the bracket
// (rarely); then, and for results outside the normal range, false.
bool scaled_number(uint64_t m, long long scale, bool negative, double& value) {
    if (m == 0 || scale < decimal::kDecimalPowerMin || scale > decimal::kDecimalPowerMax) return false;
    const decimal::DecimalPower& power = decimal::decimal_power(static_cast<int>(scale));
    // The exact value lies in [low, low + m) units of 2^power.exponent.
    const u128 low = static_cast<u128>(m) * power.mantissa;
    const int top = low >> 64 ? 127 - __builtin_clzll(static_cast<uint64_t>(low >> 64))
                              : 63 - __builtin_clzll(static_cast<uint64_t>(low));
    const int shift = top - 52;  // bits below a 53-bit mantissa
    if (shift < 12) return false;  // keeps the bracket far below one unit
    const u128 half = static_cast<u128>(1) << (shift - 1);
    const u128 mask = (static_cast<u128>(1) << shift) - 1;
    const u128 rounded = (low + half) >> shift;
    if (rounded != (low + m + half) >> shift || ((low + half) & mask) == 0) return false;
    uint64_t mantissa = static_cast<uint64_t>(rounded);
    int binary_exponent = shift + power.exponent;
    if (mantissa == (uint64_t{1} << 53)) {
        mantissa >>= 1;
        ++binary_exponent;
    }
    // mantissa * 2^binary_exponent, mantissa in [2^52, 2^53): normal
    // doubles only.
    const int biased = binary_exponent + 52 + 1023;
    if (biased <= 0 || biased >= 0x7FF) return false;
    const uint64_t bits = (static_cast<uint64_t>(negative) << 63) | (static_cast<uint64_t>(biased) << 52) |
                          (mantissa & ((uint64_t{1} << 52) - 1));
    std::memcpy(&value, &bits, sizeof value);
    return true;
}
#else
bool scaled_number(uint64_t, long long, bool, double&) { return false; }
#endif

// The digits gathered again, leading zeros skipped, for numbers too long
// for the reader's own sum: the significant ones may still be few.
bool long_number(const char* int_begin, const char* int_end, const char* frac_begin, const char* frac_end,
                 long long exponent, bool negative, double& value) {
    uint64_t m = 0;
    int digits = 0;
    long long scale = exponent;
    for (const char* d = int_begin; d < int_end; ++d) {
        if (digits == 0 && *d == '0') continue;
        if (++digits > 19) return false;
        m = m * 10 + static_cast<uint64_t>(*d - '0');
    }
    for (const char* d = frac_begin; d < frac_end; ++d) {
        --scale;
        if (digits == 0 && *d == '0') continue;
        if (++digits > 19) return false;
        m = m * 10 + static_cast<uint64_t>(*d - '0');
    }
    return scaled_number(m, scale, negative, value);
}

}  // namespace

namespace {

// The number written by eight digit values, one per byte, the first in the
// lowest byte: pairs, then quadruples, then the whole, by multiplication.
uint64_t eight_digit_value(uint64_t v) {
    v = (v * (10 * 256 + 1)) >> 8 & 0x00FF00FF00FF00FFull;
    v = (v * (100 * 65536 + 1)) >> 16 & 0x0000FFFF0000FFFFull;
    return (v * (10000 * (uint64_t{1} << 32) + 1)) >> 32;
}

// Past the digits at q, adding them to m (m * 10^n + digits, wrapping
// beyond 19 digits).  Where eight bytes remain before the end, eight are
// looked at together: a run of digits then costs no branch per digit.
const char* scan_digits(const char* q, const char* end, uint64_t& m) {
    if (VELMORA_LITTLE_ENDIAN) {
        while (end && end - q >= 8) {
            uint64_t x;
            std::memcpy(&x, q, 8);
            // Digit bytes become 0 to 9; every other byte becomes 10 or
            // more, which sets its top bit in `other`.
            const uint64_t t = x ^ 0x3030303030303030ull;
            const uint64_t other = (((t & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull) | t) & 0x8080808080808080ull;
            if (other == 0) {
                m = m * 100000000 + eight_digit_value(t);
                q += 8;
                continue;
            }
            const int n = __builtin_ctzll(other) >> 3;
            // The n digits moved to the top bytes; zeros lead.
            if (n) m = m * decimal::kPowersOfTen[n] + eight_digit_value(t << (8 * (8 - n)));
            return q + n;
        }
    }
    while (is_digit(*q)) {
        m = m * 10 + static_cast<uint64_t>(*q - '0');
        ++q;
    }
    return q;
}

}  // namespace

bool parse_number(Cursor& c, double& value) {
    skip_space(c);
    char* const start = c.p;
    const char* q = start;
    if (*q == '+' || *q == '-') ++q;
    // The significant digits as one integer, read in the same pass; only
    // used when there are few enough of them to be exact.
    uint64_t m = 0;
    const char* const int_begin = q;
    q = scan_digits(q, c.end, m);
    const char* const int_end = q;
    const char* frac_begin = q;
    const char* frac_end = q;
    if (*q == '.') {
        ++q;
        frac_begin = q;
        q = scan_digits(q, c.end, m);
        frac_end = q;
    }
    if (int_end == int_begin && frac_end == frac_begin) {
        note_examined(c, q);
        return false;
    }
    long long exponent = 0;
    if (*q == 'e' || *q == 'E') {
        const char* e = q + 1;
        bool negative = false;
        if (*e == '+' || *e == '-') negative = *e++ == '-';
        if (!is_digit(*e)) {  // an exponent marker needs digits
            note_examined(c, e);
            return false;
        }
        while (is_digit(*e)) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*e - '0');
            ++e;
        }
        if (negative) exponent = -exponent;
        q = e;
    }
    // Up to 15 digits and a small exponent, both factors are exact doubles
    // and one multiplication or division rounds correctly: no need for
    // the general conversion.
    const size_t int_digits = static_cast<size_t>(int_end - int_begin);
    const size_t frac_digits = static_cast<size_t>(frac_end - frac_begin);
    if (int_digits + frac_digits <= 15) {
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const long long scale = exponent - static_cast<long long>(frac_digits);
        if (scale >= -22 && scale <= 22) {
            double v = static_cast<double>(m);
            v = scale >= 0 ? v * kPowers[scale] : v / kPowers[-scale];
            value = *start == '-' ? -v : v;
            c.p = start + (q - start);
            return true;
        }
    }
    // Up to 19 digits in all, the sum read above is exact (leading zeros
    // add nothing to it): the digits need not be gathered again.
    const bool decided = int_digits + frac_digits <= 19
                             ? scaled_number(m, exponent - static_cast<long long>(frac_digits), *start == '-', value)
                             : long_number(int_begin, int_end, frac_begin, frac_end, exponent, *start == '-', value);
    if (decided) {
        c.p = start + (q - start);
        return true;
    }
    const char* first = *start == '+' ? start + 1 : start;
    double parsed = 0;
    const auto result = std::from_chars(first, q, parsed, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        if (decimal_magnitude(int_begin, int_end, frac_begin, frac_end, exponent) > 0) {
            note_examined(c, q);  // the byte that ended the number
            return false;
        }
        parsed = *start == '-' ? -0.0 : 0.0;  // below the smallest subnormal
    } else if (result.ec != std::errc() || result.ptr != q) {
        note_examined(c, q);
        return false;
    }
    value = parsed;
    c.p = start + (q - start);
    return true;
}

}  // namespace json_lexer
}  // namespace velmora
