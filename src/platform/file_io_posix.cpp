// Files on POSIX systems: plain descriptors, binary I/O, the text-mode
// translations done by the common code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/file_io.h"

namespace velmora {

namespace {

// The encoded buffer is twice this size, because a window of nothing but LF bytes doubles when
// each becomes CR LF.
constexpr size_t kWindowSize = size_t{1} << 20;
// One read call moves at most this much, whatever the system allows.
constexpr size_t kMaxChunk = size_t{1} << 30;

// An interrupted close counts as done and is not repeated: on Linux the descriptor is already
// released, and a second close could hit one another thread has just opened.
bool close_fd(int fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace

InputFile::~InputFile() { close(); }

bool InputFile::open(const char* path, bool dash_is_stdin) {
    if (!path) return false;
    if (dash_is_stdin && std::strcmp(path, "-") == 0) {
        handle_ = STDIN_FILENO;
        // Standard input belongs to the process, so close() must leave it open.
        owned_ = false;
        return true;
    }
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    handle_ = fd;
    owned_ = true;
    return true;
}

ReadResult InputFile::read_all(TextBuffer& text) {
    const int fd = static_cast<int>(handle_);
    struct stat info;
    size_t capacity = 64 * 1024;
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) return ReadResult::CannotRead;
        // The spare byte lets the end of the file be seen without growing: 100 bytes give capacity
        // 101, so the read after them still has room to ask for one byte and get 0.
        if (S_ISREG(info.st_mode) && info.st_size > 0) capacity = static_cast<size_t>(info.st_size) + 1;
    }
    char* data = static_cast<char*>(std::malloc(capacity + 1));
    if (!data) return ReadResult::OutOfMemory;
    size_t size = 0;
    for (;;) {
        if (size == capacity) {
            const size_t bigger = capacity * 2;
            // A doubling that wraps around counts as out of memory. The block is one byte larger
            // than capacity throughout, for the closing NUL.
            char* grown = bigger > capacity ? static_cast<char*>(std::realloc(data, bigger + 1)) : nullptr;
            if (!grown) {
                std::free(data);
                return ReadResult::OutOfMemory;
            }
            data = grown;
            capacity = bigger;
        }
        size_t want = capacity - size;
        if (want > kMaxChunk) want = kMaxChunk;
        const ssize_t got = ::read(fd, data + size, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::free(data);
            return ReadResult::CannotRead;
        }
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    size = translate_input(data, size);
    data[size] = '\0';
    // The old text is freed only once the new one is complete, so a failed read leaves the
    // caller's buffer as it was.
    std::free(text.data_);
    text.data_ = data;
    text.size_ = size;
    text.capacity_ = capacity + 1;
    return ReadResult::Ok;
}

void InputFile::close() {
    if (handle_ >= 0 && owned_) close_fd(static_cast<int>(handle_));
    handle_ = -1;
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    if (handle_ >= 0 && owned_) close_fd(static_cast<int>(handle_));
    std::free(window_);
    std::free(encoded_);
}

bool OutputFile::open(const char* path, bool dash_is_stdout) {
    if (!path) return false;
    // Both buffers are allocated before the file is opened, so running out of memory cannot
    // truncate an existing output. The destructor frees them on every path.
    window_ = static_cast<char*>(std::malloc(kWindowSize));
    encoded_ = static_cast<char*>(std::malloc(2 * kWindowSize));
    if (!window_ || !encoded_) return false;
    if (dash_is_stdout && std::strcmp(path, "-") == 0) {
        handle_ = STDOUT_FILENO;
        owned_ = false;
    } else {
        int fd;
        do {
            fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return false;
        handle_ = fd;
        owned_ = true;
    }
    sink_.begin = sink_.cursor = window_;
    sink_.limit = window_ + kWindowSize;
    sink_.make_room = &OutputFile::drain;
    // The sink holds this object's address, through which drain() finds its way back.
    sink_.owner = this;
    return true;
}

bool OutputFile::write_raw(const char* p, size_t n) {
    const int fd = static_cast<int>(handle_);
    while (n) {
        // A write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t put = ::write(fd, p, n > kMaxChunk ? kMaxChunk : n);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Copies the runs between LF bytes and puts CR LF after each, so "a\nb" goes out as four bytes.
// The input must be at most kWindowSize bytes to fit encoded_.
bool OutputFile::write_translated(const char* p, size_t n) {
    const char* const end = p + n;
    char* w = encoded_;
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
    return write_raw(encoded_, static_cast<size_t>(w - encoded_));
}

void OutputFile::drain(TextSink& sink, size_t needed) {
    auto* self = static_cast<OutputFile*>(sink.owner);
    if (needed > kWindowSize) throw std::bad_alloc();  // callers ask for small pieces
    // A failure is permanent: later drains throw without writing, so no text lands after a gap.
    if (self->failed_ || !self->write_translated(sink.begin, static_cast<size_t>(sink.cursor - sink.begin))) {
        self->failed_ = true;
        throw OutputWriteError{};
    }
    sink.cursor = sink.begin;
}

bool OutputFile::finish() {
    if (handle_ < 0) return false;
    // After an earlier failure the remaining text is dropped, but the descriptor is still closed
    // below.
    if (!failed_ && !write_translated(sink_.begin, static_cast<size_t>(sink_.cursor - sink_.begin))) failed_ = true;
    sink_.cursor = sink_.begin;
    if (owned_) {
        // Some file systems report a delayed write error only at close, so its result counts.
        if (!close_fd(static_cast<int>(handle_))) failed_ = true;
    }
    handle_ = -1;
    return !failed_;
}

}  // namespace velmora
