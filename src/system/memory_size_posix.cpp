/*
 * Multiplies the system's physical page count by its page size.
 */
#include <unistd.h>

#include "system/memory_size.h"

namespace velmora {

uint64_t physical_memory_size() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // With either factor unknown, 1 TiB stands in, a bound few results reach.
    if (pages <= 0 || page_size <= 0) return uint64_t{1} << 40;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace velmora
