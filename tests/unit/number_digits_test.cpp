// The decimal digits of doubles: the shortest digits against the standard
// library's shortest formatting (digits and exponent) and strtod reading
// the text back bit for bit; the fast scaling against its exact twin; the
// 16-digit check against strtod reading "%.16g" back.  Random bit patterns
// (VELMORA_NUMBER_SAMPLES of them: a million in the plain build, fewer
// under the sanitizers) and a table of edges.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/decimal_powers.h"
#include "json/shortest_digits.h"
#include "json/sixteen_digits.h"
#include "xmlwriter/number_text.h"

#ifndef VELMORA_NUMBER_SAMPLES
#define VELMORA_NUMBER_SAMPLES 1000000
#endif

namespace velmora {
namespace {

using decimal::DecimalNumber;

double from_bits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

uint64_t to_bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// The standard library's shortest round-trip digits of v (> 0): its
// scientific form, taken apart.
DecimalNumber library_shortest(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string text(buf, r.ptr);
    const size_t e = text.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int exponent = std::atoi(text.c_str() + e + 1) - static_cast<int>(digits.size() - 1);
    return {std::strtoull(digits.c_str(), nullptr, 10), exponent};
}

std::string shortest_text(double v) {
    char buf[xmlwriter_detail::kNumberTextMax];
    return std::string(buf, xmlwriter_detail::format_shortest(v, buf));
}

std::string sixteen_text(double v) {
    char buf[xmlwriter_detail::kNumberTextMax];
    return std::string(buf, xmlwriter_detail::format_number(v, buf));
}

bool sixteen_reads_back(double v) { return std::strtod(sixteen_text(v).c_str(), nullptr) == v; }

// Everything this file checks of one positive finite double.
void check_shortest(double v) {
    const DecimalNumber ours = decimal::shortest_digits(v);
    const DecimalNumber theirs = library_shortest(v);
    ASSERT_EQ(ours.digits, theirs.digits) << std::hexfloat << v;
    ASSERT_EQ(ours.exponent, theirs.exponent) << std::hexfloat << v;
    for (const double signed_v : {v, -v}) {
        const std::string text = shortest_text(signed_v);
        ASSERT_EQ(to_bits(std::strtod(text.c_str(), nullptr)), to_bits(signed_v)) << text;
    }
}

void check_sixteen(double v) {
    const bool truth = sixteen_reads_back(v);
    ASSERT_EQ(decimal::sixteen_digits_read_back(v), truth) << std::hexfloat << v;
    // The reader's quick check, where it decides, and the digits it finds,
    // which the writer then lays out instead of rounding again.
    const decimal::BinaryNumber b = decimal::binary_parts(v);
    uint64_t digits = 0;
    int exponent = 0;
    int reads_back = -1;
    if (decimal::round_to_16_digits(b.mantissa, b.exponent, digits, exponent, &reads_back, b.lower_gap_halved)) {
        if (reads_back >= 0) {
            ASSERT_EQ(reads_back == 1, truth) << std::hexfloat << v;
        }
        char buf[xmlwriter_detail::kNumberTextMax];
        const std::string laid(buf, xmlwriter_detail::format_sixteen(false, digits, exponent, buf));
        ASSERT_EQ(laid, sixteen_text(v)) << std::hexfloat << v;
    }
}

std::vector<double> edge_values() {
    std::vector<double> values = {
        5e-324,                    // the smallest subnormal
        1e-323,
        2.2250738585072009e-308,   // the largest subnormal
        2.2250738585072014e-308,   // the smallest normal
        1.7976931348623157e308,    // the largest double
        9007199254740991.0,        // 2^53 - 1
        9007199254740992.0,        // 2^53
        9007199254740994.0,        // 2^53 + 2, the next double after 2^53
        18014398509481988.0,       // 2^54 + 4
        123456789012345678.0,
        9.95, 0.07, 0.1, 0.2, 0.3, 0.30000000000000004, 1.0, 1.5, 2.5, 100, 1e15, 1e16, 1e21, 1e22, 1e23,
        9999999999999998.0, 9999999999999999.0, 0.0001, 1e-5, 65.613616999999977, 5e-310,
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(), std::numeric_limits<double>::epsilon()};
    // Powers of ten and their neighbours.
    for (int e = -323; e <= 308; ++e) {
        const double p = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, std::numeric_limits<double>::infinity()));
    }
    // Every power of two and its neighbours: the asymmetric gaps.
    for (int e = -1074; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        values.push_back(p);
        if (e > -1074) values.push_back(std::nextafter(p, 0.0));
        if (e < 1023) values.push_back(std::nextafter(p, std::numeric_limits<double>::infinity()));
    }
    return values;
}

