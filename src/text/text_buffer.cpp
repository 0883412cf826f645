/*
 * Holds a text in one malloc block and converts between file bytes and in-memory text. An incoming
 * text is either copied, by way of allocate or piece by piece, or taken over from a read buffer
 * that new_read_buffer made and grow_read_buffer enlarged. Each way writes the zero terminator and
 * padding behind the final length and sets the followed flag anew. Blocks pass between these
 * functions as raw pointers, so they must come from malloc or realloc, because the class releases
 * them with free.
 */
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
    // Compared by subtraction because size + 1 + kTextPadding could wrap to a small number. A size
    // of 10 gives a total of 27.
    if (size > SIZE_MAX - 1 - kTextPadding) return false;
    total = size + 1 + kTextPadding;
    return true;
}

void terminate(char* text, size_t size) { std::memset(text + size, 0, 1 + kTextPadding); }

}  // namespace

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      followed_(std::exchange(other.followed_, false)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
    // Without this test a self-move would free the block and then store the dangling pointer back.
    if (this != &other) {
        std::free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        followed_ = std::exchange(other.followed_, false);
    }
    return *this;
}

TextBuffer::~TextBuffer() { std::free(data_); }

bool TextBuffer::allocate(size_t size) {
    size_t total = 0;
    if (!padded_size(size, total)) return false;
    char* p = static_cast<char*>(std::malloc(total));
    if (!p) return false;
    advise_huge_pages(p, total);
    // Every byte is written at once, so the pages are made resident
    // together.
    populate_pages(p, total);
    // The old block goes only once the new one exists, so a failed allocate leaves the previous
    // text intact.
    std::free(data_);
    data_ = p;
    size_ = size;
    followed_ = false;
    terminate(data_, size);
    return true;
}

// The source must not lie inside this buffer's own text, which allocate frees before the copy.
bool TextBuffer::assign(const char* p, size_t n) {
    if (!allocate(n)) return false;
    if (n) std::memcpy(data_, p, n);
    return true;
}

bool TextBuffer::assign_to_nul(const char* p, size_t n) {
    const auto cut = [](const char* text, size_t size) {
        const void* nul = size ? std::memchr(text, '\0', size) : nullptr;
        return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
    };
    if (n <= kNulSearchPiece) {
        const size_t size = cut(p, n);
        if (!assign(p, size)) return false;
        // Of four bytes "ab", NUL, "c", size is 2 and 3 < 4 holds; without the "c" it does not.
        // With no NUL, size equals n and the result is false.
        followed_ = size + 1 < n;
        return true;
    }
    // Room for all n bytes, made resident piece by piece as they are
    // copied: a long claim cut early costs address space only.
    size_t total = 0;
    char* q = padded_size(n, total) ? static_cast<char*>(std::malloc(total)) : nullptr;
    // Where that much cannot be had, the text may still be short: found
    // first, then copied.
    if (!q) {
        size_t length = 0;
        for (size_t piece = kNulSearchPiece; length < n; length += piece) {
            // The last piece is cut to what remains, so length lands exactly on n.
            if (n - length < piece) piece = n - length;
            const size_t take = cut(p + length, piece);
            if (take < piece) {
                if (!assign(p, length + take)) return false;
                followed_ = length + take + 1 < n;
                return true;
            }
        }
        return assign(p, n);
    }
    advise_huge_pages(q, total);
    size_t done = 0;
    while (done < n) {
        const size_t piece = n - done < kNulSearchPiece ? n - done : kNulSearchPiece;
        const size_t take = cut(p + done, piece);
        populate_pages(q + done, take);
        std::memcpy(q + done, p + done, take);
        done += take;
        if (take < piece) break;
    }
    std::free(data_);
    data_ = q;
    size_ = done;
    followed_ = done + 1 < n;
    terminate(data_, done);
    return true;
}

void TextBuffer::shrink(size_t size) {
    // A larger size is ignored. An empty buffer has size 0, so terminate never gets its null
    // pointer.
    if (size < size_) {
        size_ = size;
        terminate(data_, size);
    }
}

void TextBuffer::adopt_read_text(char* data, size_t size) {
    // The translation only shortens the text.
    bool followed = false;
    adopt(data, translate_input(data, size, &followed));
    // Set after adopt, which clears the flag.
    followed_ = followed;
}

void TextBuffer::adopt(char* data, size_t size) {
    // The read buffer has the room behind its capacity.
    terminate(data, size);
    std::free(data_);
    data_ = data;
    size_ = size;
    followed_ = false;
}

char* new_read_buffer(size_t capacity) {
    size_t total = 0;
    return padded_size(capacity, total) ? static_cast<char*>(std::malloc(total)) : nullptr;
}

bool grow_read_buffer(char*& data, size_t& capacity) {
    const size_t bigger = capacity * 2;
    size_t total = 0;
    // A doubling that wraps, or a capacity of 0, fails the first test. A failed realloc leaves the
    // old block allocated, hence the free below.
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

size_t translate_input(char* text, size_t size, bool* followed) {
    // The end byte is looked for first, so no line ends behind it are translated.
    if (const void* eof = std::memchr(text, 0x1A, size)) {
        const size_t end = static_cast<size_t>(static_cast<const char*>(eof) - text);
        if (followed) *followed = end + 1 < size;
        size = end;
    } else if (followed) {
        *followed = false;
    }
    char* cr = static_cast<char*>(std::memchr(text, '\r', size));
    if (!cr) return size;
    char* const end = text + size;
    char* w = cr;
    char* r = cr;
    while (r < end) {
        // r is at a CR: drop it when a LF follows.
        if (r + 1 < end && r[1] == '\n') ++r;
        // The search starts past r, so the LF or lone CR at r moves with the run after it. For
        // "a", CR, LF, "b", CR, "c" the runs are LF "b" and CR "c", and the length drops from 6 to
        // 5.
        char* next = static_cast<char*>(std::memchr(r + 1, '\r', static_cast<size_t>(end - r - 1)));
        char* stop = next ? next : end;
        const size_t n = static_cast<size_t>(stop - r);
        // The ranges may overlap, since w trails r by only the CRs dropped so far.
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
        // Only LF is looked for, so a CR already before it is kept and CR LF comes out as CR CR
        // LF.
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
