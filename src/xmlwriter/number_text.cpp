// "%.16g" without printf.  The 16 digits come from one 64 x 64-bit
// multiplication by a truncated power of ten (json/sixteen_digits.h); that
// product brackets the exact value tightly enough to round it correctly
// unless a rounding boundary falls inside the bracket (about one number in
// a thousand), and then the exact, slower formatting of the standard
// library decides.
#include "xmlwriter/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "json/byte_order.h"
#include "json/decimal_powers.h"
#include "json/shortest_digits.h"
#include "json/sixteen_digits.h"

namespace velmora {
namespace xmlwriter_detail {

namespace {

constexpr uint64_t kTen15 = 1000000000000000ull;
constexpr uint64_t kTen16 = 10 * kTen15;

size_t exact_format(double value, char* out) {
    // to_chars with a precision is defined as printf's %.*g in the C
    // locale: same rounding, same exponent form, "-0" for negative zero.
    const std::to_chars_result r =
        std::to_chars(out, out + kNumberTextMax, value, std::chars_format::general, 16);
    return static_cast<size_t>(r.ptr - out);
}

#if defined(__SIZEOF_INT128__)
using u128 = unsigned __int128;
using decimal::round_to_16_digits;
#endif

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes n (< 10^8) as exactly eight digits: two independent halves, so
// the divisions do not wait on each other.
void put_eight_digits(uint32_t n, char* out) {
#if VELMORA_LITTLE_ENDIAN
    const uint64_t word = eight_digit_word(n);
    std::memcpy(out, &word, 8);
    return;
#endif
    const uint32_t high = n / 10000, low = n % 10000;
    std::memcpy(out, kDigitPairs + 2 * (high / 100), 2);
    std::memcpy(out + 2, kDigitPairs + 2 * (high % 100), 2);
    std::memcpy(out + 4, kDigitPairs + 2 * (low / 100), 2);
    std::memcpy(out + 6, kDigitPairs + 2 * (low % 100), 2);
}

void put_sixteen_digits(uint64_t n, char* out) {
    put_eight_digits(static_cast<uint32_t>(n / 100000000), out);
    put_eight_digits(static_cast<uint32_t>(n % 100000000), out + 8);
}

int digit_count(uint64_t n) {
    int width = 1;
    for (; n >= 100000000; n /= 100000000) width += 8;
    // Comparisons added up, not branched on: widths vary from one number
    // to the next.
    return width + (n >= 10) + (n >= 100) + (n >= 1000) + (n >= 10000) + (n >= 100000) + (n >= 1000000) +
           (n >= 10000000);
}

// Writes n (< 10^8) in `width` digits at `out`, and then garbage up to
// eight bytes.  The digits are gathered in a register and stored at once:
// no branch on the width, and no reading back of bytes just stored, which
// would stall the load on the narrower stores before it.
void put_short_integer(uint32_t n, int width, char* out) {
#if VELMORA_LITTLE_ENDIAN
    // The first digit at the lowest address; the leading zeros shift out.
    const uint64_t digits = eight_digit_word(n);
    const uint64_t shown = digits >> (8 * (8 - width));
    std::memcpy(out, &shown, 8);
#else
    char* p = out + width;
    while (p - out >= 2) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (p != out) *--p = static_cast<char>('0' + n % 10);
#endif
}

// Writes n's digits; for n below 10^8 eight bytes may be written.
size_t put_integer(uint64_t n, char* out) {
    const int width = digit_count(n);
    if (width <= 8) {
        put_short_integer(static_cast<uint32_t>(n), width, out);
    } else if (width <= 16) {
        // The leading digits, then the last eight over the garbage after
        // them: both stored from registers.  Gathered in a buffer and
        // copied out, the digits would be read back across the two
        // stores that wrote them, which stalls the load.
        put_short_integer(static_cast<uint32_t>(n / 100000000), width - 8, out);
        put_eight_digits(static_cast<uint32_t>(n % 100000000), out + width - 8);
    } else {
        // Past sixteen digits, which no caller writes: the numbers have
        // sixteen significant digits at most.
        put_short_integer(static_cast<uint32_t>(n / 10000000000000000ull), width - 16, out);
        put_sixteen_digits(n % 10000000000000000ull, out + width - 16);
    }
    return static_cast<size_t>(width);
}

// Removes the trailing zeros of the `width` digits of n.
void strip_zeros(uint64_t& n, int& width) {
    // Long numbers mostly end in a digit other than zero: one test.
    if (n % 10 != 0) return;
    if (n % 100000000 == 0) {
        n /= 100000000;
        width -= 8;
    }
    if (n % 10000 == 0) {
        n /= 10000;
        width -= 4;
    }
    if (n % 100 == 0) {
        n /= 100;
        width -= 2;
    }
    if (n % 10 == 0) {
        n /= 10;
        --width;
    }
}

#if defined(__SIZEOF_INT128__)
// The positive value m * 2^-q (m < 2^53, 1 <= q < 64) when its 16-digit
// rounding has at most three decimals, as documents mostly write them:
// then that rounding is an integer N over 1000, found exactly with 64-bit
// arithmetic, and %g writes it in fixed notation.  Fewer decimals need
// no try of their own: a rounding with one decimal is one with three.
// Writes up to 26 bytes; false when the value is not of this kind.
bool short_decimal(uint64_t m, int q, char* out, size_t& length) {
    // m * 1000 < 2^63: exact.
    const uint64_t scaled = m * 1000;
    const uint64_t whole = (scaled + (uint64_t{1} << (q - 1))) >> q;
    if (whole == 0 || whole >= kTen16) return false;
    // The value times 1000 is whole + rest / 2^q, rest signed.
    const uint64_t rest = scaled - (whole << q);
    const bool below = static_cast<int64_t>(rest) < 0;
    const uint64_t error = below ? 0 - rest : rest;
    // Most long decimals fail here, cheaply: the test below cannot pass
    // with so large an error unless whole has more than 12 digits, and
    // those may take the general path.
    if (error > (uint64_t{1} << q) >> 12) return false;
    const int width = digit_count(whole);
    // Within half a unit of the 16th digit of whole, ties excluded, the
    // rounding is whole itself...
    if (static_cast<u128>(error) * 2 * decimal::kPowersOfTen[16 - width] >= static_cast<u128>(1) << q) return false;
    // ...unless the value lies just below a power of ten, in the decade
    // below, whose 16th digit is finer.
    if (below && whole == decimal::kPowersOfTen[width - 1]) return false;
    const uint64_t integer = whole / 1000;
    const uint32_t fraction = static_cast<uint32_t>(whole % 1000);
    char* p = out;
    if (integer) {
        p += put_integer(integer, p);
    } else {
        *p++ = '0';
    }
    if (fraction) {
        // Three digits written, as many kept as are not trailing zeros.
        const int decimals = fraction % 100 ? (fraction % 10 ? 3 : 2) : 1;
        *p = '.';
        p[1] = static_cast<char>('0' + fraction / 100);
        std::memcpy(p + 2, kDigitPairs + 2 * (fraction % 100), 2);
        p += 1 + decimals;
    }
    length = static_cast<size_t>(p - out);
    return true;
}
#endif

// %g's layout of the n digits at d (the first not zero, the last not
// zero unless n is 1), the first of them having the decimal exponent x.
size_t layout_digits(bool negative, const char* d, int n, int x, char* out) {
    char* p = out;
    if (negative) *p++ = '-';
    if (x >= -4 && x < 16) {
        if (x >= 0) {
            if (n <= x + 1) {
                // A whole number: the digits, then zeros up to the point.
                std::memcpy(p, d, static_cast<size_t>(n));
                std::memset(p + n, '0', static_cast<size_t>(x + 1 - n));
                p += x + 1;
            } else {
                std::memcpy(p, d, static_cast<size_t>(x + 1));
                p += x + 1;
                *p++ = '.';
                std::memcpy(p, d + x + 1, static_cast<size_t>(n - x - 1));
                p += n - x - 1;
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            for (int z = -x - 1; z > 0; --z) *p++ = '0';
            std::memcpy(p, d, static_cast<size_t>(n));
            p += n;
        }
    } else {
        *p++ = d[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, d + 1, static_cast<size_t>(n - 1));
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        const int magnitude = x < 0 ? -x : x;
        if (magnitude < 10) *p++ = '0';
        p += put_integer(static_cast<uint64_t>(magnitude), p);
    }
    return static_cast<size_t>(p - out);
}

// %g's layout of 16 digits with the decimal exponent x.
// Writes up to 18 bytes.
size_t layout(bool negative, uint64_t digits, int x, char* out) {
#if VELMORA_LITTLE_ENDIAN && defined(__SIZEOF_INT128__)
    if (x >= 0 && x < 16) {
        // Fixed notation with the point inside the 16 digits, the most
        // common layout, put together in a register and stored at once:
        // digits written to memory and read back at the point's offset
        // would wait on the two stores they span.  Byte k is digit k.
        const u128 d = static_cast<u128>(eight_digit_word(static_cast<uint32_t>(digits / 100000000))) |
                       static_cast<u128>(eight_digit_word(static_cast<uint32_t>(digits % 100000000))) << 64;
        int n = 16;
        strip_zeros(digits, n);  // trailing zeros go
        char* p = out;
        *p = '-';
        p += negative;
        const int point = x + 1;
        if (n <= point) {
            // A whole number: its digits up to the point, zeros included.
            std::memcpy(p, &d, 16);
            return static_cast<size_t>(negative) + static_cast<size_t>(point);
        }
        // The digits before the point, the point, the rest one byte on.
        const u128 before = (static_cast<u128>(1) << (8 * point)) - 1;
        const u128 text = (d & before) | static_cast<u128>('.') << (8 * point) | ((d << 8) & ~(before << 8 | 0xFF));
        std::memcpy(p, &text, 16);
        p[16] = static_cast<char>(d >> 120);
        return static_cast<size_t>(negative) + static_cast<size_t>(n) + 1;
    }
#endif
    char d[16];
    put_sixteen_digits(digits, d);
    int n = 16;
    strip_zeros(digits, n);  // trailing zeros go
    return layout_digits(negative, d, n, x, out);
}

}  // namespace

size_t format_number(double value, char* out) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7FF) return exact_format(value, out);  // never made by the reader
    if (biased == 0 && m == 0) {
        char* p = out;
        if (negative) *p++ = '-';
        *p++ = '0';
        return static_cast<size_t>(p - out);
    }
    const double magnitude = negative ? -value : value;
    // Whole numbers below 2^53 are written exactly as they are.
    if (magnitude < 9007199254740992.0) {
        const uint64_t whole = static_cast<uint64_t>(magnitude);
        if (static_cast<double>(whole) == magnitude) {
            char* p = out;
            if (negative) *p++ = '-';
            return static_cast<size_t>(p - out) + put_integer(whole, p);
        }
    }
#if defined(__SIZEOF_INT128__)
    if (biased > 1075 - 64 && biased < 1075) {
        // A normal value below 2^53 with a fraction: q fraction bits.
        char* p = out;
        if (negative) *p++ = '-';
        size_t length;
        if (short_decimal(m | uint64_t{1} << 52, 1075 - biased, p, length))
            return static_cast<size_t>(p - out) + length;
    }
    int e;
    if (biased == 0) {
        e = -1074;
    } else {
        m |= uint64_t{1} << 52;
        e = biased - 1075;
    }
    uint64_t digits;
    int x;
    if (round_to_16_digits(m, e, digits, x)) return layout(negative, digits, x, out);
#endif
    return exact_format(value, out);
}

size_t format_shortest(double value, char* out) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    if (((bits >> 52) & 0x7FF) == 0x7FF) return exact_format(value, out);  // never made by the reader
    char* p = out;
    if (negative) *p++ = '-';
    const double magnitude = negative ? -value : value;
    if (magnitude == 0) {
        *p++ = '0';
        return static_cast<size_t>(p - out);
    }
    const decimal::DecimalNumber shortest = decimal::shortest_digits(magnitude);
    // At most 17 digits, and eight bytes of room past them for put_integer.
    char d[32];
    const int n = static_cast<int>(put_integer(shortest.digits, d));
    return static_cast<size_t>(p - out) + layout_digits(false, d, n, shortest.exponent + n - 1, p);
}

size_t format_sixteen(bool negative, uint64_t digits, int x, char* out) { return layout(negative, digits, x, out); }

std::string_view number_value_text(const JsonValue& v, NumberMode numbers, char* out) {
    const std::string_view text = v.number_text();
    if (!text.empty()) return text;
    if (numbers != NumberMode::Fixed16) return {out, format_shortest(v.number, out)};
    if (v.number_has_sixteen()) {
        const int x = decimal::decimal_exponent_estimate(v.number) + v.sixteen_upper();
        return {out, format_sixteen(std::signbit(v.number), v.sixteen_digits(), x, out)};
    }
    return {out, format_number(v.number, out)};
}

}  // namespace xmlwriter_detail
}  // namespace velmora