TEST(NumberDigits, ShortestOnEdges) {
    for (const double v : edge_values()) check_shortest(v);
    // 2^53 and below are written as integers.
    EXPECT_EQ(shortest_text(9007199254740992.0), "9007199254740992");
    EXPECT_EQ(shortest_text(9007199254740991.0), "9007199254740991");
    EXPECT_EQ(shortest_text(5e-324), "5e-324");
    EXPECT_EQ(shortest_text(1.7976931348623157e308), "1.7976931348623157e+308");
    EXPECT_EQ(shortest_text(-0.0), "-0");
    EXPECT_EQ(shortest_text(0.0), "0");
}

TEST(NumberDigits, ShortestOnRandomBitPatterns) {
    std::mt19937_64 random(20270102);
    for (long i = 0; i < VELMORA_NUMBER_SAMPLES; ++i) {
        const double v = std::fabs(from_bits(random()));
        if (!std::isfinite(v) || v == 0) continue;
        check_shortest(v);
        if (HasFatalFailure()) return;
    }
}

TEST(NumberDigits, ShortestOnDecimalsAsDocumentsWriteThem) {
    // Short decimals, long ones, and whole numbers: the values a reader
    // meets most, random bits rarely give.
    std::mt19937_64 random(7);
    for (long i = 0; i < VELMORA_NUMBER_SAMPLES / 10; ++i) {
        const int digits = 1 + static_cast<int>(random() % 19);
        const int exponent = static_cast<int>(random() % 40) - 25;
        const std::string text = std::to_string(random() % 10000000000000000000ull).substr(0, digits) + "e" +
                                 std::to_string(exponent);
        const double v = std::strtod(text.c_str(), nullptr);
        if (v == 0) continue;
        check_shortest(v);
        if (HasFatalFailure()) return;
    }
}

// The fast scaling decides exactly what the exact twin decides, on every
// binary exponent (so every power of ten either uses) and random bits.
TEST(NumberDigits, FastScalingAgreesWithExactTwin) {
    std::mt19937_64 random(99);
    std::vector<double> values;
    for (int biased = 0; biased < 0x7FF; ++biased) {
        const uint64_t top = static_cast<uint64_t>(biased) << 52;
        for (const uint64_t fraction : {uint64_t{0}, uint64_t{1}, (uint64_t{1} << 52) - 1, random() >> 12})
            if (biased || fraction) values.push_back(from_bits(top | fraction));
    }
    for (long i = 0; i < VELMORA_NUMBER_SAMPLES / 50; ++i) values.push_back(std::fabs(from_bits(random() >> 1)));
    long undecided = 0;
    for (const double v : values) {
        if (!std::isfinite(v)) continue;
        const decimal::BinaryNumber b = decimal::binary_parts(v);
        const int p = decimal::scale_power(b);
        const decimal::ScaledInterval exact = decimal::scale_exact(b, p);
        // The power lands the value in [10^17, 10^19).
        ASSERT_GE(exact.value, 100000000000000000ull) << std::hexfloat << v;
        ASSERT_LT(exact.value, 10000000000000000000ull) << std::hexfloat << v;
        decimal::ScaledInterval fast;
        if (!decimal::scale_fast(b, p, fast)) {
            ++undecided;
            continue;
        }
        ASSERT_EQ(fast.low, exact.low) << std::hexfloat << v;
        ASSERT_EQ(fast.high, exact.high) << std::hexfloat << v;
        ASSERT_EQ(fast.value, exact.value) << std::hexfloat << v;
        ASSERT_EQ(fast.value_exact, exact.value_exact) << std::hexfloat << v;
    }
    // The twin is for the rare case, not the common one.
    EXPECT_LT(undecided, static_cast<long>(values.size() / 1000) + 1);
}

