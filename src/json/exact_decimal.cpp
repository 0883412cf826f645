// The exact twin of the fast scaling (shortest_digits.cpp): every bound
// written out in full decimal with big integers, then cut at the scale.
// It decides the rare cases the 128-bit product leaves open, and the tests
// compare the fast path with it.
#include <cstdint>
#include <string>
#include <vector>

#include "json/shortest_digits.h"

namespace velmora {
namespace decimal {

namespace {

// A non-negative integer in 32-bit limbs, the lowest first.
class BigInteger {
public:
    explicit BigInteger(uint64_t n) {
        limbs_.push_back(static_cast<uint32_t>(n));
        limbs_.push_back(static_cast<uint32_t>(n >> 32));
        trim();
    }

    void multiply(uint32_t factor) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs_) {
            const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
            limb = static_cast<uint32_t>(product);
            carry = product >> 32;
        }
        if (carry) limbs_.push_back(static_cast<uint32_t>(carry));
    }

    void multiply_by_power_of_two(int n) {
        for (; n >= 31; n -= 31) multiply(uint32_t{1} << 31);
        if (n) multiply(uint32_t{1} << n);
    }

    void multiply_by_power_of_five(int n) {
        constexpr uint32_t kFive13 = 1220703125;  // 5^13, the largest below 2^32
        for (; n >= 13; n -= 13) multiply(kFive13);
        uint32_t rest = 1;
        for (; n > 0; --n) rest *= 5;
        multiply(rest);
    }

    // Divides in place and returns the remainder.
    uint32_t divide(uint32_t divisor) {
        uint64_t remainder = 0;
        for (size_t i = limbs_.size(); i-- > 0;) {
            const uint64_t current = remainder << 32 | limbs_[i];
            limbs_[i] = static_cast<uint32_t>(current / divisor);
            remainder = current % divisor;
        }
        trim();
        return static_cast<uint32_t>(remainder);
    }

    bool is_zero() const { return limbs_.empty(); }

    // All its decimal digits, the first being not zero ("0" for zero).
    std::string decimal() const {
        if (is_zero()) return "0";
        BigInteger rest = *this;
        std::string reversed;
        while (!rest.is_zero()) {
            uint32_t chunk = rest.divide(1000000000);
            for (int i = 0; i < 9; ++i) {
                reversed.push_back(static_cast<char>('0' + chunk % 10));
                chunk /= 10;
            }
        }
        while (reversed.size() > 1 && reversed.back() == '0') reversed.pop_back();
        return std::string(reversed.rbegin(), reversed.rend());
    }

private:
    void trim() {
        while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    }
    std::vector<uint32_t> limbs_;
};

struct Floor {
    uint64_t whole;
    bool exact;
};

// floor(n * 2^a * 10^p) and whether nothing was cut, for values below 2^64.
Floor exact_floor(uint64_t n, int a, int p) {
    BigInteger big(n);
    int decimal_exponent = p;
    if (a >= 0) {
        big.multiply_by_power_of_two(a);
    } else {
        // n * 2^a = n * 5^-a * 10^a.
        big.multiply_by_power_of_five(-a);
        decimal_exponent += a;
    }
    const std::string digits = big.decimal();
    Floor result{0, true};
    const long long kept = static_cast<long long>(digits.size()) + decimal_exponent;
    for (long long i = 0; i < kept; ++i) {
        const char digit = i < static_cast<long long>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
        result.whole = result.whole * 10 + static_cast<uint64_t>(digit - '0');
    }
    for (size_t i = kept > 0 ? static_cast<size_t>(kept) : 0; i < digits.size(); ++i)
        if (digits[i] != '0') result.exact = false;
    return result;
}

}  // namespace

ScaledInterval scale_exact(const BinaryNumber& b, int p) {
    const bool inclusive = (b.mantissa & 1) == 0;
    const Floor below = b.lower_gap_halved ? exact_floor(4 * b.mantissa - 1, b.exponent - 2, p)
                                           : exact_floor(2 * b.mantissa - 1, b.exponent - 1, p);
    const Floor above = exact_floor(2 * b.mantissa + 1, b.exponent - 1, p);
    const Floor value = exact_floor(b.mantissa, b.exponent, p);
    ScaledInterval s;
    s.low = below.exact && inclusive ? below.whole : below.whole + 1;
    s.high = above.exact && !inclusive ? above.whole - 1 : above.whole;
    s.value = value.whole;
    s.value_exact = value.exact;
    return s;
}

}  // namespace decimal
}  // namespace velmora
