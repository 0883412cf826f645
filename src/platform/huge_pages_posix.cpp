/*
 * Gives the kernel two optional hints about a block of memory, rounding the range inward to whole
 * pages and ignoring refusals.
 */
#include "platform/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace velmora {

void advise_huge_pages(void* p, size_t size) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    // From 4 MiB up, a block holds a whole aligned 2 MiB page wherever it starts: one from 3 to 7
    // MiB gives 4 to 6.
    if (size < 2 * kHuge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

void populate_pages(void* p, size_t size) {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
    // Older kernels refuse the advice, which leaves the faults as they were.
    constexpr uintptr_t kPage = 4096;
    // madvise needs a page-aligned start; partial pages at either end are left out.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p;
    (void)size;
#endif
}

}  // namespace velmora
