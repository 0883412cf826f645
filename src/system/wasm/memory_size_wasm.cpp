// WebAssembly: a module can hold no more than its memory may grow to,
// whatever the machine around it has, so that largest memory is the bound
// a result is held against.  Asking the host for its physical memory would
// let a conversion start that can only fail part-way.
#include <emscripten/heap.h>

#include "system/memory_size.h"

namespace velmora {

uint64_t physical_memory_size() { return static_cast<uint64_t>(emscripten_get_heap_max()); }

}  // namespace velmora
