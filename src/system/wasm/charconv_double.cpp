/*
 * Parses and prints doubles through the C library. from_chars finds the end of the number itself
 * and gives strtod just that prefix, while to_chars prints into a local buffer and copies out only
 * a result that fits.
 */
#include "system/wasm/charconv_double.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace std {

#if defined(VELMORA_WASM_FROM_CHARS_DOUBLE)

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

from_chars_result from_chars(const char* first, const char* last, double& value, chars_format) {
    // The longest prefix that has the form of a decimal number.
    const char* p = first;
    if (p < last && *p == '-') ++p;
    // Tells a written zero from an underflow: 0.000 leaves this false, 1e-400 sets it.
    bool nonzero = false;
    const char* const digits = p;
    for (; p < last && is_digit(*p); ++p) nonzero |= *p != '0';
    size_t count = static_cast<size_t>(p - digits);
    if (p < last && *p == '.') {
        const char* const fraction = ++p;
        for (; p < last && is_digit(*p); ++p) nonzero |= *p != '0';
        count += static_cast<size_t>(p - fraction);
    }
    // Digits on both sides of the point count, so 5. and .5 pass but -. fails.
    if (count == 0) return {first, errc::invalid_argument};
    if (p < last && (*p == 'e' || *p == 'E')) {
        // The exponent belongs to the number only with a digit in it: 2e+ ends after the 2.
        const char* e = p + 1;
        if (e < last && (*e == '+' || *e == '-')) ++e;
        if (e < last && is_digit(*e)) {
            while (e < last && is_digit(*e)) ++e;
            p = e;
        }
    }
    // strtod needs the text terminated; the number is copied for that.
    const std::string text(first, p);
    const double parsed = std::strtod(text.c_str(), nullptr);
    if (std::isinf(parsed) || (parsed == 0 && nonzero)) return {p, errc::result_out_of_range};
    value = parsed;
    return {p, errc{}};
}

#endif

#if defined(VELMORA_WASM_TO_CHARS_DOUBLE)

to_chars_result to_chars(char* first, char* last, double value, chars_format, int precision) {
    // %.17g and shorter never need more: sign, 17 digits, point, e-308.
    char text[64];
    const int n = std::snprintf(text, sizeof text, "%.*g", precision, value);
    // The NUL is not copied, so a text of exactly last - first characters still fits.
    if (n < 0 || static_cast<size_t>(n) >= sizeof text || n > last - first) return {last, errc::value_too_large};
    std::memcpy(first, text, static_cast<size_t>(n));
    return {first + n, errc{}};
}

#endif

}  // namespace std
