// WebAssembly: the module's linear memory has one page size (64 KiB) and
// no advice to give about it; growing the memory already hands out zeroed
// pages in whole units, and never takes any back.  The hints do nothing.
#include "memory/page_advice.h"

namespace velmora {

void advise_huge_pages(void*, size_t) {}

void populate_pages(void*, size_t) {}

void release_pages(void*, size_t) {}

}  // namespace velmora
