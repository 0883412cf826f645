// A double rounded to 16 significant digits by one 64 x 64-bit
// multiplication with a truncated power of ten, as "%.16g" rounds it, and
// whether that rounding reads back as the same double: the writer's
// default number text and the reader's check of it share this.
#pragma once

#include <cstdint>

#include "json/decimal_powers.h"

namespace velmora {
namespace decimal {

#if defined(__SIZEOF_INT128__)
// The value m * 2^e (m above zero) rounded half to even to 16 significant
// digits: `digits` in [10^15, 10^16) and the decimal exponent of its first
// digit.  False when the bracket the product gives is too wide to tell.
// `reads_back`, when given, is set to 1 when that rounding reads back as
// the value, 0 when it reads as another double, -1 when the bracket leaves
// it open; `lower_halved` tells that the gap to the next double below is
// half the gap above (a normal power of two above the smallest).
inline bool round_to_16_digits(uint64_t m, int e, uint64_t& digits, int& exponent, int* reads_back = nullptr,
                               bool lower_halved = false) {
    using u128 = unsigned __int128;
    constexpr uint64_t kTen15 = 1000000000000000ull;
    constexpr uint64_t kTen16 = 10 * kTen15;
    const int bits = 64 - __builtin_clzll(m);
    int k = floor_log10_pow2(e + bits - 1);  // floor(log10 v), or one less
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int p = 15 - k;
        if (p < kDecimalPowerMin || p > kDecimalPowerMax) return false;
        const DecimalPower& power = decimal_power(p);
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
        // Where low lies from the rounding, plus half a unit.
        const u128 past = (low + half) & mask;
        // A boundary inside the bracket, or exactly at its start (a tie,
        // which printf breaks towards even): leave it to the exact path.
        if (rounded != static_cast<uint64_t>((high + half) >> q) || past == 0) return false;
        if (reads_back) {
            // The value lies (past - half) + [0, m) units above its
            // rounding; the half gaps to its neighbours are 10^p 2^(e-1),
            // that is (mantissa + d) / 2 units with d in [0, 1), a quarter
            // below a power of two.  A distance of a word or more is past
            // any gap.  No branch on the outcome, which the loop over a
            // document's numbers would often mispredict.
            const u128 offset = past - half;
            const uint64_t top = static_cast<uint64_t>(offset >> 64);
            const uint64_t bottom = static_cast<uint64_t>(offset);
            const bool below = top == 0;                          // the rounding below the value
            const bool above = top == ~uint64_t{0} && bottom != 0;  // or above it, within a word
            const uint64_t distance = below ? bottom : 0 - bottom;
            const uint64_t gap = power.mantissa >> (1 + (lower_halved & below));
            const uint64_t margin = m + 1;
            const bool near = below | above;
            const bool inside = near & (distance < gap - margin);
            const bool outside = !near | (distance > gap + margin);
            *reads_back = static_cast<int>(inside) - static_cast<int>(!inside & !outside);
        }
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

}  // namespace decimal
}  // namespace velmora
