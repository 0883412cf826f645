// The decimal digits of a double: the shortest that read back as it, and
// whether its rounding to 16 significant digits reads back as it.
//
// Both scale the double and the interval of reals that read back as it
// (the half-way points to its neighbours, included when its mantissa is
// even, as round-half-to-even reading includes them) by a power of ten
// that brings them to 18 or 19 digits, and decide on those integers.  The
// scaling is done with 128-bit powers of ten and carries a known error;
// where that error could change a result, whether a scaled bound is an
// integer is found arithmetically, and failing that the exact twin (big
// integers, exact_decimal.cpp) scales instead.  No result depends on the
// platform's floating-point formatting.
#pragma once

#include <cstdint>
#include <cstring>

#include "json/decimal_powers.h"

namespace velmora {
namespace decimal {

// digits * 10^exponent.
struct DecimalNumber {
    uint64_t digits;
    int exponent;
};

// The shortest digits that read back as `v` (finite, above zero); of
// several that short, the closest to v, a tie going to the even digits.
// `digits` never ends in a zero.
DecimalNumber shortest_digits(double v);

// Whether v rounded half to even to 16 significant digits, as "%.16g"
// writes it, reads back as v.  Any finite v.  Exact and slow: the
// reader asks json/sixteen_digits.h first.
bool sixteen_digits_read_back(double v);


// ---- the steps, for the tests that compare the fast scaling with its twin

// mantissa * 2^exponent.  The gap to the next double below is half the gap
// above when `lower_gap_halved` (a normal power of two above the smallest).
struct BinaryNumber {
    uint64_t mantissa;
    int exponent;
    bool lower_gap_halved;
};
inline BinaryNumber binary_parts(double v) {  // finite, above zero
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0) return {fraction, -1074, false};
    return {fraction | uint64_t{1} << 52, biased - 1075, fraction == 0 && biased > 1};
}

// floor(log10 b), or one less.
inline int decimal_exponent_estimate(const BinaryNumber& b) {
    return floor_log10_pow2(b.exponent + 63 - __builtin_clzll(b.mantissa));
}
// The same for a finite v other than zero: what the exponent of v's first
// significant digit is, give or take one.
inline int decimal_exponent_estimate(double v) { return decimal_exponent_estimate(binary_parts(v < 0 ? -v : v)); }

// The p that brings v * 10^p into [10^17, 10^19).
inline int scale_power(const BinaryNumber& b) { return 17 - decimal_exponent_estimate(b); }

// The reals that read back as v, times 10^p: the smallest and largest
// integers among them, and the integer part of v * 10^p and whether it is
// exact.
struct ScaledInterval {
    uint64_t low;
    uint64_t high;
    uint64_t value;
    bool value_exact;
};
// False when the error of the 128-bit product leaves a bound undecided.
bool scale_fast(const BinaryNumber& b, int p, ScaledInterval& out);
// Exact, with big integers; slow.
ScaledInterval scale_exact(const BinaryNumber& b, int p);

// The decisions taken on a scaled interval (of scale p).
DecimalNumber shortest_in(const ScaledInterval& s, int p);
bool sixteen_digits_in(const ScaledInterval& s);

}  // namespace decimal
}  // namespace velmora
