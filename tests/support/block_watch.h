// Watches, from the test's side, the heap blocks a node pool takes and
// gives back.
//
// The pool takes each block with new char[] and gives it back with
// delete[].  This test binary's own array new and delete (block_watch.cpp,
// every form) report to the watch open on the calling thread, so a watch
// opened around a pool's work sees that pool's blocks, while the library
// keeps no hook for tests.  The only other array the library takes is the
// error re-read's buffer, on a path no watched test runs.
#pragma once

#include <cstddef>

namespace velmora {

struct BlockWatch {
    void (*taken)(void* context, const char* block, size_t size) = nullptr;
    void (*released)(void* context, const char* block) = nullptr;
    void* context = nullptr;
};

// Reports this thread's array allocations to `watch` while it lives, then
// puts back the watch that was open before.
class WatchBlocks {
public:
    explicit WatchBlocks(const BlockWatch& watch);
    ~WatchBlocks();
    WatchBlocks(const WatchBlocks&) = delete;
    WatchBlocks& operator=(const WatchBlocks&) = delete;

private:
    BlockWatch watch_;
    const BlockWatch* previous_;
};

}  // namespace velmora
