// The texts of numbers and booleans: blanks around them trimmed, then held
// to their grammar.
#pragma once

#include <cstddef>

namespace velmora::jsonx_values {

// Moves [p, p + n) in past the XML blanks (space, tab, LF, CR) at both ends.
void trim_blanks(const char*& p, size_t& n);

// Whether the n bytes at p are a JSON number (RFC 8259: minus, integer
// part without leading zeros, fraction, exponent).
bool is_json_number(const char* p, size_t n);

// Whether the n bytes at p are "true" or "false".
bool is_json_boolean(const char* p, size_t n);

}  // namespace velmora::jsonx_values
