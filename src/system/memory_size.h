#pragma once

#include <cstdint>

namespace velmora {

// Bytes of physical memory on this machine; a result larger than this can
// never be held, so a conversion that would produce one is refused early.
uint64_t physical_memory_size();

}  // namespace velmora
