// Whether a number's text, as the permissive reader accepted it, is also
// a number of strict JSON: an optional minus, an integer part without
// leading zeros, a fraction with at least one digit, an exponent with at
// least one digit.  "+1", "007", ".5" and "5." are not.
#pragma once

namespace velmora {
namespace json_lexer {

inline bool is_strict_json_number(const char* p, const char* end) {
    const auto digit = [&](const char* q) { return q < end && *q >= '0' && *q <= '9'; };
    if (p < end && *p == '-') ++p;
    if (!digit(p)) return false;
    if (*p++ != '0')
        while (digit(p)) ++p;
    if (p < end && *p == '.') {
        if (!digit(++p)) return false;
        while (digit(p)) ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        if (!digit(p)) return false;
        while (digit(p)) ++p;
    }
    return p == end;
}

}  // namespace json_lexer
}  // namespace velmora
