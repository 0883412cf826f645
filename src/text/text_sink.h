// The output window both converters write into.
//
// A converter appends bytes between `cursor` and `limit`; when it needs
// more room it calls `reserve`, and the owner of the sink makes room: the
// in-memory owner grows its buffer, the file owner writes what was filled
// and starts over.  So the converters never know where their text goes.
#pragma once

#include <cstddef>
#include <cstring>

namespace velmora {

struct TextSink {
    char* begin = nullptr;
    char* cursor = nullptr;
    char* limit = nullptr;
    // Makes at least `needed` bytes available at `cursor`; may move the
    // window.  Throws std::bad_alloc or the owner's write error.
    void (*make_room)(TextSink& sink, size_t needed) = nullptr;
    void* owner = nullptr;

    size_t room() const { return static_cast<size_t>(limit - cursor); }
    void reserve(size_t needed) {
        if (room() < needed) make_room(*this, needed);
    }
    void put(char c) {
        reserve(1);
        *cursor++ = c;
    }
    // Appends n bytes, in pieces when they exceed the window.
    void append(const char* p, size_t n) {
        while (n) {
            if (room() == 0) make_room(*this, 1);
            size_t take = room() < n ? room() : n;
            std::memcpy(cursor, p, take);
            cursor += take;
            p += take;
            n -= take;
        }
    }
};

}  // namespace velmora
