#include "json/shortest_digits.h"

#include <cstring>

#include "json/decimal_powers.h"
#include "json/wide_decimal_powers.h"

namespace velmora {
namespace decimal {

namespace {

// 5^n for every n whose power a 64-bit integer holds.
struct PowersOfFive {
    uint64_t v[28];
    constexpr PowersOfFive() : v() {
        uint64_t x = 1;
        for (int i = 0; i < 28; ++i) {
            v[i] = x;
            x *= 5;
        }
    }
};
constexpr PowersOfFive kPowersOfFive;

int count_trailing_zeros(uint64_t n) {
#if defined(__GNUC__)
    return __builtin_ctzll(n);
#else
    int z = 0;
    for (; !(n & 1); n >>= 1) ++z;
    return z;
#endif
}

int bit_length(uint64_t n) {
#if defined(__GNUC__)
    return 64 - __builtin_clzll(n);
#else
    int b = 0;
    for (; n; n >>= 1) ++b;
    return b;
#endif
}

// Whether n * 2^a * 10^p (n above zero) is an integer.
bool is_integer(uint64_t n, int a, int p) {
    if (p < 0) {
        // n < 2^64 < 5^28: no larger power of five divides it.
        if (p < -27 || n % kPowersOfFive.v[-p] != 0) return false;
    }
    return a + p + count_trailing_zeros(n) >= 0;
}

// The fraction of the scaled value below the digits kept so far, in units
// of the last digit kept: zero, below a half, a half, above a half.
enum Tail { kZero, kBelow, kHalf, kAbove };

// Drops the last S digits of `value` (D = 10^S), folding them into the
// tail.  The divisions by a constant are multiplications.
template <uint64_t D>
void drop_digits(uint64_t& value, Tail& tail) {
    const uint64_t dropped = value % D;
    value /= D;
    constexpr uint64_t half = D / 2;
    if (dropped > half) {
        tail = kAbove;
    } else if (dropped < half) {
        tail = dropped == 0 && tail == kZero ? kZero : kBelow;
    } else {
        tail = tail == kZero ? kHalf : kAbove;
    }
}

// One step of the search for the coarsest unit with a multiple in the
// interval: taken when [low, high] still holds a multiple of D.
template <uint64_t D, int S>
void coarsen(uint64_t& low, uint64_t& high, uint64_t& value, Tail& tail, int& dropped) {
    const uint64_t l = low / D + (low % D != 0);
    const uint64_t h = high / D;
    if (l > h) return;
    low = l;
    high = h;
    drop_digits<D>(value, tail);
    dropped += S;
}

bool rounds_up(uint64_t kept, Tail tail) { return tail == kAbove || (tail == kHalf && (kept & 1)); }

// A whole number below 2^53: its own digits, which nothing shorter
// reads back as (its neighbours are at most 1 away).
DecimalNumber whole_number(uint64_t n) {
    int exponent = 0;
    while (n % 10 == 0) {
        n /= 10;
        ++exponent;
    }
    return {n, exponent};
}

// v's magnitude when it is a whole number below 2^53, else 0.
uint64_t small_whole(double magnitude) {
    if (!(magnitude < 9007199254740992.0)) return 0;
    const uint64_t whole = static_cast<uint64_t>(magnitude);
    return static_cast<double>(whole) == magnitude ? whole : 0;
}

ScaledInterval scaled(const BinaryNumber& b, int p) {
    ScaledInterval s;
    if (!scale_fast(b, p, s)) s = scale_exact(b, p);
    return s;
}

}  // namespace

#if defined(__SIZEOF_INT128__)
namespace {

using u128 = unsigned __int128;

// v * 10^p in fixed point: `value` with `fraction` bits below the point;
// the exact product lies in [value, value + 2).  The half gaps to the
// neighbours in the same units, each exact within [g, g + 2).
struct FixedScaled {
    u128 value;
    u128 gap_above;
    u128 gap_below;
    int fraction;
};

bool fixed_scaled(const BinaryNumber& b, int p, FixedScaled& out) {
    if (p < kWidePowerMin || p > kWidePowerMax) return false;
    const WideDecimalPower& w = wide_decimal_power(p);
    // The mantissa moved to the top of its word, for the most precision;
    // the product's low word, dropped, and the power's truncation cost
    // less than one unit each.
    const int shift = 64 - bit_length(b.mantissa);
    const uint64_t m = b.mantissa << shift;
    const u128 low_product = static_cast<u128>(m) * w.low;
    out.value = static_cast<u128>(m) * w.high + (low_product >> 64);
    out.fraction = -(b.exponent - shift + w.exponent) - 64;
    if (out.fraction < 16 || out.fraction > 120) return false;  // never, for the p of scale_power
    const u128 power = static_cast<u128>(w.high) << 64 | w.low;
    out.gap_above = power >> (65 - shift);
    // A shift, not a choice: a choice between two 128-bit values is made
    // through memory, whose two stores the wide load after them waits on.
    out.gap_below = out.gap_above >> static_cast<int>(b.lower_gap_halved);
    return true;
}

// The bounds are each known within 4 units: one this close to an integer
// (or to a decision's threshold) is settled some other way.
constexpr u128 kMargin = 8;

u128 fraction_part(u128 x, int fraction) { return x & ((static_cast<u128>(1) << fraction) - 1); }

bool near_integer(u128 x, int fraction) {
    const u128 f = fraction_part(x, fraction);
    return f < kMargin || f > (static_cast<u128>(1) << fraction) - 1 - kMargin;
}

uint64_t nearest_integer(u128 x, int fraction) { return static_cast<uint64_t>((x + kMargin) >> fraction); }

}  // namespace
#endif

bool scale_fast(const BinaryNumber& b, int p, ScaledInterval& out) {
#if defined(__SIZEOF_INT128__)
    FixedScaled f;
    if (!fixed_scaled(b, p, f)) return false;
    const int q = f.fraction;
    const bool inclusive = (b.mantissa & 1) == 0;

    out.value = static_cast<uint64_t>(f.value >> q);
    out.value_exact = false;
    if (near_integer(f.value, q)) {
        if (is_integer(b.mantissa, b.exponent, p)) {
            out.value = nearest_integer(f.value, q);
            out.value_exact = true;
        } else if (fraction_part(f.value, q) >= kMargin) {
            return false;  // just below an integer, or just above: undecided
        }
    }

    const u128 below = f.value - f.gap_below;
    if (near_integer(below, q)) {
        const bool halved = b.lower_gap_halved;
        if (!is_integer(halved ? 4 * b.mantissa - 1 : 2 * b.mantissa - 1, b.exponent - (halved ? 2 : 1), p))
            return false;
        const uint64_t n = nearest_integer(below, q);
        out.low = inclusive ? n : n + 1;
    } else {
        out.low = static_cast<uint64_t>(below >> q) + 1;
    }

    const u128 above = f.value + f.gap_above;
    if (near_integer(above, q)) {
        if (!is_integer(2 * b.mantissa + 1, b.exponent - 1, p)) return false;
        const uint64_t n = nearest_integer(above, q);
        out.high = inclusive ? n : n - 1;
    } else {
        out.high = static_cast<uint64_t>(above >> q);
    }
    return true;
#else
    (void)b;
    (void)p;
    (void)out;
    return false;
#endif
}

DecimalNumber shortest_in(const ScaledInterval& s, int p) {
    uint64_t low = s.low, high = s.high, value = s.value;
    Tail tail = s.value_exact ? kZero : kBelow;
    int dropped = 0;
    // The coarsest power of ten with a multiple in [low, high], found
    // greedily: holding a multiple of 10^(r+1) implies one of 10^r.
    coarsen<10000000000000000ull, 16>(low, high, value, tail, dropped);
    coarsen<100000000ull, 8>(low, high, value, tail, dropped);
    coarsen<10000ull, 4>(low, high, value, tail, dropped);
    coarsen<100ull, 2>(low, high, value, tail, dropped);
    coarsen<10ull, 1>(low, high, value, tail, dropped);
    // The interval holds fewer than ten such multiples, none of them a
    // multiple of ten: the nearest to the value, kept inside.
    uint64_t digits = value + rounds_up(value, tail);
    if (digits < low) digits = low;
    if (digits > high) digits = high;
    return {digits, dropped - p};
}

bool sixteen_digits_in(const ScaledInterval& s) {
    // The value has 18 or 19 digits: its 16-digit rounding drops 2 or 3.
    uint64_t kept = s.value;
    Tail tail = s.value_exact ? kZero : kBelow;
    uint64_t unit;
    if (kept >= 1000000000000000000ull) {
        drop_digits<1000>(kept, tail);
        unit = 1000;
    } else {
        drop_digits<100>(kept, tail);
        unit = 100;
    }
    const uint64_t rounded = (kept + rounds_up(kept, tail)) * unit;
    return rounded >= s.low && rounded <= s.high;
}

DecimalNumber shortest_digits(double v) {
    if (const uint64_t whole = small_whole(v)) return whole_number(whole);
    const BinaryNumber b = binary_parts(v);
    const int p = scale_power(b);
    return shortest_in(scaled(b, p), p);
}

bool sixteen_digits_read_back(double v) {
    const double magnitude = v < 0 ? -v : v;
    if (magnitude == 0) return true;
    const BinaryNumber b = binary_parts(magnitude);
    const int p = scale_power(b);
    return sixteen_digits_in(scaled(b, p));
}

}  // namespace decimal
}  // namespace velmora
