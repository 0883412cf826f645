// "%.16g" without printf.  The 16 digits come from one 64 x 64-bit
// multiplication by a truncated power of ten; that product brackets the
// exact value tightly enough to round it correctly unless a rounding
// boundary falls inside the bracket (about one number in a thousand), and
// then the exact, slower formatting of the standard library decides.
#include "xmlwriter/number_text.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "json/decimal_powers.h"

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

// floor(x * log10(2)) for the exponents of doubles.
int floor_log10_pow2(int x) {
    const long long scaled = static_cast<long long>(x) * 78913;
    return static_cast<int>(scaled >= 0 ? scaled >> 18 : -((-scaled + (1 << 18) - 1) >> 18));
}

#if defined(__SIZEOF_INT128__)
using u128 = unsigned __int128;

// The value m * 2^e rounded (half to even) to 16 significant digits:
// `digits` in [10^15, 10^16) and the decimal exponent of its first digit.
// False when the bracket is too wide to tell.
bool round_to_16_digits(uint64_t m, int e, uint64_t& digits, int& exponent) {
    const int bits = 64 - __builtin_clzll(m);
    int k = floor_log10_pow2(e + bits - 1);  // floor(log10 v), or one less
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int p = 15 - k;
        if (p < decimal::kDecimalPowerMin || p > decimal::kDecimalPowerMax) return false;
        const decimal::DecimalPower& power = decimal::decimal_power(p);
        const int q = -(e + power.exponent);  // fraction bits of the product
        if (q < 1 || q > 120) return false;
        // The exact value times 10^p lies in [low, high) units of 2^-q,
        // since the power's mantissa is short of 10^p by less than one.
        const u128 low = static_cast<u128>(m) * power.mantissa;
        const u128 high = low + m;
        const uint64_t whole_low = static_cast<uint64_t>(low >> q);
        const uint64_t whole_high = static_cast<uint64_t>((high - 1) >> q);
        if (whole_high < kTen15) {
            --k;
            continue;
        }
        if (whole_low >= kTen16) {
            ++k;
            continue;
        }
        if (whole_low < kTen15 || whole_high >= kTen16) return false;
        const u128 half = static_cast<u128>(1) << (q - 1);
        const u128 mask = (static_cast<u128>(1) << q) - 1;
        const uint64_t rounded = static_cast<uint64_t>((low + half) >> q);
        // A boundary inside the bracket, or exactly at its start (a tie,
        // which printf breaks towards even): leave it to the exact path.
        if (rounded != static_cast<uint64_t>((high + half) >> q) || ((low + half) & mask) == 0) return false;
        if (rounded == kTen16) {
            digits = kTen15;
            exponent = k + 1;
        } else {
            digits = rounded;
            exponent = k;
        }
        return true;
    }
    return false;
}
#endif

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes n (< 10^8) as exactly eight digits: two independent halves, so
// the divisions do not wait on each other.
void put_eight_digits(uint32_t n, char* out) {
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

// Writes n (< 10^16) as exactly `width` digits, zero-filled.
void put_digits(uint64_t n, int width, char* out) {
    char all[16];
    put_sixteen_digits(n, all);
    std::memcpy(out, all + 16 - width, static_cast<size_t>(width));
}

size_t put_integer(uint64_t n, char* out) {
    int width = 1;
    for (uint64_t t = n; t >= 10; t /= 10) ++width;
    put_digits(n, width, out);
    return static_cast<size_t>(width);
}

// %g's layout of 16 digits with the decimal exponent x.
size_t layout(bool negative, uint64_t digits, int x, char* out) {
    char d[16];
    put_sixteen_digits(digits, d);
    int n = 16;
    while (n > 1 && d[n - 1] == '0') --n;  // trailing zeros go
    char* p = out;
    if (negative) *p++ = '-';
    if (x >= -4 && x < 16) {
        if (x >= 0) {
            std::memcpy(p, d, static_cast<size_t>(x + 1));
            p += x + 1;
            if (n > x + 1) {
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

}  // namespace xmlwriter_detail
}  // namespace velmora
