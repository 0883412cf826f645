// The text of a JSON number in the XML output: by default 16 significant
// digits in general notation, as C's "%.16g" writes it, independent of any
// locale; on request the shortest digits that read back as the same
// double, in the same layout; or the number's own text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json_value.h"
#include "json/number_mode.h"

namespace velmora {
namespace xmlwriter_detail {

// "-1.234567890123456e-308" is 23 bytes; leave room for any platform's
// spelling of infinities and NaNs too.
inline constexpr size_t kNumberTextMax = 32;

// Writes the text to `out` (at least kNumberTextMax bytes) and returns its
// length.
size_t format_number(double value, char* out);

// The shortest digits that read back as `value`, the closest to it of
// those, laid out as format_number lays out its 16: fixed notation for a
// decimal exponent from -4 to 15, else scientific with at least two
// exponent digits.  Same contract as format_number.
size_t format_shortest(double value, char* out);

// The layout of format_number for a double whose rounding to 16 digits is
// known (JsonValue::make_number_sixteen): `digits` in [10^15, 10^16),
// the first at decimal exponent x.
size_t format_sixteen(bool negative, uint64_t digits, int x, char* out);

// The text of Number `v` under `numbers`: a number kept as written is its
// own bytes (of any length); any other is written into `out` (at least
// kNumberTextMax bytes) and the text returned lies there.
std::string_view number_value_text(const JsonValue& v, NumberMode numbers, char* out);

// The eight digits of n (< 10^8, leading zeros kept) as eight ASCII bytes
// in one word, the first digit in the lowest byte.  Both halves, then the
// pairs, then the single digits are split in every lane of the word at
// once by multiplying with a rounded-up reciprocal (exact for these
// ranges), so no table is read and the digits are stored with one write.
// For little-endian machines.
inline uint64_t eight_digit_word(uint32_t n) {
    uint64_t x = (n / 10000) | static_cast<uint64_t>(n % 10000) << 32;
    const uint64_t hundreds = (x * 10486) >> 20 & 0x0000007F0000007Full;  // x / 100 for x < 10^4
    x = hundreds | (x - hundreds * 100) << 16;
    const uint64_t tens = (x * 103) >> 10 & 0x000F000F000F000Full;  // x / 10 for x < 100
    x = tens | (x - tens * 10) << 8;
    return x | 0x3030303030303030ull;
}

}  // namespace xmlwriter_detail
}  // namespace velmora
