/*
 * Takes chunks from malloc, turning a null result into std::bad_alloc before the huge-page advice,
 * and gives them back through free.
 */
#include "json/scratch_stack.h"

#include <cstdlib>
#include <new>

#include "memory/page_advice.h"

namespace velmora {
namespace scratch_detail {

void* allocate_chunk(size_t bytes) {
    void* chunk = std::malloc(bytes);
    if (!chunk) throw std::bad_alloc();
    advise_huge_pages(chunk, bytes);
    return chunk;
}

void free_chunk(void* chunk) noexcept { std::free(chunk); }

}  // namespace scratch_detail
}  // namespace velmora
