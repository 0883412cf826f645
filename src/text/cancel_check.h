// A caller's cancel flag, as every stage of a conversion looks at it.  A
// reader or writer keeps a CancelCheck and calls at() with how far into
// its text it is, at a place its loop branches anyway (a container or an
// element opened or closed); only when that passes the next mark, one
// kCancelInterval further, is the flag itself read.  So the hot loops pay
// one compare, and without a flag the mark is never reached.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// Thrown when the flag was found set; the entry turns it into
// VELMORA_CANCELLED after removing what the call created.
struct Cancelled {};

// The one way the library reads the flag: a relaxed atomic load, since a
// signal handler or another thread sets it at any time.
inline bool cancel_requested(const int* flag) { return flag && __atomic_load_n(flag, __ATOMIC_RELAXED) != 0; }

inline void throw_if_cancelled(const int* flag) {
    if (cancel_requested(flag)) throw Cancelled{};
}

// How far apart, in bytes read, parsed or written, the flag is read.
constexpr size_t kCancelInterval = size_t{1} << 20;

class CancelCheck {
public:
    CancelCheck() = default;
    explicit CancelCheck(const int* flag) : flag_(flag), mark_(flag ? 0 : UINTPTR_MAX) {}

    // `p`: the reader's place in its text.  Throws Cancelled when the flag
    // is set at a mark.
    void at(const void* p) {
        if (reinterpret_cast<uintptr_t>(p) >= mark_) poll(reinterpret_cast<uintptr_t>(p));
    }

private:
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    void poll(uintptr_t p) {
        throw_if_cancelled(flag_);
        mark_ = p < UINTPTR_MAX - kCancelInterval ? p + kCancelInterval : UINTPTR_MAX;
    }

    const int* flag_ = nullptr;
    uintptr_t mark_ = UINTPTR_MAX;  // never reached without a flag
};

}  // namespace velmora
