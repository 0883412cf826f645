// What the command needs from the operating system beyond the standard
// library: threads (MinGW's win32 thread model has no std::thread), the
// terminal test, the core count and the process id; the files it handles
// itself (an output's kind, the temporary file a result is written to, the
// rename into place) with the system's reason when they fail; and the
// interruptions that must not leave a temporary file behind.
//
// Paths are the bytes the command was given: on Windows they are in the
// ANSI code page, as the library's paths are, and go to the ANSI functions.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace velmora_cli {

// Calls work(context) on `count` threads at once and returns when all have
// returned; with a count of 1, or when a thread cannot start, the work runs
// on fewer threads (the caller's included), never on none.
void run_on_threads(unsigned count, void (*work)(void*), void* context);

// Prepares the process's heap for a conversion that may touch hundreds of
// megabytes: where the C library allows it, the heap is backed by huge
// pages, so that one page fault maps 2 MiB instead of 4 KiB.  A hint only.
void prepare_heap_for_large_documents();

bool stderr_is_terminal();
unsigned core_count();
unsigned long process_id();

// ---- paths ----------------------------------------------------------------

// A path of the command line as std::filesystem takes it, and back; on
// Windows through the ANSI code page.  `exact` is false when a name found
// on disk has no spelling in that code page.
std::filesystem::path native_path(const std::string& path);
std::string command_path(const std::filesystem::path& path, bool& exact);

// Splits `path` after its last folder separator: "a/b.xml" gives "a/" and
// "b.xml", "b.xml" gives "" and "b.xml".
void split_path(const std::string& path, std::string& folder, std::string& name);

// The longest file name, in bytes, the folder's file system takes (255
// where it cannot be asked).
size_t name_limit(const std::string& folder);

// ---- the output -----------------------------------------------------------

enum class OutputKind {
    Absent,       // nothing there yet
    Replaceable,  // a regular file with one link, reached without a symbolic link
    Folder,       // cannot be written
    Direct,       // a device, FIFO, symbolic link or file of several links: written in place
};

struct OutputState {
    OutputKind kind = OutputKind::Absent;
    unsigned mode = 0;      // Replaceable: the permission bits to keep
    unsigned long owner = 0, group = 0;  // Replaceable: the owner and group to keep
    bool writable = true;   // false for an existing file this process may not write
    std::string reason;     // why not writable, or why a folder cannot be written
};

OutputState examine_output(const std::string& path);

enum class Creation {
    Created,
    Exists,    // the name is taken: try another
    Refused,   // nothing can be created there (missing or read-only folder...)
    Failed,    // this name cannot be created, another file perhaps could
};

// Creates the empty file `path`, which must not exist yet, readable and
// writable by its owner only when `private_mode`, else as a new output is.
Creation create_new_file(const std::string& path, bool private_mode, std::string& reason);

// Gives the file `path` the owner and group of the output `like`; false
// when this process may not (another user's file, a group it is not in),
// and the output is then better written in place.  True on Windows.
bool take_owner(const std::string& path, const OutputState& like);

// Gives `path` the permission bits `mode` (a no-op on Windows).
void set_mode(const std::string& path, unsigned mode);

// Renames `from` over `to`, replacing it; false with the reason.
bool replace_file(const std::string& from, const std::string& to, std::string& reason);

void remove_file(const std::string& path);

// Why the input `path` ("-": standard input) could not be converted, found
// by opening and reading it again: `opened` tells which of the two failed.
// The reason is empty when the failure does not repeat.
std::string input_failure(const std::string& path, bool& opened);

// The system's text for the C library's error number.
std::string error_text(int error);

// The reason the library's file functions leave when they fail: errno, and
// on Windows GetLastError(), whose codes are not the C library's; and the
// system's text for it.
unsigned long last_system_error();
std::string system_error_text(unsigned long code);

// ---- interruptions --------------------------------------------------------

// From now on SIGINT and SIGTERM (Ctrl-C and Ctrl-Break on Windows) end
// the process with status 130 or 143 after removing the temporary files
// then held; a signal ignored when the command started stays ignored.
// `holders` is the number of threads that hold files.
void catch_interruptions(size_t holders);

// Holder `holder` names the temporary file it is about to create, before
// it creates it.  False when an interruption is under way and nothing may
// be created any more.
bool hold_temporary(size_t holder, const std::string& path);
// After the file was renamed or removed.
void release_temporary(size_t holder);

// On POSIX systems an interruption is handled at once and this is always
// 0.  On Windows, where the library's open file cannot be removed, it is
// handled between files: the exit status once one arrived, else 0.
int pending_interruption();

}  // namespace velmora_cli
