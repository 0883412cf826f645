// The number text must equal the standard library's exact "%.16g"
// formatting for every double: checked over values chosen to sit on the
// hard cases (ties, decade boundaries, subnormals) and over random bits.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "xmlwriter/number_text.h"

namespace velmora {
namespace {

std::string exact(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 16);
    return std::string(buf, r.ptr);
}

std::string ours(double v) {
    char buf[xmlwriter_detail::kNumberTextMax];
    return std::string(buf, xmlwriter_detail::format_number(v, buf));
}

double from_bits(uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

TEST(XmlWriterNumberExact, ChosenValues) {
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 1.5, 100, 1e15, 1e16, 1e-5, 1e-4, 0.0001,
                                  9007199254740992.0, 9007199254740993.0, 123456789012345678.0,
                                  0.30000000000000004, 2.5e-324, 5e-324, std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                  9999999999999999.0, 999999999999999.9, 0.99999999999999994, 1.0000000000000002,
                                  1.00000000000000005e-4, 9.9999999999999995e-5, -65.613616999999977};
    for (int e = -325; e <= 308; ++e) {
        const double p = std::pow(10.0, e);
        values.push_back(p);
        values.push_back(std::nextafter(p, 0.0));
        values.push_back(std::nextafter(p, std::numeric_limits<double>::infinity()));
        values.push_back(5 * p);
        values.push_back(1.5 * p);
    }
    // Values whose 17th significant digit is 5: ties in decimal.
    for (long long i = 1; i < 2000; ++i) values.push_back(static_cast<double>(i) * 1e15 + 0.5);
    for (int i = 0; i < 64; ++i) values.push_back(std::ldexp(1.0, i * 17 - 540));
    for (double v : values) {
        EXPECT_EQ(ours(v), exact(v)) << std::hexfloat << v;
        EXPECT_EQ(ours(-v), exact(-v)) << std::hexfloat << -v;
    }
}

TEST(XmlWriterNumberExact, RandomBitPatterns) {
    std::mt19937_64 random(20261222);
    int mismatches = 0;
    for (int i = 0; i < 300000 && mismatches < 10; ++i) {
        const double v = from_bits(random());
        if (!std::isfinite(v)) continue;
        if (ours(v) != exact(v)) {
            ++mismatches;
            ADD_FAILURE() << std::hexfloat << v << ": " << ours(v) << " != " << exact(v);
        }
    }
    // Short decimals, as documents usually hold them.
    std::uniform_int_distribution<long long> mantissa(1, 99999999);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 300000 && mismatches < 10; ++i) {
        const std::string text = std::to_string(mantissa(random)) + "e" + std::to_string(exponent(random));
        double v = 0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        if (ours(v) != exact(v)) {
            ++mismatches;
            ADD_FAILURE() << text << ": " << ours(v) << " != " << exact(v);
        }
    }
}

// Integers of every width and decimals with up to three places take short
// paths; so do their neighbours, which must not: the double next to a
// short decimal, values just below a power of ten, and magnitudes where
// a three-place decimal needs all sixteen digits.
TEST(XmlWriterNumberExact, ShortIntegersAndDecimals) {
    std::vector<double> values;
    for (uint64_t p = 1; p < 10000000000000000ull; p *= 10) {
        for (uint64_t d : {p, p - 1, p + 1, 3 * p, 9 * p + 7}) values.push_back(static_cast<double>(d));
    }
    for (int i = 0; i <= 20000; ++i) {
        values.push_back(i / 10.0);
        values.push_back(i / 100.0);
        values.push_back(i / 1000.0);
        values.push_back(i / 1000.0 + 4503599627.0);
    }
    for (double scale : {1.0, 1e3, 1e6, 1e9, 1e12, 4.5e12, 1e13, 1e15, 4.5e15}) {
        for (double frac : {0.1, 0.25, 0.5, 0.125, 0.001, 0.999, 0.0005}) values.push_back(scale + frac);
    }
    const size_t chosen = values.size();
    for (size_t i = 0; i < chosen; ++i) {
        values.push_back(std::nextafter(values[i], 0.0));
        values.push_back(std::nextafter(values[i], 1e300));
    }
    for (double v : {0.9999999999999999, 9.999999999999999, 99.99999999999999, 0.09999999999999999,
                     0.0009999999999999998, 999.9999999999999}) {
        values.push_back(v);
    }
    for (double v : values) {
        EXPECT_EQ(ours(v), exact(v)) << std::hexfloat << v;
        EXPECT_EQ(ours(-v), exact(-v)) << std::hexfloat << -v;
    }
}

// The digit word by plain division: its twin.
uint64_t eight_digit_word_plain(uint32_t n) {
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word |= static_cast<uint64_t>('0' + n % 10) << (8 * i);
        n /= 10;
    }
    return word;
}

// The digit word splits every lane by multiplying with reciprocals, exact
// only below the lane limits: every value up to 10^5 (all four-digit
// halves with every carry into the upper half), each side of every power
// of ten up to the last eight-digit value, and random values, against
// plain division.
TEST(XmlWriterNumberExact, DigitWordMatchesDivision) {
    std::vector<uint32_t> values;
    for (uint32_t n = 0; n <= 100000; ++n) values.push_back(n);
    for (uint32_t p = 10; p <= 100000000; p *= 10) {
        for (uint32_t d : {p - 2, p - 1, p, p + 1}) {
            if (d < 100000000) values.push_back(d);
        }
    }
    std::mt19937 random(11);
    for (int i = 0; i < 200000; ++i) values.push_back(random() % 100000000);
    for (uint32_t n : values) {
        ASSERT_EQ(xmlwriter_detail::eight_digit_word(n), eight_digit_word_plain(n)) << n;
    }
}

}  // namespace
}  // namespace velmora
