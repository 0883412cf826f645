#include <io.h>
#include <process.h>
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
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

// The command's UTF-8 as UTF-16.
std::wstring wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Back to UTF-8; `exact` false when the UTF-16 holds an unpaired
// surrogate, which is then written as U+FFFD (and names another file).
std::string narrow(const std::wstring& text, bool& exact) {
    exact = true;
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        exact = false;
        n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    }
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, &out[0], n, nullptr, nullptr);
    return out;
}

// The console's output code page before prepare_console(), 0 when it was
// left alone.
UINT g_console_code_page = 0;

void restore_console() {
    if (g_console_code_page) SetConsoleOutputCP(g_console_code_page);
}

// The system's text for a Windows error code, in UTF-8, without its
// closing ".\r\n".
std::string windows_error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    bool exact;
    std::string result = n && text ? narrow(std::wstring(text, n), exact) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' ||
                               result.back() == '.'))
        result.pop_back();
    return result;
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

// In UTF-8 a separator byte is never part of another character.
void split_path(const std::string& path, std::string& folder, std::string& name) {
    const size_t last = path.find_last_of("/\\:");
    const size_t cut = last == std::string::npos ? 0 : last + 1;
    folder = path.substr(0, cut);
    name = path.substr(cut);
}

std::vector<std::string> command_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        bool exact;
        arguments.push_back(narrow(argv[i], exact));
    }
    return arguments;
}

velmora_status json2xml_file(const std::string& input, const std::string& output, const velmora_options& options,
                             velmora_report& report) {
    return velmora_json2xml_file_exW(wide(input).c_str(), wide(output).c_str(), &options, &report);
}

velmora_status xml2json_file(const std::string& input, const std::string& output, const velmora_options& options,
                             velmora_report& report) {
    return velmora_xml2json_file_exW(wide(input).c_str(), wide(output).c_str(), &options, &report);
}

velmora_status jsonx2json_file(const std::string& input, const std::string& output, const velmora_options& options,
                               velmora_report& report) {
    return velmora_jsonx2json_fileW(wide(input).c_str(), wide(output).c_str(), &options, &report);
}

void prepare_console() {
    DWORD mode;
    const UINT code_page = GetConsoleOutputCP();
    if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) || code_page == 0 || code_page == CP_UTF8 ||
        !SetConsoleOutputCP(CP_UTF8))
        return;
    g_console_code_page = code_page;
    std::atexit(restore_console);
}

// The C runtime would read the bytes in the ANSI code page and write them
// again in the console's: the console is given UTF-16 itself.  Short of
// memory for that, the bytes go as the C runtime writes them.
void print_error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) {
        std::vfprintf(stderr, format, args);
        va_end(args);
        return;
    }
    va_list again, fallback;
    va_copy(again, args);
    va_copy(fallback, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n > 0) {
        try {
            std::string text(static_cast<size_t>(n) + 1, '\0');
            std::vsnprintf(&text[0], text.size(), format, again);
            text.resize(static_cast<size_t>(n));
            const std::wstring units = wide(text);
            std::fflush(stderr);  // whatever the C runtime holds goes first
            DWORD written;
            WriteConsoleW(h, units.data(), static_cast<DWORD>(units.size()), &written, nullptr);
        } catch (const std::bad_alloc&) {
            std::vfprintf(stderr, format, fallback);
        }
    }
    va_end(again);
    va_end(fallback);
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
