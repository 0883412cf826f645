/*
 * Copies strings, values and members into the arena; container copies are shallow, so what their
 * items point to must outlive the result.
 */
#include "support/json_tree.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "text/text_buffer.h"

namespace velmora {

const char* copy_string(JsonArena& arena, const char* p, size_t n) {
    // Keeps the sum below from wrapping round to a block too small for the copy.
    if (n > SIZE_MAX - 1 - kTextPadding) throw std::bad_alloc();
    char* copy = static_cast<char*>(arena.allocate(n + 1 + kTextPadding));
    // With n 0, p may be null, which memcpy must not be given.
    if (n) std::memcpy(copy, p, n);
    std::memset(copy + n, 0, 1 + kTextPadding);
    return copy;
}

JsonArray make_array(JsonArena& arena, const JsonValue* values, size_t n) {
    if (n == 0) return {};
    // The byte count n * sizeof(JsonValue) cannot overflow past this check.
    if (n > SIZE_MAX / sizeof(JsonValue)) throw std::bad_alloc();
    auto* items = static_cast<JsonValue*>(arena.allocate(n * sizeof(JsonValue)));
    std::memcpy(static_cast<void*>(items), values, n * sizeof(JsonValue));
    return {items, n};
}

JsonObject make_object(JsonArena& arena, const JsonMember* members, size_t n) {
    if (n == 0) return {};
    JsonMember* stored = allocate_members(arena, n);
    std::memcpy(static_cast<void*>(stored), members, n * sizeof(JsonMember));
    // Finishing works on the stored copy, so the caller's members keep their order.
    return finish_object(arena, stored, n);
}

}  // namespace velmora