TEST(NumberDigits, SixteenDigitCheckOnEdgesAndRandomBits) {
    for (const double v : edge_values()) check_sixteen(v);
    // The cases the check is for: a long ID changes, 9.95 does not, nor
    // 2^53, and the largest double's 16 digits read as infinity.
    EXPECT_FALSE(decimal::sixteen_digits_read_back(123456789012345678.0));
    EXPECT_TRUE(decimal::sixteen_digits_read_back(9.95));
    EXPECT_TRUE(decimal::sixteen_digits_read_back(9007199254740992.0));
    EXPECT_FALSE(decimal::sixteen_digits_read_back(1.7976931348623157e308));
    std::mt19937_64 random(5);
    for (long i = 0; i < VELMORA_NUMBER_SAMPLES / 5; ++i) {
        const double v = std::fabs(from_bits(random()));
        if (!std::isfinite(v) || v == 0) continue;
        check_sixteen(v);
        if (HasFatalFailure()) return;
    }
}

// The reader checks no number of at most 15 bytes unless it reads as a
// power of two: every decimal of at most 15 significant digits reads as a
// double whose 16-digit text reads back, except where the gap below the
// double is the shorter.  There it can fail, and does.
TEST(NumberDigits, FifteenDigitDecimalsNeedNoCheckButAtPowersOfTwo) {
    std::mt19937_64 random(11);
    for (long i = 0; i < VELMORA_NUMBER_SAMPLES / 10; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "%.14e", std::fabs(from_bits(random())));
        const double v = std::strtod(text, nullptr);
        if (!std::isfinite(v) || v == 0) continue;
        if (decimal::binary_parts(v).lower_gap_halved) continue;
        ASSERT_TRUE(sixteen_reads_back(v)) << text;
    }
    // Every power of two a 15-digit decimal reads as and whose 16 digits
    // do not read back: the cases the reader must not skip.
    int failing = 0;
    for (int e = -1021; e <= 1023; ++e) {
        const double p = std::ldexp(1.0, e);
        char text[64];
        std::snprintf(text, sizeof text, "%.14e", p);
        if (std::strtod(text, nullptr) == p && !sixteen_reads_back(p)) {
            ++failing;
            EXPECT_FALSE(decimal::sixteen_digits_read_back(p)) << text;
        }
    }
    EXPECT_GT(failing, 0);
    EXPECT_EQ(std::strtod("6.237000967296e290", nullptr), std::ldexp(1.0, 966));
    EXPECT_EQ(sixteen_text(std::ldexp(1.0, 966)), "6.237000967295999e+290");
}

// The longest texts fit the writer's buffer, which the sanitizers watch
// when it is exactly that long on the heap.
TEST(NumberDigits, LongestTextsFitTheBuffer) {
    const double longest[] = {-1.2345678901234567e-308, -2.2250738585072014e-308, -1.7976931348623157e308,
                              -0.00012345678901234567,  -1234567890123456.7,      -4.9406564584124654e-324};
    for (const double v : longest) {
        std::vector<char> room(xmlwriter_detail::kNumberTextMax);
        const size_t shortest = xmlwriter_detail::format_shortest(v, room.data());
        EXPECT_LE(shortest, 24u);
        EXPECT_EQ(std::strtod(std::string(room.data(), shortest).c_str(), nullptr), v);
        const size_t sixteen = xmlwriter_detail::format_number(v, room.data());
        EXPECT_LE(sixteen, 23u);
    }
}

}  // namespace
}  // namespace velmora

// floor(e * log10(2)) by one multiplication and a shift, against the exact
// floor over every binary exponent a double's digits need and beyond,
// across the sign's switch (-1, 0, 1) and the powers of two that sit
// closest below a power of ten.
TEST(NumberDigits, FloorLog10OfPowersOfTwo) {
    const long double log10_2 = 0.301029995663981195213738894724493026768L;
    for (int e = -1200; e <= 1200; ++e) {
        const long double exact = static_cast<long double>(e) * log10_2;
        ASSERT_EQ(velmora::decimal::floor_log10_pow2(e), static_cast<int>(std::floor(exact))) << e;
    }
}
