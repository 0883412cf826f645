/*
 * Maps the spellings that the dialects use for a value's kind (element names, type attributes, son
 * letters) to one ValueKind, and a format number to its dialect. The lookups are exact and
 * case-sensitive, keep no state and report a miss by returning false.
 */
#include "jsonxreader/dialect.h"

#include <cstring>

namespace velmora::jsonx_dialect {

namespace {

bool same(const char* p, size_t n, std::string_view word) {
    return n == word.size() && std::memcmp(p, word.data(), n) == 0;
}

}  // namespace

Dialect dialect_of(XmlFormat format) {
    switch (format) {
        case XmlFormat::JElement: return Dialect::JElement;
        case XmlFormat::JElementWithValue: return Dialect::JElementValue;
        case XmlFormat::NamedElement: return Dialect::Named;
        default: return Dialect::Jsonx;
    }
}

// The kind is stored before the whole name is compared, so a failed call may still change it:
// "orange" sets Object and returns false. It means something only when the result is true.
bool kind_of_jsonx_name(const char* local, size_t n, ValueKind& kind) {
    // The six names differ in their first letter.
    if (n == 0) return false;
    switch (*local) {
        case 'o': kind = ValueKind::Object; return same(local, n, "object");
        case 'a': kind = ValueKind::Array; return same(local, n, "array");
        case 's': kind = ValueKind::String; return same(local, n, "string");
        case 'n':
            if (same(local, n, "number")) {
                kind = ValueKind::Number;
                return true;
            }
            kind = ValueKind::Null;
            return same(local, n, "null");
        case 'b': kind = ValueKind::Boolean; return same(local, n, "boolean");
        default: return false;
    }
}

// A bare "json:" has n equal to 5 and is no type; testing the length first also keeps memcmp
// inside the value.
bool looks_like_type(const char* value, size_t n) { return n > 5 && std::memcmp(value, "json:", 5) == 0; }

bool kind_of_type(const char* value, size_t n, ValueKind& kind) {
    return looks_like_type(value, n) && kind_of_jsonx_name(value + 5, n - 5, kind);
}

bool kind_of_son_letter(char letter, ValueKind& kind) {
    switch (letter) {
        case 'o': kind = ValueKind::Object; return true;
        case 'a': kind = ValueKind::Array; return true;
        case 's': kind = ValueKind::String; return true;
        case 'n': kind = ValueKind::Number; return true;
        case 'b': kind = ValueKind::Boolean; return true;
        case '0': kind = ValueKind::Null; return true;
        default: return false;
    }
}

}  // namespace velmora::jsonx_dialect
