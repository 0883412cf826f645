#include "support/block_watch.h"

#include <new>

namespace velmora {
namespace {

thread_local const BlockWatch* open_watch = nullptr;

}  // namespace

WatchBlocks::WatchBlocks(const BlockWatch& watch) : watch_(watch), previous_(open_watch) { open_watch = &watch_; }

WatchBlocks::~WatchBlocks() { open_watch = previous_; }

}  // namespace velmora

// The array forms over the plain ones, as the standard library's own are,
// so that every allocator and sanitizer sees the same pairs as before.
void* operator new[](std::size_t size) {
    void* block = ::operator new(size);
    if (const velmora::BlockWatch* watch = velmora::open_watch; watch && watch->taken)
        watch->taken(watch->context, static_cast<const char*>(block), size);
    return block;
}

void operator delete[](void* block) noexcept {
    if (const velmora::BlockWatch* watch = velmora::open_watch; block && watch && watch->released)
        watch->released(watch->context, static_cast<const char*>(block));
    ::operator delete(block);
}

void operator delete[](void* block, std::size_t) noexcept { ::operator delete[](block); }

// The nothrow forms too, so that an array the library takes without
// exceptions (as the error re-read does) pairs with the delete above.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    void* block = ::operator new(size, std::nothrow);
    if (const velmora::BlockWatch* watch = velmora::open_watch; block && watch && watch->taken)
        watch->taken(watch->context, static_cast<const char*>(block), size);
    return block;
}

void operator delete[](void* block, const std::nothrow_t&) noexcept { ::operator delete[](block); }
