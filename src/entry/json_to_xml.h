// JSON text to JSONx text: picks the root, parses, renders.  Never refuses
// a text: one it cannot use gives the bare XML header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.h"
#include "platform/text_sink.h"

namespace velmora {

// A JSON text read and ready to be written as JSONx.  Reading and writing
// are separate so that a caller can look at the size before it opens
// anything to write to.
class JsonxDocument {
public:
    // `text` is writable, holds no NUL before text[size] and a NUL there;
    // strings are decoded in place, so it must outlive the document.
    void read(char* text, size_t size);
    // At most the number of bytes write() produces.
    uint64_t size_lower_bound() const;
    void write(TextSink& sink) const;

private:
    JsonArena arena_;
    JsonValue root_;
    bool has_root_ = false;
};

// read + write; false, having written nothing, when the document would
// exceed `output_limit` bytes.
bool json_to_xml(char* text, size_t size, TextSink& sink, uint64_t output_limit);

// The same on a copy of `text`, cut at its first NUL byte, with no limit
// beyond memory; throws std::bad_alloc when the result cannot be held.
std::string json_to_xml(std::string_view text);

}  // namespace velmora
