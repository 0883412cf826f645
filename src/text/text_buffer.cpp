#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "text/text_buffer.h"

#include "memory/page_advice.h"

namespace velmora {

namespace {

// The terminator and the padding behind a text of `size` bytes, or false
// when the whole would not fit a size_t.
bool padded_size(size_t size, size_t& total) {
    if (size > SIZE_MAX - 1 - kTextPadding) return false;
    total = size + 1 + kTextPadding;
    return true;
}

void terminate(char* text, size_t size) { std::memset(text + size, 0, 1 + kTextPadding); }

}  // namespace

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

TextBuffer::~TextBuffer() { std::free(data_); }

bool TextBuffer::allocate(size_t size) {
    size_t total;
    if (!padded_size(size, total)) return false;
    char* p = static_cast<char*>(std::malloc(total));
    if (!p) return false;
    advise_huge_pages(p, total);
    // Every byte is written at once, so the pages are made resident
    // together.
    populate_pages(p, total);
    std::free(data_);
    data_ = p;
    size_ = size;
    terminate(data_, size);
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
        terminate(data_, size);
    }
}

void TextBuffer::adopt_read_text(char* data, size_t size) {
    // The read buffer has the room behind its capacity, and the
    // translation only shortens the text.
    size = translate_input(data, size);
    terminate(data, size);
    std::free(data_);
    data_ = data;
    size_ = size;
}

char* new_read_buffer(size_t capacity) {
    size_t total;
    return padded_size(capacity, total) ? static_cast<char*>(std::malloc(total)) : nullptr;
}

bool grow_read_buffer(char*& data, size_t& capacity) {
    const size_t bigger = capacity * 2;
    size_t total;
    char* grown = bigger > capacity && padded_size(bigger, total) ? static_cast<char*>(std::realloc(data, total))
                                                                   : nullptr;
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
