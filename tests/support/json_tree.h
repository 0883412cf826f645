// Building JSON trees by hand, for tests that hand a tree to the writers
// without parsing a text: the parser makes its strings in place and its
// containers on its own stacks, and needs none of these.
#pragma once

#include <cstddef>

#include "json/json_value.h"

namespace velmora {

// Copies n bytes into the arena, followed by the terminator and the zero
// padding a parsed text keeps behind its strings (text/text_buffer.h),
// which the writers' sixteen-byte loads may read into.
const char* copy_string(JsonArena& arena, const char* p, size_t n);

// Copies n values into the arena as one array.
JsonArray make_array(JsonArena& arena, const JsonValue* values, size_t n);

// Builds an object from members given in document order: members are
// sorted by key and, for a repeated key, the last value replaces the
// earlier ones (as the parser's objects are finished).
JsonObject make_object(JsonArena& arena, const JsonMember* members, size_t n);

}  // namespace velmora
