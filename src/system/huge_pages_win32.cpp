#include "memory/page_advice.h"

namespace velmora {

// Large pages on Windows need a privilege that ordinary processes lack.
void advise_huge_pages(void*, size_t) {}

void populate_pages(void*, size_t) {}

// Kept as they are: a release is only ever a saving.
void release_pages(void*, size_t) {}

}  // namespace velmora
