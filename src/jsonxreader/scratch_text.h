// A growing byte buffer for the decoded texts the reader holds a moment
// (keys, numbers, attribute values), always with kTextPadding written
// bytes behind its end for the sixteen-byte loads of the escaper.
#pragma once

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "text/text_buffer.h"

namespace velmora::jsonx_text {

// The first allocation; each later one at least doubles.
inline constexpr size_t kScratchStart = 256;

class ScratchText {
public:
    // Allocated from the start, so that data() is never null.
    ScratchText() { grow(0); }
    void clear() { size_ = 0; }
    void resize_down(size_t size) { size_ = size; }
    // Room for n more bytes (and the padding); may move the bytes.
    char* room(size_t n) {
        if (bytes_.size() - size_ < n + kTextPadding) grow(n);
        return bytes_.data() + size_;
    }
    void commit(size_t n) { size_ += n; }
    void append(const char* p, size_t n) {
        char* at = room(n);
        if (n) std::memcpy(at, p, n);
        size_ += n;
    }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    char* data() { return bytes_.data(); }
    const char* data() const { return bytes_.data(); }
    size_t size() const { return size_; }
    size_t capacity() const { return bytes_.size() < kTextPadding ? 0 : bytes_.size() - kTextPadding; }

private:
    void grow(size_t n) {
        size_t wanted = size_ + n + kTextPadding;
        if (wanted < n) throw std::length_error("text too long");
        size_t next = bytes_.empty() ? kScratchStart + kTextPadding : bytes_.size() * 2;
        if (next < wanted) next = wanted;
        bytes_.resize(next);
    }

    std::vector<char> bytes_;
    size_t size_ = 0;
};

}  // namespace velmora::jsonx_text
