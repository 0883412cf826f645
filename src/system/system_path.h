// Paths as the caller gave them and as the system's file functions take
// them.  On POSIX both are the same bytes.  On Windows the file code opens
// by UTF-16 path only (CreateFileW, MoveFileExW, ReplaceFileW...): a
// caller's UTF-16 path goes there as it is, and a narrow one is read once,
// at the start of the call, in the code page the system's own ANSI file
// functions would read it in (the ANSI code page, or the OEM one after
// SetFileApisToOEM), so that a narrow path names exactly the file it
// named when it went to those functions.
#pragma once

#include <string>

namespace velmora {

#if defined(_WIN32)
using PathChar = wchar_t;
#else
using PathChar = char;
#endif
using PathString = std::basic_string<PathChar>;

// One path argument of a file function, narrow or (on Windows) UTF-16.
struct CallerPath {
    const char* narrow = nullptr;
#if defined(_WIN32)
    const wchar_t* wide = nullptr;
#endif

    CallerPath() = default;
    CallerPath(const char* path) : narrow(path) {}
#if defined(_WIN32)
    CallerPath(const wchar_t* path) : wide(path) {}
    bool given() const { return narrow || wide; }
    // Whether the caller spoke UTF-16, whose report texts are then UTF-8.
    bool is_wide() const { return wide != nullptr; }
#else
    bool given() const { return narrow != nullptr; }
    bool is_wide() const { return false; }
#endif
};

// A caller's path in the system's form, for the length of one call.
// Throws std::bad_alloc when a narrow path cannot be converted for want of
// memory.
class SystemPath {
public:
    explicit SystemPath(const CallerPath& path);
    SystemPath(const SystemPath&) = delete;
    SystemPath& operator=(const SystemPath&) = delete;

    // Null for a null path.
    const PathChar* c_str() const { return path_; }

private:
    const PathChar* path_ = nullptr;
    PathString converted_;
};

// A path the library made (a kept temporary file), for a report that is
// read as bytes: the system's path itself on POSIX; on Windows UTF-8 for
// a caller of the UTF-16 functions, else the narrow callers' code page
// (a character it lacks becomes '?').  Throws std::bad_alloc.
std::string reported_path(const PathString& path, bool utf8);

// Whether `path` is "-", the name of a standard stream.
inline bool is_dash_path(const PathChar* path) { return path[0] == '-' && path[1] == 0; }

#if !defined(_WIN32)
inline SystemPath::SystemPath(const CallerPath& path) : path_(path.narrow) {}
inline std::string reported_path(const PathString& path, bool) { return path; }
#endif

}  // namespace velmora
