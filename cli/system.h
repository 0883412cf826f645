// What the batch needs from the operating system beyond the standard
// library: threads (MinGW's win32 thread model has no std::thread), the
// terminal test, the core count and the process id.
#pragma once

#include <string>

namespace velmora_cli {

// Calls work(context) on `count` threads at once and returns when all have
// returned; with a count of 1, or when a thread cannot start, the work runs
// on fewer threads (the caller's included), never on none.
void run_on_threads(unsigned count, void (*work)(void*), void* context);

// Prepares the process's heap for a conversion that may touch hundreds of
// megabytes: where the C library allows it, the heap is backed by huge
// pages, so that one page fault maps 2 MiB instead of 4 KiB.  A hint only.
void prepare_heap_for_large_documents();

bool stderr_is_terminal();
unsigned core_count();
unsigned long process_id();

}  // namespace velmora_cli
