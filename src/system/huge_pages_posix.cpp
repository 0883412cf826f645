#include "memory/page_advice.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#if defined(__linux__) && !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif

namespace velmora {

namespace {

// Gives `advice` for the whole units of `unit` bytes inside the block; a
// unit the block only partly covers is left alone, since its other bytes
// belong to someone else.
[[maybe_unused]] void advise_inside(void* p, size_t size, uintptr_t unit, int advice) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + unit - 1) & ~(unit - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(unit - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace

void advise_huge_pages(void* p, size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    if (size >= 2 * kHuge) advise_inside(p, size, kHuge, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

void release_pages(void* p, size_t size) {
    // The block's own pages only, of whatever size the system's are.
    static const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) advise_inside(p, size, static_cast<uintptr_t>(page), MADV_DONTNEED);
}

void populate_pages(void* p, size_t size) {
#if defined(MADV_POPULATE_WRITE)
    // Older kernels refuse the advice, which leaves the faults as they were.
    advise_inside(p, size, 4096, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)size;
#endif
}

}  // namespace velmora
