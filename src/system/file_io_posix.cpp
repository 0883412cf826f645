// Files on POSIX systems: plain descriptors, binary I/O; the text-mode
// translations are the common code's (text/text_buffer.cpp), and so is
// the output's window (output_file.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/file_io.h"
#include "memory/page_advice.h"
#include "system/posix_calls.h"
#include "text/cancel_check.h"

namespace velmora {

InputFile::~InputFile() { close(); }

bool InputFile::open(const char* path, bool dash_is_stdin, const int* cancel) {
    if (!path) return false;
    cancel_ = cancel;
    if (dash_is_stdin && std::strcmp(path, "-") == 0) {
        handle_ = STDIN_FILENO;
        owned_ = false;
        return true;
    }
    const int fd = open_retrying(path, O_RDONLY | O_CLOEXEC, 0, cancel, &cancelled_);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    handle_ = fd;
    owned_ = true;
    return true;
}

ReadResult InputFile::read_untranslated(TextBuffer& bytes) {
    const int fd = static_cast<int>(handle_);
    struct stat info;
    size_t capacity = 64 * 1024;
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            error_ = EISDIR;  // what read() would answer
            return ReadResult::CannotRead;
        }
        if (S_ISREG(info.st_mode) && info.st_size > 0) capacity = static_cast<size_t>(info.st_size) + 1;
    }
    char* data = new_read_buffer(capacity);
    if (!data) return ReadResult::OutOfMemory;
    advise_huge_pages(data, capacity + 1);
    // A regular file's size is known: the read will fill the buffer.
    if (capacity > 64 * 1024) populate_pages(data, capacity + 1);
    size_t size = 0;
    // In pieces of one interval, so that a caller's flag is read between
    // them; a read that large moves as fast as one of the whole file.
    constexpr size_t chunk = kCancelInterval;
    for (;;) {
        if (cancel_requested(cancel_)) {
            cancelled_ = true;
            std::free(data);
            return ReadResult::Cancelled;
        }
        if (size == capacity && !grow_read_buffer(data, capacity)) return ReadResult::OutOfMemory;
        size_t want = capacity - size;
        if (want > chunk) want = chunk;
        const ssize_t got = ::read(fd, data + size, want);
        if (got < 0) {
            if (errno == EINTR) continue;  // the flag is read first
            error_ = errno;
            std::free(data);
            return ReadResult::CannotRead;
        }
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    read_size_ = size;
    bytes.adopt(data, size);
    return ReadResult::Ok;
}

bool InputFile::same_regular_file() const {
    struct stat info;
    return handle_ >= 0 && owned_ && ::fstat(static_cast<int>(handle_), &info) == 0 && S_ISREG(info.st_mode) &&
           static_cast<uint64_t>(info.st_size) == read_size_;
}

bool InputFile::read_at(uint64_t at, char* p, size_t n, size_t& got) {
    ssize_t r;
    do {
        r = ::pread(static_cast<int>(handle_), p, n, static_cast<off_t>(at));
    } while (r < 0 && errno == EINTR);
    if (r < 0) return false;
    got = static_cast<size_t>(r);
    return true;
}

void InputFile::close() {
    if (handle_ >= 0 && owned_) close_fd(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace velmora
