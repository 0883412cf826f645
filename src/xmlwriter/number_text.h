// The text of a JSON number in the XML output: 16 significant digits in
// general notation, as C's "%.16g" writes it, independent of any locale.
#pragma once

#include <cstddef>

namespace velmora {
namespace xmlwriter_detail {

// "-1.234567890123456e-308" is 23 bytes; leave room for any platform's
// spelling of infinities and NaNs too.
inline constexpr size_t kNumberTextMax = 32;

// Writes the text to `out` (at least kNumberTextMax bytes) and returns its
// length.
size_t format_number(double value, char* out);

}  // namespace xmlwriter_detail
}  // namespace velmora
