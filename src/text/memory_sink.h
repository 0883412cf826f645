// A TextSink over one heap buffer that doubles as it fills.  The buffer is
// malloc'ed so that the in-memory API can hand it to its caller as is.
#pragma once

#include <cstddef>

#include "text/text_sink.h"

namespace velmora {

class MemorySink {
public:
    MemorySink();
    MemorySink(const MemorySink&) = delete;
    // Makes room for about `expected` bytes at once: a good guess saves
    // the copies and page faults of growing a large result step by step.
    // Throws std::bad_alloc.
    void expect(size_t expected);
    MemorySink& operator=(const MemorySink&) = delete;
    ~MemorySink();

    TextSink& sink() { return sink_; }
    const char* data() const { return sink_.begin; }
    size_t size() const { return static_cast<size_t>(sink_.cursor - sink_.begin); }
    // Gives up the buffer, NUL-terminated; throws std::bad_alloc.
    char* release(size_t& size);

private:
    static void grow(TextSink& sink, size_t needed);
    TextSink sink_;
};

}  // namespace velmora
