// Files on POSIX systems: plain descriptors, binary I/O; the text-mode
// translations are the common code's (text_buffer.cpp, output_translation.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/file_io.h"
#include "system/huge_pages.h"

namespace velmora {

namespace {

// One read call moves at most this much, whatever the system allows.
constexpr size_t kMaxChunk = size_t{1} << 30;

bool close_fd(int fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace

InputFile::~InputFile() { close(); }

bool InputFile::open(const char* path, bool dash_is_stdin) {
    if (!path) return false;
    if (dash_is_stdin && std::strcmp(path, "-") == 0) {
        handle_ = STDIN_FILENO;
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
        if (S_ISREG(info.st_mode) && info.st_size > 0) capacity = static_cast<size_t>(info.st_size) + 1;
    }
    char* data = static_cast<char*>(std::malloc(capacity + 1));
    if (!data) return ReadResult::OutOfMemory;
    advise_huge_pages(data, capacity + 1);
    // A regular file's size is known: the read will fill the buffer.
    if (capacity > 64 * 1024) populate_pages(data, capacity + 1);
    size_t size = 0;
    for (;;) {
        if (size == capacity && !grow_read_buffer(data, capacity)) return ReadResult::OutOfMemory;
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
    text.adopt_read_text(data, size, capacity);
    return ReadResult::Ok;
}

void InputFile::close() {
    if (handle_ >= 0 && owned_) close_fd(static_cast<int>(handle_));
    handle_ = -1;
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    if (handle_ >= 0 && owned_) close_fd(static_cast<int>(handle_));
    release_window();
}

bool OutputFile::open(const char* path, bool dash_is_stdout) {
    if (!path || !attach_window()) return false;
    if (dash_is_stdout && std::strcmp(path, "-") == 0) {
        handle_ = STDOUT_FILENO;
        owned_ = false;
        return true;
    }
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    handle_ = fd;
    owned_ = true;
    return true;
}

bool OutputFile::write_raw(const char* p, size_t n) {
    const int fd = static_cast<int>(handle_);
    while (n) {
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

bool OutputFile::finish() {
    if (handle_ < 0) return false;
    flush_window();
    if (owned_ && !close_fd(static_cast<int>(handle_))) failed_ = true;
    handle_ = -1;
    return !failed_;
}

}  // namespace velmora
