// Files on Windows: CreateFileW handles, binary I/O; the text-mode
// translations are the common code's (text/text_buffer.cpp, and the window in output_file.cpp),
// so the bytes on disk match the POSIX build exactly.
//
// Both files deny neither reading nor writing to other openers.  Paths are
// UTF-16 here: a narrow caller's path was converted as the ANSI functions
// would have converted it (system_path.h).
#include <windows.h>

#include <cstdlib>

#include "system/file_io.h"
#include "system/win32_calls.h"
#include "text/cancel_check.h"

namespace velmora {

namespace {

constexpr intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE as an integer
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

InputFile::~InputFile() { close(); }

bool InputFile::open(const PathChar* path, bool dash_is_stdin, const int* cancel) {
    if (!path) return false;
    cancel_ = cancel;
    if (dash_is_stdin && is_dash_path(path)) {
        owned_ = false;
        return standard_handle(STD_INPUT_HANDLE, handle_, error_);
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, so a
    // folder as input fails here, as an unreadable input.
    const HANDLE h = CreateFileW(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = last_error();
        return false;
    }
    handle_ = as_integer(h);
    owned_ = true;
    return true;
}

ReadResult InputFile::read_untranslated(TextBuffer& bytes) {
    const HANDLE h = as_handle(handle_);
    size_t capacity = 64 * 1024;
    LARGE_INTEGER file_size;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &file_size) && file_size.QuadPart > 0 &&
        static_cast<unsigned long long>(file_size.QuadPart) < SIZE_MAX - 2)
        capacity = static_cast<size_t>(file_size.QuadPart) + 1;
    char* data = new_read_buffer(capacity);
    if (!data) return ReadResult::OutOfMemory;
    size_t size = 0;
    // In pieces of one interval, so that a caller's flag is read between
    // them; a read that large moves as fast as one of the whole file.
    constexpr DWORD chunk = static_cast<DWORD>(kCancelInterval);
    for (;;) {
        if (cancel_requested(cancel_)) {
            cancelled_ = true;
            std::free(data);
            return ReadResult::Cancelled;
        }
        if (size == capacity && !grow_read_buffer(data, capacity)) return ReadResult::OutOfMemory;
        const size_t left = capacity - size;
        const DWORD want = left > chunk ? chunk : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(h, data + size, want, &got, nullptr)) {
            // The writer of a pipe closing its end is the pipe's end of file.
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            error_ = last_error();
            std::free(data);
            return ReadResult::CannotRead;
        }
        if (got == 0) break;
        size += got;
    }
    read_size_ = size;
    bytes.adopt(data, size);
    return ReadResult::Ok;
}

bool InputFile::same_regular_file() const {
    if (handle_ == kNoHandle || !owned_) return false;
    const HANDLE h = as_handle(handle_);
    LARGE_INTEGER file_size;
    return GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &file_size) &&
           static_cast<unsigned long long>(file_size.QuadPart) == read_size_;
}

bool InputFile::read_at(uint64_t at, char* p, size_t n, size_t& got) {
    // A synchronous handle reads at the offset given and waits for it.
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD done = 0;
    if (!ReadFile(as_handle(handle_), p, n > kMaxWin32Chunk ? kMaxWin32Chunk : static_cast<DWORD>(n), &done, &where)) {
        if (GetLastError() != ERROR_HANDLE_EOF) return false;
        done = 0;
    }
    got = done;
    return true;
}

void InputFile::close() {
    if (handle_ != kNoHandle && owned_) CloseHandle(as_handle(handle_));
    handle_ = kNoHandle;
}

}  // namespace velmora
