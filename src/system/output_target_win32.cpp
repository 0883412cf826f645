// The output files on Windows: the rules are output_target.h's, in the
// system's terms.  Paths are UTF-16 and go to the wide functions only
// (system_path.h); the reason of a failure is GetLastError().
//
//  - The temporary is made with CREATE_NEW in the output's folder.
//  - An absent output: MoveFileEx without MOVEFILE_REPLACE_EXISTING; a
//    file that appeared meanwhile is then an existing output.
//  - An existing output: ReplaceFile, which keeps its attributes and
//    security.  A file of several links, a link (a reparse point), one
//    that another process holds without sharing deletion, or one whose
//    folder takes no new file, is written over once the whole result is
//    in the temporary.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "system/file_io.h"
#include "system/output_target.h"
#include "system/win32_calls.h"
#include "text/cancel_check.h"

namespace velmora {

namespace {

constexpr DWORD kCopyChunk = DWORD{1} << 20;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A name taken by a file of an earlier run with the same tag and salt.
constexpr unsigned kAttempts = 16;
// A name holds at most 255 UTF-16 units, which is what is counted here.
constexpr size_t kNameLimit = 255;
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

uint64_t temporary_salt(const void* self, unsigned attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    uint64_t salt = static_cast<uint64_t>(now.QuadPart);
    salt ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(self)) << 16;
    return salt + attempt * 0x9e3779b97f4a7c15u;
}

bool already_exists(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

bool flush_handle(HANDLE h, bool replacing) { return !flush_wanted(replacing) || FlushFileBuffers(h) != 0; }

bool write_all(HANDLE h, const char* p, size_t n) {
    while (n) {
        const DWORD want = n > kMaxWin32Chunk ? kMaxWin32Chunk : static_cast<DWORD>(n);
        DWORD put = 0;
        if (!WriteFile(h, p, want, &put, nullptr)) return false;
        if (put == 0) {
            SetLastError(ERROR_WRITE_FAULT);  // nothing written, yet no error
            return false;
        }
        p += put;
        n -= put;
    }
    return true;
}

}  // namespace

void set_system_error(int code) { SetLastError(static_cast<DWORD>(code)); }

OutputTarget::~OutputTarget() {
    const DWORD saved = GetLastError();
    if (handle_ != kNoHandle && owned_) CloseHandle(as_handle(handle_));
    if (existing_ != kNoHandle) CloseHandle(as_handle(existing_));
    remove_temporary();
    SetLastError(saved);
}

OutputStep OutputTarget::probe(const OutputRequest& request) {
    request_ = request;
    const PathChar* path = request.path;
    if (request.dashes && is_dash_path(path)) {
        kind_ = Kind::Stream;
        return OutputStep::Ok;
    }
    // Opened as a write in place would open it, without creating or
    // truncating anything.
    const HANDLE h = CreateFileW(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD reason = GetLastError();
        const DWORD attributes = GetFileAttributesW(path);
        if (request.no_clobber && attributes != INVALID_FILE_ATTRIBUTES) {
            existed_ = true;
            return OutputStep::Exists;
        }
        if (reason == ERROR_FILE_NOT_FOUND) return probe_absent(false);
        error_ = static_cast<int>(reason);
        return OutputStep::Failed;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        kind_ = Kind::Direct;
        return OutputStep::Ok;
    }
    if (request.no_clobber) {
        CloseHandle(h);
        existed_ = true;
        return OutputStep::Exists;
    }
    return take_existing(as_integer(h), path);
}

OutputStep OutputTarget::take_existing(intptr_t handle, const PathChar* path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(as_handle(handle), &info)) {
        error_ = last_error();
        CloseHandle(as_handle(handle));
        return OutputStep::Failed;
    }
    kind_ = Kind::Existing;
    existed_ = true;
    target_ = path;
    const DWORD named = GetFileAttributesW(path);
    // The marks that go over to the replacement: ReplaceFile keeps the
    // security and streams, not every attribute.
    mode_ = info.dwFileAttributes & kKeptAttributes;
    // Every name of a file of several links sees the result, and a link
    // stays a link.
    if (info.nNumberOfLinks > 1 || (named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT)))
        copy_over_ = true;
    // Held open, it would keep ReplaceFile from removing it: opened again
    // for a copy, only where one is needed.
    CloseHandle(as_handle(handle));
    return OutputStep::Ok;
}

OutputStep OutputTarget::probe_absent(bool) {
    kind_ = Kind::Absent;
    target_ = request_.path;
    return OutputStep::Ok;
}

bool OutputTarget::open_stream() {
    owned_ = false;
    return standard_handle(STD_OUTPUT_HANDLE, handle_, error_);
}

bool OutputTarget::open_direct() {
    const HANDLE h =
        CreateFileW(request_.path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = last_error();
        return false;
    }
    handle_ = as_integer(h);
    owned_ = true;
    return true;
}

bool OutputTarget::temporary_folder(PathString& folder) {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    if (n == 0 || n > MAX_PATH) return false;
    folder.assign(path, n);
    return true;
}

size_t OutputTarget::name_start(const PathString& path) {
    const size_t last = path.find_last_of(L"\\/:");
    return last == PathString::npos ? 0 : last + 1;
}

bool OutputTarget::make_temporary_in(const PathString& folder, const PathString& name, bool) {
    const std::string tag = request_.tag ? request_.tag : std::to_string(static_cast<unsigned long>(GetCurrentProcessId()));
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
        PathString path = replacement_path(folder, name.c_str(), tag, temporary_salt(this, attempt), kNameLimit);
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = as_integer(h);
            owned_ = true;
            temporary_ = std::move(path);
            return true;
        }
        if (!already_exists(GetLastError())) break;
    }
    error_ = last_error();
    return false;
}

