#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "text/text_buffer.h"

#include "memory/page_advice.h"

namespace velmora {

namespace {

// Zero bytes behind the terminator.  The XML parser's vector scans load
// sixteen bytes at a time and may take in up to fifteen bytes past the
// terminator; they stay on mapped pages without this, but with it they also
// stay inside the allocation and read only written bytes, which memory
// checkers want.
constexpr size_t kPadding = 16;

void clear_padding(char* terminator) { std::memset(terminator + 1, 0, kPadding); }

}  // namespace

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

TextBuffer::~TextBuffer() { std::free(data_); }

bool TextBuffer::allocate(size_t size) {
    if (size > SIZE_MAX - 1 - kPadding) return false;
    char* p = static_cast<char*>(std::malloc(size + 1 + kPadding));
    if (!p) return false;
    advise_huge_pages(p, size + 1 + kPadding);
    // Every byte is written at once, so the pages are made resident
    // together.
    populate_pages(p, size + 1 + kPadding);
    std::free(data_);
    data_ = p;
    size_ = size;
    capacity_ = size + 1 + kPadding;
    data_[size] = '\0';
    clear_padding(data_ + size);
    return true;
}

bool TextBuffer::assign(const char* p, size_t n) {
    if (!allocate(n)) return false;
    if (n) std::memcpy(data_, p, n);
    return true;
}

void TextBuffer::shrink(size_t size) {
    if (size < size_) {
        size_ = size;
        data_[size] = '\0';
        if (capacity_ >= size + 1 + kPadding) clear_padding(data_ + size);
    }
}

void TextBuffer::adopt_read_text(char* data, size_t size, size_t capacity) {
    size = translate_input(data, size);
    capacity += 1;
    // A read buffer has one spare byte for the terminator.  Without room
    // for the padding as well the text is still whole, only unpadded.
    if (capacity < size + 1 + kPadding && size <= SIZE_MAX - 1 - kPadding) {
        if (char* grown = static_cast<char*>(std::realloc(data, size + 1 + kPadding))) {
            data = grown;
            capacity = size + 1 + kPadding;
        }
    }
    data[size] = '\0';
    if (capacity >= size + 1 + kPadding) clear_padding(data + size);
    std::free(data_);
    data_ = data;
    size_ = size;
    capacity_ = capacity;
}

bool grow_read_buffer(char*& data, size_t& capacity) {
    const size_t bigger = capacity * 2;
    char* grown = bigger > capacity && bigger < SIZE_MAX ? static_cast<char*>(std::realloc(data, bigger + 1)) : nullptr;
    if (!grown) {
        std::free(data);
        data = nullptr;
        return false;
    }
    data = grown;
    capacity = bigger;
    return true;
}

size_t translate_input(char* text, size_t size) {
    if (const void* eof = std::memchr(text, 0x1A, size)) size = static_cast<const char*>(eof) - text;
    char* cr = static_cast<char*>(std::memchr(text, '\r', size));
    if (!cr) return size;
    char* const end = text + size;
    char* w = cr;
    char* r = cr;
    while (r < end) {
        // r is at a CR: drop it when a LF follows.
        if (r + 1 < end && r[1] == '\n') ++r;
        char* next = static_cast<char*>(std::memchr(r + 1, '\r', static_cast<size_t>(end - r - 1)));
        char* stop = next ? next : end;
        const size_t n = static_cast<size_t>(stop - r);
        std::memmove(w, r, n);
        w += n;
        r = stop;
    }
    return static_cast<size_t>(w - text);
}

size_t translate_output(const char* text, size_t size, char* out) {
    const char* p = text;
    const char* const end = text + size;
    char* w = out;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = lf ? lf : end;
        std::memcpy(w, p, static_cast<size_t>(stop - p));
        w += stop - p;
        if (!lf) break;
        *w++ = '\r';
        *w++ = '\n';
        p = lf + 1;
    }
    return static_cast<size_t>(w - out);
}

}  // namespace velmora
