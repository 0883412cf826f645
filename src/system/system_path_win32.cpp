// Narrow paths read as the ANSI file functions read them, and the paths
// the library made written back for a report.
#include <windows.h>

#include <cstring>

#include "system/system_path.h"

namespace velmora {

namespace {

// The code page of the narrow file functions: CreateFileA and the others
// read their paths in it.
UINT file_code_page() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

}  // namespace

SystemPath::SystemPath(const CallerPath& path) {
    if (path.wide) {
        path_ = path.wide;
        return;
    }
    if (!path.narrow) return;
    const int size = static_cast<int>(std::strlen(path.narrow));
    if (size > 0) {
        // As the ANSI functions do: a byte the code page does not define
        // still gives a character (its default one), never a refusal.
        const UINT code_page = file_code_page();
        // A code page the system cannot convert leaves the path empty,
        // which no open accepts.
        const int n = MultiByteToWideChar(code_page, 0, path.narrow, size, nullptr, 0);
        if (n > 0) {
            converted_.assign(static_cast<size_t>(n), L'\0');
            MultiByteToWideChar(code_page, 0, path.narrow, size, &converted_[0], n);
        }
    }
    path_ = converted_.c_str();
}

std::string reported_path(const PathString& path, bool utf8) {
    std::string out;
    if (path.empty()) return out;
    const UINT code_page = utf8 ? CP_UTF8 : file_code_page();
    const int size = static_cast<int>(path.size());
    const int n = WideCharToMultiByte(code_page, 0, path.data(), size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return out;
    out.assign(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(code_page, 0, path.data(), size, &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace velmora
