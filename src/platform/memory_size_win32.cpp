/*
 * Reports physical memory in bytes, or 1 TiB when Windows cannot tell.
 */
#include <windows.h>

#include "platform/memory_size.h"

namespace velmora {

uint64_t physical_memory_size() {
    MEMORYSTATUSEX status;
    // The call fails unless dwLength is set first.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) return uint64_t{1} << 40;
    return status.ullTotalPhys;
}

}  // namespace velmora
