#include <io.h>
#include <process.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "system.h"

namespace velmora_cli {

namespace {

struct Start {
    void (*work)(void*);
    void* context;
};

DWORD WINAPI thread_main(LPVOID p) {
    const Start* start = static_cast<const Start*>(p);
    start->work(start->context);
    return 0;
}

}  // namespace

void run_on_threads(unsigned count, void (*work)(void*), void* context) {
    Start start{work, context};
    std::vector<HANDLE> threads;
    for (unsigned i = 1; i < count; ++i) {
        HANDLE h = CreateThread(nullptr, 0, thread_main, &start, 0, nullptr);
        if (!h) break;  // fewer threads still finish the work
        threads.push_back(h);
    }
    work(context);
    for (HANDLE h : threads) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

// Large pages on Windows need a privilege ordinary processes lack.
void prepare_heap_for_large_documents() {}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

unsigned core_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

}  // namespace velmora_cli
