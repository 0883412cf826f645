// The one owner of every output file the library writes.  A file
// conversion asks it three things, in this order:
//
//  probe()  before the input is read: what the output path is, and
//           whether it may be written.  An existing file this process may
//           not open for writing is refused here, before any work.
//  open()   after the conversion succeeded: where the bytes go.
//  finish() after the last byte: the bytes put in place.
//
// The rules (the Windows form of each where it has one):
//  - "-" (where dashes are allowed), a device, FIFO or socket, and a
//    descriptor link (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are opened
//    and written directly, truncated as an ordinary open does, only once
//    the conversion is done.
//  - A symbolic link is followed exactly as far as the kernel's own open
//    for writing (without O_CREAT or O_TRUNC) follows it, so the system's
//    refusals (protected links in sticky folders, read-only files, loops)
//    stay its own.  A link that does not resolve is followed by hand to
//    the path it would create, with the same sticky-folder rule.
//  - Every other output is first written whole into a temporary
//    ".NAME.velmora-TAG-UNIQUE.tmp" made with an exclusive create (so the
//    call knows it made it) in the folder of the file reached.
//  - An absent output's temporary takes its name without replacing a file
//    that appeared meanwhile; one that did is then an existing output
//    (or, asked not to clobber, left alone).
//  - An existing output's temporary gets its owner, group, permission
//    bits, user extended attributes and access ACL, and is renamed over
//    the file reached; a link stays a link.  Where that cannot keep the
//    file as it was (several links, an owner or attribute that cannot be
//    given, a folder that takes no new file, a mount point), the whole
//    temporary (then made in TMPDIR where the folder refuses it) is
//    copied over the file instead, which keeps its inode.  A copy that
//    fails part-way keeps the temporary, named by kept().
//  - Only the temporary this call created is ever removed; never the
//    output path.
//  - The temporary reaches the disk before it replaces a file (kFlushRule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/system_path.h"

namespace velmora {

class InputFile;

// When a temporary reaches the disk (fsync, FlushFileBuffers) before it
// takes the output's place or is copied over it, and a file written over
// before its temporary goes: the same for every caller.  Where a file the
// user had is replaced, a crash soon after the rename could otherwise
// leave the name on an empty or partial file on some file systems; an
// absent output puts nothing at stake, and is not flushed.
enum class FlushRule { Never, BeforeReplacing, Always };
constexpr FlushRule kFlushRule = FlushRule::BeforeReplacing;
constexpr bool flush_wanted(bool replacing) {
    return kFlushRule == FlushRule::Always || (kFlushRule == FlushRule::BeforeReplacing && replacing);
}

struct OutputRequest {
    const PathChar* path = nullptr;  // system_path.h
    bool dashes = false;         // "-" is standard output
    bool no_clobber = false;     // leave an existing output as it is
    const int* cancel = nullptr; // the caller's flag (text/cancel_check.h)
    const char* tag = nullptr;   // in the temporary's name; null: process id
};

enum class OutputStep {
    Ok,
    Failed,     // error() tells the system's reason
    Exists,     // no_clobber and the output exists (or appeared)
    Cancelled,  // the flag was set while a write was interrupted
};

class OutputTarget {
public:
    OutputTarget() = default;
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    // Closes what is open and removes a temporary this call made that was
    // neither put in place nor kept.
    ~OutputTarget();

    OutputStep probe(const OutputRequest& request);
    // False (error() set) when nothing can be written.
    bool open();
    // Writes all `n` bytes; false on a failure (error()) or, after an
    // interrupted call with the flag set, cancelled().
    bool write(const char* p, size_t n);
    // Closes and puts the result in place; `input` is closed before any
    // rename (which may be over it).
    OutputStep finish(InputFile& input);

    int error() const { return error_; }
    bool cancelled() const { return cancelled_; }
    // The output path named an existing file (or one appeared).
    bool existed() const { return existed_; }
    // After a copy over the output failed part-way: the temporary that
    // holds the whole result, and its size; empty otherwise.
    const PathString& kept() const { return kept_; }
    uint64_t kept_size() const { return kept_size_; }

private:
    enum class Kind { None, Stream, Direct, Absent, Existing };
    static constexpr intptr_t kNoHandle = -1;  // -1 or INVALID_HANDLE_VALUE

    // Per platform (output_target_posix.cpp, output_target_win32.cpp);
    // the order of the steps is output_target.cpp's.
    bool open_stream();
    bool open_direct();
    // The system's temporary folder, ending in its separator.
    static bool temporary_folder(PathString& folder);
    // Where the last name of `path` starts.
    static size_t name_start(const PathString& path);
    OutputStep probe_absent(bool named_is_link);
    OutputStep take_existing(intptr_t handle, const PathChar* path);
    bool make_temporary(const PathString& place, bool existing);
    bool make_temporary_in(const PathString& folder, const PathString& name, bool existing);
    OutputStep place_absent(InputFile& input);
    OutputStep replace_existing(InputFile& input);
    OutputStep copy_over();
    // After the output's old bytes are gone: the temporary, which holds
    // the only whole copy, stays and is named by kept().
    void keep_temporary();
    bool close_handle();
    void remove_temporary();

    OutputRequest request_;
    Kind kind_ = Kind::None;
    intptr_t handle_ = -1;    // where the bytes go
    bool owned_ = false;
    intptr_t existing_ = -1;  // the existing output, open for writing
    PathString target_;       // the path the temporary takes
    PathString temporary_;    // made by this call while not empty
    bool copy_over_ = false;  // the existing output is written over
    uint64_t written_ = 0;
    // The existing output's owner, group, permission bits and size.
    uint64_t owner_ = 0, group_ = 0;
    unsigned mode_ = 0;
    int error_ = 0;
    bool cancelled_ = false;
    bool existed_ = false;
    PathString kept_;
    uint64_t kept_size_ = 0;
};

// Sets the calling thread's system error: errno, or GetLastError() on
// Windows.
void set_system_error(int code);

// The temporary file for the file `path`, whose name starts at byte
// `name_start`, in `folder` (which ends in its separator, or is empty for
// the current one): ".NAME.velmora-TAG-SALT.tmp", or ".velmora-TAG-SALT.tmp"
// when that name would pass `name_limit` bytes.
PathString replacement_path(const PathString& folder, const PathChar* name, const std::string& tag, uint64_t salt,
                            size_t name_limit);

// A temporary tag a caller may give: 1 to 64 ASCII letters, digits, '-',
// '_' and '.'.
bool valid_temporary_tag(const char* tag);

}  // namespace velmora
