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
    // Gives up the buffer, NUL-terminated; throws std::bad_alloc.  A
    // buffer with much more room than its text is fitted to it first (see
    // fitting_of), so that a result its caller keeps costs its bytes.
    char* release(size_t& size);

    // What release() does with a block of `block` bytes whose first
    // `used` (the text and its NUL) are written:
    //   Kept    handed over as it is: its spare is at most an eighth of
    //           the text plus kSpareKept, or it is a large block of at
    //           most kKeptRoom bytes (below);
    //   Copied  a text of at most kCopiedWhole bytes, copied into a block
    //           of its own;
    //   Shrunk  a larger block, shrunk where it stands (realloc).
    // A large block up to kKeptRoom keeps its room because the heap sizes
    // its later blocks by the largest one freed: the room reserved for a
    // result is meant to be that block (see json_result_room), and the
    // next call's room then comes from pages the heap kept.  Its spare was
    // never written, so it costs address space, not memory.  Past
    // kKeptRoom every block has pages of its own (glibc maps anything over
    // 32 MiB apart) and nothing is gained by keeping them.
    enum class Fitting { Kept, Copied, Shrunk };
    static Fitting fitting_of(size_t block, size_t used);
    static constexpr size_t kSpareKept = 64;
    static constexpr size_t kCopiedWhole = size_t{64} << 10;
    static constexpr size_t kKeptRoom = size_t{32} << 20;

private:
    static char* fitted(char* block, size_t block_size, size_t used);
    static void grow(TextSink& sink, size_t needed);
    TextSink sink_;
};

}  // namespace velmora
