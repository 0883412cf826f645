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

// The library reads the flag with relaxed atomic loads.
int g_cancel = 0;
std::atomic<int> g_interruption{0};

// Runs on a thread of its own: the conversions under way see the flag and
// remove what they created; no new one starts.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_interruption.store(130);
    __atomic_store_n(&g_cancel, 1, __ATOMIC_RELAXED);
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

// A console event reaches no blocked read, and the library reads the flag
// between its reads and writes: the threads are waited for.
void run_watched(unsigned count, void (*work)(void*), void* context) {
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
bool stdin_is_terminal() { return _isatty(_fileno(stdin)) != 0; }

unsigned core_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}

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

bool read_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files,
                 std::vector<std::filesystem::path>& folders, std::string& reason, bool& denied) {
    denied = false;
    WIN32_FIND_DATAW entry;
    const HANDLE h = FindFirstFileW((folder / L"*").c_str(), &entry);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;  // not even "." and ".."
        denied = error == ERROR_ACCESS_DENIED;
        reason = windows_error_text(error);
        return false;
    }
    struct Closing {
        HANDLE h;
        ~Closing() { FindClose(h); }
    } closing{h};
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD attributes = entry.dwFileAttributes;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or a link to a folder is not followed.
            if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) folders.emplace_back(name);
        } else if (!(attributes & FILE_ATTRIBUTE_DEVICE)) {
            files.emplace_back(name);
        }
    } while (FindNextFileW(h, &entry));
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) {
        reason = windows_error_text(error);
        return false;
    }
    return true;
}

std::string error_text(int error) { return std::strerror(error); }

std::string system_error_text(unsigned long code) { return windows_error_text(static_cast<DWORD>(code)); }

void catch_interruptions() { SetConsoleCtrlHandler(on_console_event, TRUE); }

const int* cancel_flag() { return &g_cancel; }

int interrupted_status() { return g_interruption.load(); }

bool interrupted_by_broken_pipe() { return false; }

}  // namespace velmora_cli
