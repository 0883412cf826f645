/*
 * Scans bounded by a length alone, so the bytes need no NUL behind them; the grammar checks accept
 * no blanks, so a padded text must go through trim_blanks first, which narrows the caller's own
 * pointer and length.
 */
#include "jsonxreader/value_checks.h"

#include <cstring>

namespace velmora::jsonx_values {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void trim_blanks(const char*& p, size_t& n) {
    while (n && blank(*p)) {
        ++p;
        --n;
    }
    while (n && blank(p[n - 1])) --n;
}

bool is_json_number(const char* p, size_t n) {
    const char* const end = p + n;
    if (p != end && *p == '-') ++p;
    if (p == end) return false;
    // A leading zero ends the integer part: in "01" the 1 is left over, no later part takes it,
    // and the final comparison with end fails.
    if (*p == '0') {
        ++p;
    } else if (digit(*p)) {
        while (p != end && digit(*p)) ++p;
    } else {
        return false;
    }
    if (p != end && *p == '.') {
        ++p;
        if (p == end || !digit(*p)) return false;
        while (p != end && digit(*p)) ++p;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        if (p == end || !digit(*p)) return false;
        while (p != end && digit(*p)) ++p;
    }
    return p == end;
}

bool is_json_boolean(const char* p, size_t n) {
    return (n == 4 && std::memcmp(p, "true", 4) == 0) || (n == 5 && std::memcmp(p, "false", 5) == 0);
}

}  // namespace velmora::jsonx_values
