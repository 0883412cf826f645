#include <windows.h>

#include "system/memory_size.h"

namespace velmora {

uint64_t physical_memory_size() {
    MEMORYSTATUSEX status;
    status.dwLength = sizeof(status);
    // A call that reports no memory at all (Wine does so now and then when
    // two threads ask at once) knows no more than one that fails.
    if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0) return uint64_t{1} << 40;
    return status.ullTotalPhys;
}

}  // namespace velmora
