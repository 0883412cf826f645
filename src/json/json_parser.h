// The permissive JSON reader.
//
// Besides standard JSON it accepts single-quoted strings, line comments,
// trailing commas, empty elements and member values (read as null), any
// number that classic formatted extraction accepts, and unknown escapes
// (kept literally).  It answers whether the root parsed and, when it did
// not, how far it read: no message.
//
// The reader works in place: `text` must be writable and hold no NUL byte
// before text[size], which must be NUL.  Strings are decoded inside the
// buffer (never longer than their source) and the tree points at them, so
// the buffer must outlive the tree.  Nesting is followed with a heap stack,
// never with recursion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/json_value.h"

namespace velmora {

// The size of a parsed tree, cheap to keep while parsing: lets a writer
// bound its output without walking the tree.
struct JsonShape {
    size_t values = 0;     // every value below the root
    size_t max_depth = 0;  // of the deepest container, the root being 1
    size_t members = 0;    // the values among them that have a key
    // Every value's nesting depth (the root's children being at 1), twice
    // for containers, which take two lines: the tabs of an indented
    // rendering.  Saturates instead of wrapping.
    uint64_t indentation = 0;
    // The heap the reader took for its own work (its stacks), all of it
    // released when it returns.
    size_t scratch_bytes = 0;
};

// Parses an object (or an array) starting at `text`, after optional
// whitespace; whatever follows the root is not read.  On success `root`
// holds an Object (Array) value allocated in `arena`.  Throws only
// std::bad_alloc.  On failure `*examined`, when asked for, is the offset
// of the furthest byte the reader looked at: `size` when it ran into the
// end of the text.
bool parse_object(char* text, size_t size, JsonArena& arena, JsonValue& root, JsonShape* shape = nullptr,
                  size_t* examined = nullptr);
bool parse_array(char* text, size_t size, JsonArena& arena, JsonValue& root, JsonShape* shape = nullptr,
                 size_t* examined = nullptr);

}  // namespace velmora
