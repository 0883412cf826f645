// Files on POSIX systems: plain descriptors, binary I/O; the text-mode
// translations are the common code's (text/text_buffer.cpp), and so is
// the output's window (output_file.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/file_io.h"
#include "memory/page_advice.h"

namespace velmora {

namespace {

// One read call moves at most this much, whatever the system allows.
constexpr size_t kMaxChunk = size_t{1} << 30;

bool close_fd(int fd) {
    return ::close(fd) == 0 || errno == EINTR;
}

// A name taken by a file of an earlier run whose process id was the same.
constexpr unsigned kAttempts = 16;

// Where two calls in one process could draw the same time, the object's
// address still tells them apart.
uint64_t replacement_salt(const void* self, unsigned attempt) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t salt = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    salt ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(self)) << 16;
    return salt + attempt * 0x9e3779b97f4a7c15u;
}

size_t folder_name_limit(const std::string& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// open(2), again when a signal cut it short.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

void set_system_error(int code) { errno = code; }

InputFile::~InputFile() { close(); }

bool InputFile::open(const char* path, bool dash_is_stdin) {
    if (!path) return false;
    if (dash_is_stdin && std::strcmp(path, "-") == 0) {
        handle_ = STDIN_FILENO;
        owned_ = false;
        return true;
    }
    const int fd = open_retrying(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    handle_ = fd;
    owned_ = true;
    return true;
}

ReadResult InputFile::read_all(TextBuffer& text) {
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
    for (;;) {
        if (size == capacity && !grow_read_buffer(data, capacity)) return ReadResult::OutOfMemory;
        size_t want = capacity - size;
        if (want > kMaxChunk) want = kMaxChunk;
        const ssize_t got = ::read(fd, data + size, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            std::free(data);
            return ReadResult::CannotRead;
        }
        if (got == 0) break;
        size += static_cast<size_t>(got);
    }
    read_size_ = size;
    text.adopt_read_text(data, size);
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

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    if (handle_ >= 0 && owned_) close_fd(static_cast<int>(handle_));
    if (!replacement_.empty()) remove_replacement();
    release_window();
}

bool OutputFile::open(const char* path, bool dash_is_stdout, InputFile* input) {
    if (!path || !attach_window()) return false;
    if (dash_is_stdout && std::strcmp(path, "-") == 0) {
        handle_ = STDOUT_FILENO;
        owned_ = false;
        return true;
    }
    bool refused = false;
    if (input && open_replacement(path, *input, refused)) return true;
    if (refused) return false;
    const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    handle_ = fd;
    owned_ = true;
    return true;
}

bool OutputFile::open_replacement(const char* path, InputFile& input, bool& refused) {
    struct stat read_info, target;
    if (input.handle_ < 0 || !input.owned_ || ::fstat(static_cast<int>(input.handle_), &read_info) != 0) return false;
    // lstat: a symbolic link is written through, in place, and stays a link.
    if (::lstat(path, &target) != 0 || !S_ISREG(target.st_mode) || target.st_nlink != 1 ||
        target.st_dev != read_info.st_dev || target.st_ino != read_info.st_ino)
        return false;
    // Refused exactly where writing it in place would be refused: by
    // opening it so, without truncating it.
    const int probe = open_retrying(path, O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) {
        error_ = errno;
        refused = true;
        return false;
    }
    close_fd(probe);

    const char* slash = std::strrchr(path, '/');
    const size_t name_start = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    const size_t limit = folder_name_limit(std::string(path, name_start));
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
        temporary = replacement_path(path, name_start, static_cast<unsigned long>(::getpid()),
                                     replacement_salt(this, attempt), limit);
        // Readable by its owner only until it holds the whole result.
        fd = open_retrying(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    // No file can be made in that folder: in place, as before.
    if (fd < 0) return false;
    // The file keeps its owner and group, or it is written in place.
    struct stat made;
    if (::fstat(fd, &made) != 0 ||
        ((made.st_uid != target.st_uid || made.st_gid != target.st_gid) &&
         ::fchown(fd, target.st_uid, target.st_gid) != 0)) {
        close_fd(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    handle_ = fd;
    owned_ = true;
    replacement_ = temporary;
    replaced_ = path;
    input_ = &input;
    mode_ = static_cast<unsigned>(target.st_mode & 07777);
    return true;
}

bool OutputFile::write_raw(const char* p, size_t n) {
    const int fd = static_cast<int>(handle_);
    while (n) {
        const ssize_t put = ::write(fd, p, n > kMaxChunk ? kMaxChunk : n);
        if (put < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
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
    if (!replacement_.empty()) return finish_replacement();
    if (owned_ && !close_fd(static_cast<int>(handle_))) {
        if (!failed_) error_ = errno;
        failed_ = true;
    }
    handle_ = -1;
    return !failed_;
}

bool OutputFile::finish_replacement() {
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    // The bits go on before the name does; the data reach the disk before
    // the rename, so that no crash leaves the name on an empty file.
    const auto step = [this](bool done) {
        if (!done && !failed_) {
            error_ = errno;
            failed_ = true;
        }
    };
    if (!failed_) step(::fchmod(fd, static_cast<mode_t>(mode_)) == 0);
    if (!failed_) step(::fsync(fd) == 0 || errno == EINVAL);  // EINVAL: a file system without it
    step(close_fd(fd));
    if (!failed_) {
        input_->close();
        step(::rename(replacement_.c_str(), replaced_) == 0);
    }
    if (failed_) {
        remove_replacement();
        return false;
    }
    replacement_.clear();
    return true;
}

void OutputFile::remove_replacement() {
    const int saved = errno;
    ::unlink(replacement_.c_str());
    replacement_.clear();
    errno = saved;
}

}  // namespace velmora
