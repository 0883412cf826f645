#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include <cstdio>
#include <system_error>
#include <thread>
#include <vector>

#include "system.h"

namespace velmora_cli {

void run_on_threads(unsigned count, void (*work)(void*), void* context) {
    std::vector<std::thread> threads;
    try {
        for (unsigned i = 1; i < count; ++i) threads.emplace_back(work, context);
    } catch (const std::system_error&) {
        // Fewer threads still finish the work: each takes files until none is left.
    }
    work(context);
    for (std::thread& t : threads) t.join();
}

void prepare_heap_for_large_documents() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    // The main heap keeps what is freed at its top; it is grown once by a
    // gigabyte (reserved, untouched, so it costs no memory), which is
    // marked for huge pages before anything is carved from it.
    constexpr size_t kBlock = size_t{16} << 20;
    constexpr int kBlocks = 64;
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1 || mallopt(M_TRIM_THRESHOLD, 0x7fffffff) != 1) return;
    void* blocks[kBlocks];
    int taken = 0;
    while (taken < kBlocks && (blocks[taken] = std::malloc(kBlock)) != nullptr) ++taken;
    if (taken > 0) {
        constexpr uintptr_t kHuge = uintptr_t{2} << 20;
        const uintptr_t first = reinterpret_cast<uintptr_t>(blocks[0]);
        const uintptr_t last = reinterpret_cast<uintptr_t>(blocks[taken - 1]) + kBlock;
        // Only when the blocks lie one after the other, as a grown heap's do.
        if (last > first && last - first < kBlock * (kBlocks + 1)) {
            const uintptr_t begin = (first + kHuge - 1) & ~(kHuge - 1);
            const uintptr_t end = last & ~(kHuge - 1);
            if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        }
    }
    while (taken > 0) std::free(blocks[--taken]);
#endif
}

bool stderr_is_terminal() { return ::isatty(::fileno(stderr)) == 1; }

unsigned core_count() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

}  // namespace velmora_cli
