#include <io.h>
#include <process.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "system.h"

namespace velmora_cli {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::atomic<int> g_interruption{0};

// Runs on a thread of its own.  The library's output handle denies
// deletion, so the temporary files are removed by their holders once the
// conversions under way return; no new one starts.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_interruption.store(130);
    return TRUE;
}

// The system's text for a Windows error code, without its closing ".\r\n".
std::string windows_error_text(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n && text ? std::string(text, n) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    return result;
}

// The ANSI code page's text as UTF-16, as the ANSI functions read it.
std::wstring wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Back to the ANSI code page; `exact` false when a character has no
// spelling there (no "best fit" stand-in, which could name another file).
std::string narrow(const std::wstring& text, bool& exact) {
    exact = true;
    if (text.empty()) return std::string();
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, &lost);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()), &out[0], n,
                            nullptr, &lost);
    exact = !lost;
    return out;
}

struct Start {
    void (*work)(void*);
    void* context;
};

DWORD WINAPI thread_main(LPVOID p) {
    const Start* start = static_cast<const Start*>(p);
    start->work(start->context);
    return 0;
}

}  // namespace

void run_on_threads(unsigned count, void (*work)(void*), void* context) {
    Start start{work, context};
    std::vector<HANDLE> threads;
    for (unsigned i = 1; i < count; ++i) {
        HANDLE h = CreateThread(nullptr, 0, thread_main, &start, 0, nullptr);
        if (!h) break;  // fewer threads still finish the work
        threads.push_back(h);
    }
    work(context);
    for (HANDLE h : threads) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

// Large pages on Windows need a privilege ordinary processes lack.
void prepare_heap_for_large_documents() {}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

unsigned core_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

unsigned long process_id() { return static_cast<unsigned long>(GetCurrentProcessId()); }

std::filesystem::path native_path(const std::string& path) { return std::filesystem::path(wide(path)); }

std::string command_path(const std::filesystem::path& path, bool& exact) { return narrow(path.native(), exact); }

// Split in UTF-16, where a separator is never the second byte of a
// double-byte character as it can be in the ANSI code page.
void split_path(const std::string& path, std::string& folder, std::string& name) {
    const std::wstring w = wide(path);
    const size_t last = w.find_last_of(L"/\\:");
    const size_t cut = last == std::wstring::npos ? 0 : last + 1;
    bool exact;
    folder = narrow(w.substr(0, cut), exact);
    name = narrow(w.substr(cut), exact);
}

// Windows counts 255 UTF-16 units, never more than the bytes counted here.
size_t name_limit(const std::string&) { return 255; }

OutputState examine_output(const std::string& path) {
    OutputState state;
    const HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) state.kind = OutputKind::Direct;
        return state;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info)) {
        state.kind = OutputKind::Direct;  // a device such as NUL, or a pipe
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        state.kind = OutputKind::Folder;
        state.reason = windows_error_text(ERROR_ACCESS_DENIED);
    } else {
        const bool plain = !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && info.nNumberOfLinks == 1;
        state.kind = plain ? OutputKind::Replaceable : OutputKind::Direct;
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
            state.writable = false;
            state.reason = windows_error_text(ERROR_ACCESS_DENIED);
        }
    }
    CloseHandle(h);
    return state;
}

Creation create_new_file(const std::string& path, bool, std::string& reason) {
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return Creation::Created;
    }
    const DWORD error = GetLastError();
    reason = windows_error_text(error);
    switch (error) {
        case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: return Creation::Exists;
        case ERROR_PATH_NOT_FOUND: case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: return Creation::Refused;
        default: return Creation::Failed;
    }
}

bool take_owner(const std::string&, const OutputState&) { return true; }

void set_mode(const std::string&, unsigned) {}

bool replace_file(const std::string& from, const std::string& to, std::string& reason) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    reason = windows_error_text(GetLastError());
    return false;
}

void remove_file(const std::string& path) { DeleteFileA(path.c_str()); }

std::string input_failure(const std::string& path, bool& opened) {
    opened = true;
    if (path == "-") return std::string();
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        opened = false;
        return windows_error_text(GetLastError());
    }
    CloseHandle(h);
    return std::string();
}

std::string error_text(int error) { return std::strerror(error); }

unsigned long last_system_error() { return static_cast<unsigned long>(GetLastError()); }

std::string system_error_text(unsigned long code) { return windows_error_text(static_cast<DWORD>(code)); }

void catch_interruptions(size_t) { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool hold_temporary(size_t, const std::string&) { return g_interruption.load() == 0; }

void release_temporary(size_t) {}

int pending_interruption() { return g_interruption.load(); }

}  // namespace velmora_cli
