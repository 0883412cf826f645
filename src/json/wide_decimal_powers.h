// Powers of ten as 128-bit mantissas truncated towards zero, for finding
// the shortest decimal digits of a double with integer arithmetic.
#pragma once

#include <cstdint>

namespace velmora {
namespace decimal {

struct WideDecimalPower {
    uint64_t high;  // top bit set
    uint64_t low;
    int exponent;   // (high:low) * 2^exponent <= 10^p < ((high:low) + 1) * 2^exponent
};

// Every power a double's digits are scaled by (shortest_digits.h): from
// the largest double, 17 - 307, to the smallest, 17 + 324 and one to spare.
inline constexpr int kWidePowerMin = -292;
inline constexpr int kWidePowerMax = 342;
inline constexpr int kWidePowerCount = kWidePowerMax - kWidePowerMin + 1;

extern const WideDecimalPower kWideDecimalPowers[kWidePowerCount];

inline const WideDecimalPower& wide_decimal_power(int p) { return kWideDecimalPowers[p - kWidePowerMin]; }

}  // namespace decimal
}  // namespace velmora
