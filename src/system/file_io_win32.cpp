// Files on Windows: CreateFileA handles, binary I/O; the text-mode
// translations are the common code's (text_buffer.cpp, output_translation.cpp),
// so the bytes on disk match the POSIX build exactly.
//
// Both files deny neither reading nor writing to other openers, and paths
// go to CreateFileA unchanged, so they are read in the process's ANSI code
// page, as the hosts that load the DLL expect.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "system/file_io.h"

namespace velmora {

namespace {

constexpr intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE as an integer
// One ReadFile or WriteFile call moves at most this much (its count is a DWORD).
constexpr DWORD kMaxChunk = DWORD{1} << 30;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

HANDLE as_handle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }
intptr_t as_integer(HANDLE h) { return reinterpret_cast<intptr_t>(h); }

bool is_dash(const char* path) { return std::strcmp(path, "-") == 0; }

// A process without a console may have no standard handle at all.
bool standard_handle(DWORD which, intptr_t& out) {
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
    out = as_integer(h);
    return true;
}

}  // namespace

InputFile::~InputFile() { close(); }

bool InputFile::open(const char* path, bool dash_is_stdin) {
    if (!path) return false;
    if (dash_is_stdin && is_dash(path)) {
        owned_ = false;
        return standard_handle(STD_INPUT_HANDLE, handle_);
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, so a
    // folder as input fails here, as an unreadable input.
    const HANDLE h = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = as_integer(h);
    owned_ = true;
    return true;
}

ReadResult InputFile::read_all(TextBuffer& text) {
    const HANDLE h = as_handle(handle_);
    size_t capacity = 64 * 1024;
    LARGE_INTEGER file_size;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &file_size) && file_size.QuadPart > 0 &&
        static_cast<unsigned long long>(file_size.QuadPart) < SIZE_MAX - 2)
        capacity = static_cast<size_t>(file_size.QuadPart) + 1;
    char* data = static_cast<char*>(std::malloc(capacity + 1));
    if (!data) return ReadResult::OutOfMemory;
    size_t size = 0;
    for (;;) {
        if (size == capacity && !grow_read_buffer(data, capacity)) return ReadResult::OutOfMemory;
        const size_t left = capacity - size;
        const DWORD want = left > kMaxChunk ? kMaxChunk : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(h, data + size, want, &got, nullptr)) {
            // The writer of a pipe closing its end is the pipe's end of file.
            if (GetLastError() == ERROR_BROKEN_PIPE) break;
            std::free(data);
            return ReadResult::CannotRead;
        }
        if (got == 0) break;
        size += got;
    }
    text.adopt_read_text(data, size, capacity);
    return ReadResult::Ok;
}

void InputFile::close() {
    if (handle_ != kNoHandle && owned_) CloseHandle(as_handle(handle_));
    handle_ = kNoHandle;
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    if (handle_ != kNoHandle && owned_) CloseHandle(as_handle(handle_));
    release_window();
}

bool OutputFile::open(const char* path, bool dash_is_stdout) {
    if (!path || !attach_window()) return false;
    if (dash_is_stdout && is_dash(path)) {
        owned_ = false;
        return standard_handle(STD_OUTPUT_HANDLE, handle_);
    }
    // CREATE_ALWAYS: created when absent, truncated when present.  A
    // read-only file or a folder refuses GENERIC_WRITE, so either fails.
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = as_integer(h);
    owned_ = true;
    return true;
}

bool OutputFile::write_raw(const char* p, size_t n) {
    const HANDLE h = as_handle(handle_);
    while (n) {
        const DWORD want = n > kMaxChunk ? kMaxChunk : static_cast<DWORD>(n);
        DWORD put = 0;
        if (!WriteFile(h, p, want, &put, nullptr) || put == 0) return false;
        p += put;
        n -= put;
    }
    return true;
}

bool OutputFile::finish() {
    if (handle_ == kNoHandle) return false;
    flush_window();
    if (owned_ && !CloseHandle(as_handle(handle_))) failed_ = true;
    handle_ = kNoHandle;
    return !failed_;
}

}  // namespace velmora
