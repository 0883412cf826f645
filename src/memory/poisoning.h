// Marks the unused room of our own pools and arenas as off limits to the
// address sanitizer.
//
// A pool that carves small blocks out of large ones hides an overrun from
// the sanitizer as long as it stays inside the large block: to the
// sanitizer the whole block is one live allocation.  Each pool therefore
// poisons its free room and the slack behind every block it hands out, and
// unpoisons exactly the bytes asked for.  Outside sanitizer builds these
// are empty inline functions.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_POISONING 1
#endif
#endif

#if defined(VELMORA_POISONING)
#include <sanitizer/asan_interface.h>
#endif

namespace velmora {

#if defined(VELMORA_POISONING)
inline constexpr bool kPoisoning = true;
inline void poison_room(const void* p, size_t size) { ASAN_POISON_MEMORY_REGION(p, size); }
inline void unpoison_room(const void* p, size_t size) { ASAN_UNPOISON_MEMORY_REGION(p, size); }
#else
inline constexpr bool kPoisoning = false;
inline void poison_room(const void*, size_t) {}
inline void unpoison_room(const void*, size_t) {}
#endif

// Unpoisons a block just handed out, but never past `end`, the end of the
// pool memory it was carved from: should the carving ever run past its
// block, the bytes beyond stay poisoned, or stay the heap's own red zone,
// and the first use of them is reported.
inline void unpoison_block(const void* p, size_t size, const void* end) {
    const char* const start = static_cast<const char*>(p);
    const char* const stop = static_cast<const char*>(end);
    if (start >= stop) return;
    const size_t room = static_cast<size_t>(stop - start);
    unpoison_room(start, size < room ? size : room);
}

}  // namespace velmora
