#include "xmlwriter/number_text.h"

#include <charconv>

namespace velmora {
namespace xmlwriter_detail {

size_t format_number(double value, char* out) {
    // to_chars with a precision is defined as printf's %.*g in the C
    // locale: same rounding, same exponent form, "-0" for negative zero,
    // and no locale or stream state to consult.
    const std::to_chars_result r =
        std::to_chars(out, out + kNumberTextMax, value, std::chars_format::general, 16);
    return static_cast<size_t>(r.ptr - out);
}

}  // namespace xmlwriter_detail
}  // namespace velmora
