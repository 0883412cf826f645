// Reads of sixteen bytes that may go past the end of a text but never past
// the page the text ends in.
//
// Within a page every byte is as readable as the first, so a load of
// sixteen bytes at an address that leaves them all on one page cannot
// fault, whatever lies behind the text.  The bytes past the text may lie
// past the object the text is in; the address and thread sanitizers would
// call that a fault (the thread sanitizer, a use of freed memory when a
// freed neighbour lies there), so functions that read so are exempt from
// both.  Only the bytes of the text decide anything.
#pragma once

#include <cstdint>

#if defined(__clang__) || defined(__GNUC__)
#define VELMORA_READS_PAST_END __attribute__((no_sanitize("address", "thread")))
#else
#define VELMORA_READS_PAST_END
#endif

namespace velmora {

constexpr uintptr_t kPageSize = 4096;

// True when the sixteen bytes at p lie on one page.
inline bool sixteen_on_one_page(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & (kPageSize - 1)) <= kPageSize - 16;
}

}  // namespace velmora
