// The std::from_chars and std::to_chars for doubles that the converters
// use and that Emscripten's C++ library may lack (its libc++ had only the
// integer overloads for years).  The JSON reader takes from_chars only for
// numbers its own fast paths cannot round exactly; the JSONx writer takes
// to_chars only when its 16-digit product cannot decide the rounding.
//
// The WebAssembly build probes for each overload and, when one is
// missing, defines its macro and forces this header into every source
// (wasm/CMakeLists.txt).  Both stand on the C library, whose strtod and
// printf round exactly, as the standard defines these overloads to.
#pragma once

#include <charconv>

namespace std {

#if defined(VELMORA_WASM_FROM_CHARS_DOUBLE)
// As the standard overload for chars_format::general:
// [-]digits[.digits][e[+-]digits], no '+' or blanks in front, at least one
// digit.  A value too large for a double, or nonzero digits that round to
// zero, give result_out_of_range and leave `value` as it was; subnormal
// results are values.
from_chars_result from_chars(const char* first, const char* last, double& value,
                             chars_format format = chars_format::general);
#endif

#if defined(VELMORA_WASM_TO_CHARS_DOUBLE)
// As the standard overload for chars_format::general with a precision:
// printf's %.*g in the C locale.  value_too_large when [first, last) is
// too short, with `last` as the pointer.
to_chars_result to_chars(char* first, char* last, double value, chars_format format, int precision);
#endif

}  // namespace std
