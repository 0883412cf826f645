// velmora-fresh-pages: the cost of touching fresh anonymous memory, without
// any of the library, to tell the machine's share of a slow run from ours.
//
//   velmora-fresh-pages MB MODE
//
// Maps MB MiB (2 MiB aligned) and writes every byte front to back, 4 KiB
// at a time.  MODE 0: small pages; 1: advised for huge pages (as the
// library's large blocks are); 2: advised, and a second thread makes the
// back half resident (MADV_POPULATE_WRITE) while the first writes, which
// shows whether the faults' cost can be taken off the writing thread.
// Prints `touch_seconds=<float>` (the writing alone) on standard error.
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

char* g_back_half = nullptr;
size_t g_half = 0;

void* populate_back_half(void*) {
    madvise(g_back_half, g_half, MADV_POPULATE_WRITE);
    return nullptr;
}

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    const long mb = argc == 3 ? std::atol(argv[1]) : 0;
    const int mode = argc == 3 ? std::atoi(argv[2]) : -1;
    if (mb <= 0 || mb > (1L << 20) || mode < 0 || mode > 2) {
        std::fputs("usage: velmora-fresh-pages MB MODE (0 small pages, 1 huge-page advice, 2 and a helper)\n", stderr);
        return 2;
    }
    constexpr size_t kHuge = size_t{2} << 20;
    const size_t size = static_cast<size_t>(mb) << 20;
    void* mapped = mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        return 2;
    }
    char* base = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(mapped) + kHuge - 1) & ~(kHuge - 1));
    if (mode >= 1) madvise(base, size, MADV_HUGEPAGE);
    pthread_t helper{};
    g_half = size / 2 & ~(kHuge - 1);
    g_back_half = base + (size - g_half);
    const bool helped = mode == 2 && pthread_create(&helper, nullptr, populate_back_half, nullptr) == 0;
    const double start = now();
    for (size_t i = 0; i < size; i += 4096) std::memset(base + i, 1, size - i < 4096 ? size - i : 4096);
    const double stop = now();
    if (helped) pthread_join(helper, nullptr);
    std::fprintf(stderr, "touch_seconds=%.6f\n", stop - start);
    return 0;
}
