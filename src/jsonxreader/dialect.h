// The four dialects as the reader tells them apart: which element or
// attribute gives a value's kind, and the namespaces that matter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xmlwriter/xml_format.h"

namespace velmora::jsonx_dialect {

enum class ValueKind : uint8_t { Object, Array, String, Number, Boolean, Null };

enum class Dialect : uint8_t { Jsonx, Named, JElement, JElementValue };

inline constexpr std::string_view kJsonxNamespace = "http://www.ibm.com/xmlns/prod/2009/jsonx";
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

inline constexpr bool is_container(ValueKind kind) { return kind == ValueKind::Object || kind == ValueKind::Array; }

// The dialect a format number stands for (the format the writer writes).
Dialect dialect_of(XmlFormat format);

// A JSONx element's local name ("object", "string", ...).
bool kind_of_jsonx_name(const char* local, size_t n, ValueKind& kind);

// A named element's type attribute ("json:object", ...).
bool kind_of_type(const char* value, size_t n, ValueKind& kind);

// Whether a type attribute names one of the dialect's types at all: what
// detection looks for ("json:" and something).
bool looks_like_type(const char* value, size_t n);

// The letter that starts a j element's son attribute (o a s n b 0).
bool kind_of_son_letter(char letter, ValueKind& kind);

}  // namespace velmora::jsonx_dialect
