#include "text/memory_sink.h"

#include "memory/page_advice.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace velmora {

namespace {

constexpr size_t kLarge = size_t{4} << 20;

}  // namespace

MemorySink::MemorySink() {
    sink_.make_room = &MemorySink::grow;
    sink_.owner = this;
}

MemorySink::~MemorySink() { std::free(sink_.begin); }

void MemorySink::expect(size_t expected) {
    const size_t capacity = static_cast<size_t>(sink_.limit - sink_.begin);
    const size_t used = static_cast<size_t>(sink_.cursor - sink_.begin);
    if (expected > capacity && expected > used) grow(sink_, expected - used);
}

void MemorySink::grow(TextSink& sink, size_t needed) {
    const size_t used = static_cast<size_t>(sink.cursor - sink.begin);
    const size_t capacity = static_cast<size_t>(sink.limit - sink.begin);
    if (needed > SIZE_MAX - used - 1) throw std::bad_alloc();
    size_t wanted = capacity < SIZE_MAX / 2 ? capacity * 2 : SIZE_MAX;
    if (wanted < used + needed + 1) wanted = used + needed + 1;
    if (wanted < 4096) wanted = 4096;
    char* grown;
    if (wanted < kLarge) {
        grown = static_cast<char*>(std::realloc(sink.begin, wanted));
        if (!grown) throw std::bad_alloc();
    } else {
        // A large buffer is moved by hand: advised for huge pages before
        // the text is copied in, it takes a few large page faults instead
        // of one per 4 KiB.  (Once advised, a region can no longer be
        // grown in place, so realloc would copy it anyway, into small
        // pages.)
        grown = static_cast<char*>(std::malloc(wanted));
        if (!grown) throw std::bad_alloc();
        advise_huge_pages(grown, wanted);
        if (used) std::memcpy(grown, sink.begin, used);
        std::free(sink.begin);
    }
    sink.begin = grown;
    sink.cursor = grown + used;
    // One byte stays spare for the terminating NUL of release().
    sink.limit = grown + wanted - 1;
}

MemorySink::Fitting MemorySink::fitting_of(size_t block, size_t used) {
    if (block - used <= used / 8 + kSpareKept) return Fitting::Kept;
    if (used <= kCopiedWhole) return Fitting::Copied;
    return block > kKeptRoom ? Fitting::Shrunk : Fitting::Kept;
}

char* MemorySink::fitted(char* block, size_t block_size, size_t used) {
    switch (fitting_of(block_size, used)) {
        case Fitting::Kept:
            return block;
        case Fitting::Copied: {
            // Into a block of its own from the heap: shrunk where it
            // stands, a block on pages of its own would still hold a
            // whole page.  Where even that small block is refused, the
            // large one serves.
            char* exact = static_cast<char*>(std::malloc(used));
            if (!exact) return block;
            std::memcpy(exact, block, used);
            std::free(block);
            return exact;
        }
        case Fitting::Shrunk: {
            // On pages of its own: the pages past the text go back to the
            // system, nothing is copied.
            char* shrunk = static_cast<char*>(std::realloc(block, used));
            return shrunk ? shrunk : block;
        }
    }
    return block;
}

char* MemorySink::release(size_t& size) {
    if (!sink_.begin) grow(sink_, 0);
    size = this->size();
    *sink_.cursor = '\0';
    char* p = fitted(sink_.begin, static_cast<size_t>(sink_.limit - sink_.begin) + 1, size + 1);
    sink_.begin = sink_.cursor = sink_.limit = nullptr;
    return p;
}

}  // namespace velmora
