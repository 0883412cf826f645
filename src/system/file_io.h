// Files as the two conversions see them: read whole, written once, with the
// classic text-mode translations done here on every platform, over binary
// I/O, so that the bytes on disk are the same everywhere.
//
//  - Reading turns each CR LF into LF, passes a lone CR unchanged and ends
//    the text at the first 0x1A byte.
//  - Writing turns every LF into CR LF.
//
// Both files are opened so that other openers may read and write them.
//
// A failed open, read or write keeps the system's reason (errno, or
// GetLastError() on Windows) in error(), taken at the failing call, since
// the clean-up after it may change the thread's own; 0 where the system
// gave none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/text_buffer.h"
#include "text/text_sink.h"

namespace velmora {

enum class ReadResult { Ok, CannotOpen, CannotRead, OutOfMemory };

// The input side: opened first, read whole, closed last.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // `path` "-" means standard input only when dash_is_stdin is set.
    bool open(const char* path, bool dash_is_stdin);
    // Reads every byte, translated, into `text`.
    ReadResult read_all(TextBuffer& text);
    // Line and column (1-based, in bytes) of `offset` in the text read_all()
    // made, counted on the file's bytes read again from the start, since the
    // text itself may have been rewritten since.  Only a regular file still
    // of the size read can be read again: false (line and column untouched)
    // for any other input, when the size changed, or on a read error.
    bool locate(size_t offset, size_t& line, size_t& column);
    // Whether locate() could read the input again now.
    bool can_locate() const { return same_regular_file(); }
    void close();
    int error() const { return error_; }

private:
    // Per platform: whether locate() may read the input again, and one
    // read of at most `n` bytes at byte `at` of the file (0 at its end).
    bool same_regular_file() const;
    bool read_at(uint64_t at, char* p, size_t n, size_t& got);

    friend class OutputFile;  // which asks whether it is writing this file

    intptr_t handle_ = -1;
    bool owned_ = true;
    int error_ = 0;
    uint64_t read_size_ = 0;  // bytes read_all() read, before translation
};

// The bytes InputFile::locate() reads at a time.
constexpr size_t kLocateChunk = 64 * 1024;

// Finds the line and column of an offset in the translated text while fed
// the untranslated bytes in pieces of any size: the read translation's
// rules, CR LF as one LF included when a piece ends between the two.
class TranslatedPosition {
public:
    explicit TranslatedPosition(size_t offset) : target_(offset) {}

    // Takes the next bytes; true once the offset is reached (more bytes
    // change nothing).
    bool feed(const char* p, size_t n);
    // After the last piece: true when the offset lies in the text or at
    // its end.
    bool finish() const { return done_ || at_ == target_; }
    size_t line() const { return line_; }
    size_t column() const { return target_ - line_start_ + 1; }

private:
    size_t target_;
    size_t at_ = 0;  // translated bytes so far
    size_t line_ = 1;
    size_t line_start_ = 0;
    bool cr_ = false;       // the last byte was a CR whose LF may follow
    bool ended_ = false;    // a 0x1A ended the text
    bool done_ = false;
};

// The output side: a TextSink whose bytes go to the file with LF turned
// into CR LF.  Nothing is created before open().
class OutputFile {
public:
    OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // When `input` is given and `path` names the very file it has open (a
    // regular file of one link, its name no symbolic link), the result is
    // written to a new temporary file in the same folder instead, and
    // finish() closes `input` and renames that file over `path` once it is
    // complete, so that a failed or interrupted write leaves the input as
    // it was.  Where no such file can be made, or its owner and group
    // cannot be those of the file replaced, `path` is written in place.
    // An output that could not be opened for writing is refused either way.
    bool open(const char* path, bool dash_is_stdout, InputFile* input = nullptr);
    // Where text is written; LF bytes in it reach the file as CR LF.
    TextSink& sink() { return sink_; }
    // For a converter that writes its line ends as CR LF itself: from now
    // on the sink's bytes reach the file unchanged.
    void take_crlf_text() { translate_ = false; }
    // Writes what is left, flushes and closes; false on any write, flush
    // or close error (a full disk included).
    bool finish();
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    // Shared by every platform: the window, its translation and draining.
    bool attach_window();
    void release_window();
    static void drain(TextSink& sink, size_t needed);
    bool write_translated(const char* p, size_t n);
    bool flush_window();
    // Per platform: the bytes as they are, to the open handle.
    bool write_raw(const char* p, size_t n);
    // Per platform: for open(), the temporary file that replaces `path`
    // when `input` has that file open.  False when `path` is to be written
    // in place, or, with `refused` and error_ set, not at all.
    bool open_replacement(const char* path, InputFile& input, bool& refused);
    // Per platform: for finish(), the temporary file closed and renamed
    // over the output; removed instead when anything failed.
    bool finish_replacement();
    void remove_replacement();  // keeps the thread's system error

    intptr_t handle_ = -1;
    bool owned_ = true;
    bool failed_ = false;
    int error_ = 0;
    // The temporary file written in place of the output, while it exists.
    std::string replacement_;
    const char* replaced_ = nullptr;  // the output path it is renamed to
    InputFile* input_ = nullptr;      // closed before the rename
    unsigned mode_ = 0;               // permission bits the output keeps
    bool translate_ = true;
    TextSink sink_;
    char* window_ = nullptr;   // text as converters write it
    char* encoded_ = nullptr;  // the same after LF -> CR LF
};

// Thrown by an OutputFile's sink when the file cannot be written.
struct OutputWriteError {};

// Sets the calling thread's system error: errno, or GetLastError() on
// Windows.
void set_system_error(int code);

// The temporary file that replaces the file `path`, whose name starts at
// byte `name_start`: ".NAME.velmora-PROCESS-SALT.tmp" beside it, or
// ".velmora-PROCESS-SALT.tmp" when that name would pass `name_limit` bytes.
std::string replacement_path(const char* path, size_t name_start, unsigned long process, uint64_t salt,
                             size_t name_limit);

}  // namespace velmora
