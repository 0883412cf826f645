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

#include "text/line_ends.h"
#include "text/text_buffer.h"
#include "text/text_sink.h"
#include "system/output_target.h"
#include "system/system_path.h"

namespace velmora {

enum class ReadResult { Ok, CannotOpen, CannotRead, OutOfMemory, Cancelled };

// The input side: opened first, read whole, closed last.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // `path` "-" means standard input only when dash_is_stdin is set.
    // `cancel`, the caller's flag, is read whenever a call is interrupted
    // by a signal, and by read_all() once per kCancelInterval read.
    bool open(const PathChar* path, bool dash_is_stdin, const int* cancel = nullptr);
    // Reads every byte, translated, into `text`: read_untranslated() and
    // translate().
    ReadResult read_all(TextBuffer& text);
    // Reads every byte as it is into `bytes`, for a reader that must see
    // the first bytes before it knows what the translation applies to.
    ReadResult read_untranslated(TextBuffer& bytes);
    // The read translation, on the bytes read_untranslated() gave.  For an
    // input that cannot be read again (standard input, a pipe) the line
    // ends of the translated text are kept here for locate().
    void translate(TextBuffer& text);
    // Whether the open or read stopped for the caller's flag.
    bool cancelled() const { return cancelled_; }
    // Line and column (1-based, in bytes) of `offset` in the translated
    // text, which itself may have been rewritten since: a regular file
    // still of the size read is read again from the start and counted;
    // another input is found in the line ends translate() kept.  False
    // (line and column untouched) for a regular file whose size changed,
    // on a read error, where no line ends were kept, or for an offset
    // past the text.
    bool locate(size_t offset, size_t& line, size_t& column);
    // Whether locate() could answer now without the text.
    bool can_locate() const { return same_regular_file() || line_ends_.recorded(); }
    void close();
    int error() const { return error_; }

private:
    // Per platform: whether locate() may read the input again, and one
    // read of at most `n` bytes at byte `at` of the file (0 at its end).
    bool same_regular_file() const;
    bool read_at(uint64_t at, char* p, size_t n, size_t& got);

    intptr_t handle_ = -1;
    bool owned_ = true;
    int error_ = 0;
    const int* cancel_ = nullptr;
    bool cancelled_ = false;
    uint64_t read_size_ = 0;  // bytes read_all() read, before translation
    LineEnds line_ends_;      // of an input that cannot be read again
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

// The output side: a TextSink whose bytes go to an OutputTarget with LF
// turned into CR LF, a window of 1 MiB at a time.  The caller's cancel
// flag is read at each window drained.
class OutputFile {
public:
    explicit OutputFile(OutputTarget& target, const int* cancel = nullptr);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens the target (OutputTarget::open); false when it cannot be.
    bool open();
    // Where text is written; LF bytes in it reach the file as CR LF.
    TextSink& sink() { return sink_; }
    // For a converter that writes its line ends as CR LF itself: from now
    // on the sink's bytes reach the file unchanged.
    void take_crlf_text() { translate_ = false; }
    // Writes what is left and has the target put it in place
    // (OutputTarget::finish); Failed on any write, flush or close error
    // (a full disk included).
    OutputStep finish(InputFile& input);
    int error() const { return target_.error(); }

private:
    bool attach_window();
    void release_window();
    static void drain(TextSink& sink, size_t needed);
    bool write_translated(const char* p, size_t n);
    bool flush_window();

    OutputTarget& target_;
    const int* cancel_;
    bool opened_ = false;
    bool failed_ = false;
    bool translate_ = true;
    TextSink sink_;
    char* window_ = nullptr;   // text as converters write it
    char* encoded_ = nullptr;  // the same after LF -> CR LF
};

// Thrown by an OutputFile's sink when the file cannot be written.
struct OutputWriteError {};

}  // namespace velmora
