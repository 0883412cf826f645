// A caller's cancel flag, as every stage of a conversion looks at it: the
// readers and writers get a CancelCheck and call at() with how far they
// are; only when that passes the next mark is the flag itself read.  So
// the hot loops pay one compare, at a place they already branch.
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

// How far apart, in bytes read, parsed or written, the flag is read.
constexpr size_t kCancelInterval = size_t{1} << 20;

class CancelCheck {
public:
    CancelCheck() = default;
    explicit CancelCheck(const int* flag) : flag_(flag), next_(flag ? 0 : SIZE_MAX) {}

    // `position`: the bytes consumed so far.  Throws Cancelled when the
    // flag is set at a mark.
    void at(size_t position) {
        if (position >= next_) poll(position);
    }
    // Reads the flag now, wherever the position is.
    void now() const {
        if (cancel_requested(flag_)) throw Cancelled{};
    }
    const int* flag() const { return flag_; }

private:
    void poll(size_t position) {
        now();
        next_ = position + kCancelInterval;
    }

    const int* flag_ = nullptr;
    size_t next_ = SIZE_MAX;  // never reached without a flag
};

}  // namespace velmora
