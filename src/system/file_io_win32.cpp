// Files on Windows: CreateFileA handles, binary I/O; the text-mode
// translations are the common code's (text/text_buffer.cpp, and the window in output_file.cpp),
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
bool standard_handle(DWORD which, intptr_t& out, int& error) {
    const HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
        error = h == nullptr ? 0 : static_cast<int>(GetLastError());
        return false;
    }
    out = as_integer(h);
    return true;
}

int last_error() { return static_cast<int>(GetLastError()); }

// A name taken by a file of an earlier run whose process id was the same.
constexpr unsigned kAttempts = 16;

// Where two calls in one process could draw the same time, the object's
// address still tells them apart.
uint64_t replacement_salt(const void* self, unsigned attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t salt = static_cast<uint64_t>(now.QuadPart);
    salt ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(self)) << 16;
    return salt + attempt * 0x9e3779b97f4a7c15u;
}

// Where the last name of `path` starts, stepping by characters of the ANSI
// code page, in which a separator byte can be the second of a character.
size_t name_start_of(const char* path) {
    size_t start = 0;
    for (size_t i = 0; path[i]; ++i) {
        if (IsDBCSLeadByte(static_cast<BYTE>(path[i])) && path[i + 1]) {
            ++i;
        } else if (path[i] == '\\' || path[i] == '/' || path[i] == ':') {
            start = i + 1;
        }
    }
    return start;
}

}  // namespace

void set_system_error(int code) { SetLastError(static_cast<DWORD>(code)); }

InputFile::~InputFile() { close(); }

bool InputFile::open(const char* path, bool dash_is_stdin) {
    if (!path) return false;
    if (dash_is_stdin && is_dash(path)) {
        owned_ = false;
        return standard_handle(STD_INPUT_HANDLE, handle_, error_);
    }
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder cannot be opened, so a
    // folder as input fails here, as an unreadable input.
    const HANDLE h = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = last_error();
        return false;
    }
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
    char* data = new_read_buffer(capacity);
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
            error_ = last_error();
            std::free(data);
            return ReadResult::CannotRead;
        }
        if (got == 0) break;
        size += got;
    }
    read_size_ = size;
    text.adopt_read_text(data, size);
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
    if (!ReadFile(as_handle(handle_), p, n > kMaxChunk ? kMaxChunk : static_cast<DWORD>(n), &done, &where)) {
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

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
    if (handle_ != kNoHandle && owned_) CloseHandle(as_handle(handle_));
    if (!replacement_.empty()) remove_replacement();
    release_window();
}

bool OutputFile::open(const char* path, bool dash_is_stdout, InputFile* input) {
    if (!path || !attach_window()) return false;
    if (dash_is_stdout && is_dash(path)) {
        owned_ = false;
        return standard_handle(STD_OUTPUT_HANDLE, handle_, error_);
    }
    bool refused = false;
    if (input && open_replacement(path, *input, refused)) return true;
    if (refused) return false;
    // CREATE_ALWAYS: created when absent, truncated when present.  A
    // read-only file or a folder refuses GENERIC_WRITE, so either fails.
    const HANDLE h = CreateFileA(path, GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = last_error();
        return false;
    }
    handle_ = as_integer(h);
    owned_ = true;
    return true;
}

bool OutputFile::open_replacement(const char* path, InputFile& input, bool& /* never refused here */) {
    BY_HANDLE_FILE_INFORMATION read_info, target;
    const HANDLE in = as_handle(input.handle_);
    if (input.handle_ == kNoHandle || !input.owned_ || GetFileType(in) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(in, &read_info))
        return false;
    // The name itself, not what a symbolic link (a reparse point) names.
    const HANDLE named = CreateFileA(path, FILE_READ_ATTRIBUTES, kShareAll | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(named, &target) != 0;
    CloseHandle(named);
    // Read-only, hidden and system files are left to the in-place open,
    // which refuses them as before; links are written through.
    constexpr DWORD kNotPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY |
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (!known || (target.dwFileAttributes & kNotPlain) || target.nNumberOfLinks != 1 ||
        target.dwVolumeSerialNumber != read_info.dwVolumeSerialNumber ||
        target.nFileIndexHigh != read_info.nFileIndexHigh || target.nFileIndexLow != read_info.nFileIndexLow)
        return false;
    // Its text is read.  Open, it would keep the file from being replaced,
    // as would another opener that does not share deletion: that, a file
    // this process may not write or replace, and a read-only one, are left
    // to the in-place open, which writes or refuses them as before.
    input.close();
    const HANDLE probe = CreateFileA(path, GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);

    const size_t name_start = name_start_of(path);
    // Windows counts 255 UTF-16 units, never more than the bytes counted here.
    constexpr size_t kNameLimit = 255;
    // The archive and indexing marks go over to the new file.
    const DWORD kept = target.dwFileAttributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    std::string temporary;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < kAttempts && h == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = replacement_path(path, name_start, static_cast<unsigned long>(GetCurrentProcessId()),
                                     replacement_salt(this, attempt), kNameLimit);
        h = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                        kept ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    // No file can be made in that folder: in place, as before.
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = as_integer(h);
    owned_ = true;
    replacement_ = temporary;
    replaced_ = path;
    input_ = &input;
    return true;
}

bool OutputFile::write_raw(const char* p, size_t n) {
    const HANDLE h = as_handle(handle_);
    while (n) {
        const DWORD want = n > kMaxChunk ? kMaxChunk : static_cast<DWORD>(n);
        DWORD put = 0;
        if (!WriteFile(h, p, want, &put, nullptr)) {
            error_ = last_error();
            return false;
        }
        if (put == 0) {
            error_ = 0;  // nothing written, yet no error
            return false;
        }
        p += put;
        n -= put;
    }
    return true;
}

bool OutputFile::finish() {
    if (handle_ == kNoHandle) return false;
    flush_window();
    if (!replacement_.empty()) return finish_replacement();
    if (owned_ && !CloseHandle(as_handle(handle_))) {
        if (!failed_) error_ = last_error();
        failed_ = true;
    }
    handle_ = kNoHandle;
    return !failed_;
}

bool OutputFile::finish_replacement() {
    const HANDLE h = as_handle(handle_);
    handle_ = kNoHandle;
    const auto step = [this](bool done) {
        if (!done && !failed_) {
            error_ = last_error();
            failed_ = true;
        }
    };
    // The data reach the disk before the rename, so that no crash leaves
    // the name on an empty file.
    if (!failed_) step(FlushFileBuffers(h) != 0);
    step(CloseHandle(h) != 0);
    if (!failed_) {
        input_->close();  // closed already: it denies deletion, and so the rename
        step(MoveFileExA(replacement_.c_str(), replaced_, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0);
    }
    if (failed_) {
        remove_replacement();
        return false;
    }
    replacement_.clear();
    return true;
}

void OutputFile::remove_replacement() {
    const DWORD saved = GetLastError();
    DeleteFileA(replacement_.c_str());
    replacement_.clear();
    SetLastError(saved);
}

}  // namespace velmora