bool OutputTarget::write(const char* p, size_t n) {
    if (!write_all(as_handle(handle_), p, n)) {
        error_ = last_error();
        return false;
    }
    written_ += n;
    return true;
}

bool OutputTarget::close_handle() {
    const HANDLE h = as_handle(handle_);
    handle_ = kNoHandle;
    if (!owned_ || CloseHandle(h)) return true;
    error_ = last_error();
    return false;
}

OutputStep OutputTarget::place_absent(InputFile& input) {
    if (!flush_handle(as_handle(handle_), false)) {
        error_ = last_error();
        return OutputStep::Failed;
    }
    if (!close_handle()) return OutputStep::Failed;
    input.close();
    if (MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)) {
        temporary_.clear();
        return OutputStep::Ok;
    }
    const DWORD reason = GetLastError();
    if (!already_exists(reason)) {
        error_ = static_cast<int>(reason);
        return OutputStep::Failed;
    }
    // A file appeared at the path while the result was made.
    existed_ = true;
    if (request_.no_clobber) return OutputStep::Exists;
    const PathString place = target_;
    const HANDLE h =
        CreateFileW(place.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = last_error();
        return OutputStep::Failed;
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        error_ = ERROR_ALREADY_EXISTS;
        return OutputStep::Failed;
    }
    const OutputStep taken = take_existing(as_integer(h), place.c_str());
    if (taken != OutputStep::Ok) return taken;
    const HANDLE again = CreateFileW(temporary_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (again == INVALID_HANDLE_VALUE) {
        error_ = last_error();
        return OutputStep::Failed;
    }
    handle_ = as_integer(again);
    owned_ = true;
    return replace_existing(input);
}

OutputStep OutputTarget::replace_existing(InputFile& input) {
    if (!flush_handle(as_handle(handle_), true)) {
        error_ = last_error();
        return OutputStep::Failed;
    }
    input.close();  // an open input denies its replacement
    if (!copy_over_) {
        if (!close_handle()) return OutputStep::Failed;
        if (mode_ && !SetFileAttributesW(temporary_.c_str(), mode_)) {
            error_ = last_error();
            return OutputStep::Failed;
        }
        if (ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                         nullptr)) {
            temporary_.clear();
            return OutputStep::Ok;
        }
        const DWORD reason = GetLastError();
        if (reason == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
            // The old file is gone and the result kept its temporary name:
            // that name is given to it now, or it is kept and named.
            if (MoveFileExW(temporary_.c_str(), target_.c_str(), MOVEFILE_WRITE_THROUGH)) {
                temporary_.clear();
                return OutputStep::Ok;
            }
            error_ = static_cast<int>(reason);
            keep_temporary();
            return OutputStep::Failed;
        }
        // Held by another process without delete sharing: written over.
        if (reason != ERROR_SHARING_VIOLATION && reason != ERROR_ACCESS_DENIED &&
            reason != ERROR_UNABLE_TO_REMOVE_REPLACED && reason != ERROR_LOCK_VIOLATION) {
            error_ = static_cast<int>(reason);
            return OutputStep::Failed;
        }
        const HANDLE again = CreateFileW(temporary_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (again == INVALID_HANDLE_VALUE) {
            error_ = last_error();
            return OutputStep::Failed;
        }
        handle_ = as_integer(again);
        owned_ = true;
    }
    return copy_over();
}

OutputStep OutputTarget::copy_over() {
    const HANDLE from = as_handle(handle_);
    const HANDLE to = CreateFileW(target_.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (to == INVALID_HANDLE_VALUE) {
        error_ = last_error();
        return OutputStep::Failed;
    }
    existing_ = as_integer(to);
    std::unique_ptr<char[]> chunk(new (std::nothrow) char[kCopyChunk]);
    LARGE_INTEGER start = {};
    if (!chunk || !SetFilePointerEx(from, start, nullptr, FILE_BEGIN)) {
        error_ = chunk ? last_error() : ERROR_NOT_ENOUGH_MEMORY;
        return OutputStep::Failed;
    }
    bool touched = false;  // once true, the old bytes are gone
    const auto fail = [&] {
        error_ = last_error();
        if (touched) keep_temporary();
        return OutputStep::Failed;
    };
    for (uint64_t at = 0; at < written_;) {
        const uint64_t left = written_ - at;
        const DWORD want = left < kCopyChunk ? static_cast<DWORD>(left) : kCopyChunk;
        DWORD got = 0;
        if (!ReadFile(from, chunk.get(), want, &got, nullptr) || got == 0) {
            if (got == 0) SetLastError(ERROR_HANDLE_EOF);
            return fail();
        }
        touched = true;
        if (!write_all(to, chunk.get(), got)) return fail();
        at += got;
    }
    touched = true;
    if (!SetEndOfFile(to) || !flush_handle(to, true)) return fail();
    existing_ = kNoHandle;
    if (!CloseHandle(to)) return fail();
    return OutputStep::Ok;
}

void OutputTarget::remove_temporary() {
    if (temporary_.empty()) return;
    if (handle_ != kNoHandle && owned_) {
        CloseHandle(as_handle(handle_));
        handle_ = kNoHandle;
    }
    DeleteFileW(temporary_.c_str());
    temporary_.clear();
}

}  // namespace velmora
