// What the command needs from the operating system beyond the standard
// library: threads (MinGW's win32 thread model has no std::thread) watched
// for interruptions, the signals that cancel the conversions under way,
// the terminal test, the core count and the system's texts for reasons.
// The output files themselves are the library's.
//
// Paths are the bytes the command was given.  On Windows the command is
// given UTF-16 (wmain) and holds every text as UTF-8, so that any file
// name survives; its paths reach the system and the library's ...W
// functions as UTF-16 again, and its messages are UTF-8 (see
// print_error).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora.h"

namespace velmora_cli {

// Prepares the process's heap for a conversion that may touch hundreds of
// megabytes: where the C library allows it, the heap is backed by huge
// pages, so that one page fault maps 2 MiB instead of 4 KiB.  A hint only.
void prepare_heap_for_large_documents();

bool stderr_is_terminal();
bool stdin_is_terminal();
unsigned core_count();

// ---- paths ----------------------------------------------------------------

// A path of the command line as std::filesystem takes it, and back; on
// Windows through UTF-16.  `exact` is false when a name found on disk has
// no UTF-8 spelling (UTF-16 with an unpaired surrogate, which Windows
// allows in names).
std::filesystem::path native_path(const std::string& path);
std::string command_path(const std::filesystem::path& path, bool& exact);

// Splits `path` after its last folder separator: "a/b.xml" gives "a/" and
// "b.xml", "b.xml" gives "" and "b.xml".
void split_path(const std::string& path, std::string& folder, std::string& name);

// The names in one folder: of its regular files (symbolic links to them
// included) in `files`, of its subfolders (not those reached through a
// symbolic link) in `folders`, in no order.  False with the reason when the
// folder cannot be read, `denied` telling a folder this user may not read.
// (std::filesystem's iterators advance in noexcept functions, where
// running out of memory ends the process: this one throws std::bad_alloc.)
bool read_folder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files,
                 std::vector<std::filesystem::path>& folders, std::string& reason, bool& denied);

// The library's file conversions (velmora_json2xml_file_ex,
// velmora_xml2json_file_ex, velmora_jsonx2json_file) on the command's
// paths: on Windows through their ...W twins.
velmora_status json2xml_file(const std::string& input, const std::string& output, const velmora_options& options,
                             velmora_report& report);
velmora_status xml2json_file(const std::string& input, const std::string& output, const velmora_options& options,
                             velmora_report& report);
velmora_status jsonx2json_file(const std::string& input, const std::string& output, const velmora_options& options,
                               velmora_report& report);

// The system's text for the C library's error number.
std::string error_text(int error);

// The text of a reason the library reports (velmora_report.system_error):
// errno, and on Windows GetLastError(), whose codes are not the C library's.
std::string system_error_text(unsigned long code);

// ---- interruptions --------------------------------------------------------

// From now on SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (Ctrl-C and
// Ctrl-Break on Windows) set the cancel flag and are remembered, and
// interrupt the system call they arrive in; a signal ignored when the
// command started stays ignored.  SIGXFSZ is ignored, so that a write past
// the file size limit fails with its reason instead of ending the process.
void catch_interruptions();

// The flag the library's conversions read (velmora_options.cancel).
const int* cancel_flag();

// The exit status of an interruption, 128 + the signal (130 on Windows),
// once one arrived; else 0.
int interrupted_status();

// True when the interruption was SIGPIPE: a reader that went away, told
// by the exit status alone.
bool interrupted_by_broken_pipe();

// ---- threads --------------------------------------------------------------

// Calls work(context) on `count` threads of their own and returns when all
// have returned, the calling thread watching meanwhile: once an
// interruption arrived it sends the signal again to each thread still
// running, every few milliseconds, so that a read or write blocked on a
// FIFO or a terminal that the first signal did not reach fails with EINTR
// and the conversion sees the flag.  When fewer threads start, fewer do
// the work; when none starts, the calling thread does it.
void run_watched(unsigned count, void (*work)(void*), void* context);

// ---- Windows: arguments and the console -----------------------------------

#if defined(_WIN32)
// The command line's UTF-16 arguments as UTF-8.
std::vector<std::string> command_arguments(int argc, wchar_t** argv);
#endif

// Where standard output is a Windows console, its output code page
// becomes UTF-8 until the command exits (then the one it had is restored),
// so that the UTF-8 the library writes there shows as written.  Does
// nothing elsewhere.
void prepare_console();

// ---- messages -------------------------------------------------------------

// printf to standard error.  The command's texts are UTF-8; on a Windows
// console they are written as UTF-16 (WriteConsoleW), so that any name
// shows as written whatever the console's code page; a redirected
// standard error gets the UTF-8 bytes.
void print_error(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace velmora_cli
