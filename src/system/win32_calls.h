// What the Windows file code shares between the input and output sides:
// handles kept as integers, the thread's last error, the standard handles.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velmora {

// One ReadFile or WriteFile call moves at most this much (its count is a DWORD).
constexpr DWORD kMaxWin32Chunk = DWORD{1} << 30;

inline HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
inline intptr_t as_integer(HANDLE h) { return reinterpret_cast<intptr_t>(h); }
inline int last_error() { return static_cast<int>(GetLastError()); }

// A process without a console may have no standard handle at all: false,
// with `error` 0 then, else the system's reason.
inline bool standard_handle(DWORD which, intptr_t& out, int& error) {
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        error = h == nullptr ? 0 : last_error();
        return false;
    }
    out = as_integer(h);
    return true;
}

}  // namespace velmora
