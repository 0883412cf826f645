// Powers of ten as 64-bit mantissas truncated towards zero, for turning
// decimal digits into a double (the JSON reader) and a double into decimal
// digits (the number writer) with integer arithmetic.
#pragma once

#include <cstdint>

namespace velmora {
namespace decimal {

struct DecimalPower {
    uint64_t mantissa;  // top bit set
    int exponent;       // mantissa * 2^exponent <= 10^p < (mantissa + 1) * 2^exponent
};

inline constexpr int kDecimalPowerMin = -300;
inline constexpr int kDecimalPowerMax = 345;
inline constexpr int kDecimalPowerCount = kDecimalPowerMax - kDecimalPowerMin + 1;

extern const DecimalPower kDecimalPowers[kDecimalPowerCount];

// 10^n exactly, for every n a 64-bit integer holds.
inline constexpr uint64_t kPowersOfTen[] = {
    1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u, 1000000000u, 10000000000u,
    100000000000u, 1000000000000u, 10000000000000u, 100000000000000u, 1000000000000000u, 10000000000000000u,
    100000000000000000u, 1000000000000000000u, 10000000000000000000u};

inline const DecimalPower& decimal_power(int p) { return kDecimalPowers[p - kDecimalPowerMin]; }

// floor(x * log10(2)) for the binary exponents of doubles.
inline int floor_log10_pow2(int x) {
    const long long scaled = static_cast<long long>(x) * 78913;
    return static_cast<int>(scaled >= 0 ? scaled >> 18 : -((-scaled + (1 << 18) - 1) >> 18));
}

}  // namespace decimal
}  // namespace velmora
