// Advice to the system about the pages of large blocks the library
// allocates: the pools, arenas and text buffers ask through these, and
// each platform answers in src/system/ (huge_pages_posix.cpp,
// huge_pages_win32.cpp, wasm/huge_pages_wasm.cpp), so that the code that
// parses, writes and holds texts needs nothing from the system layer.
#pragma once

#include <cstddef>

namespace velmora {

// Asks the system to back a large, freshly allocated region with huge
// pages where it can: one page fault then maps 2 MiB instead of 4 KiB,
// which matters when a conversion touches hundreds of megabytes.  Only a
// hint; does nothing where the system has no such notion.
void advise_huge_pages(void* p, size_t size);

// Makes the whole pages inside a freshly allocated block resident in one
// call, instead of taking one page fault per page as the block is filled.
// The contents are left as they are.  Only a hint; does nothing where the
// system cannot do it.
void populate_pages(void* p, size_t size);

// Hands the whole pages inside the block back to the system while the
// block stays allocated: memory its owner will never read again.  What
// those bytes read afterwards is unknown (zero where the pages went back,
// unchanged where the system keeps them).
void release_pages(void* p, size_t size);

}  // namespace velmora
