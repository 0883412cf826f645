// Files as the two conversions see them: read whole, written once, with the
// classic text-mode translations done here on every platform, over binary
// I/O, so that the bytes on disk are the same everywhere.
//
//  - Reading turns each CR LF into LF, passes a lone CR unchanged and ends
//    the text at the first 0x1A byte.
//  - Writing turns every LF into CR LF.
//
// Both files are opened so that other openers may read and write them.
#pragma once

#include <cstddef>
#include <cstdint>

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
    void close();

private:
    intptr_t handle_ = -1;
    bool owned_ = true;
};

// The output side: a TextSink whose bytes go to the file with LF turned
// into CR LF.  Nothing is created before open().
class OutputFile {
public:
    OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool open(const char* path, bool dash_is_stdout);
    // Where text is written; LF bytes in it reach the file as CR LF.
    TextSink& sink() { return sink_; }
    // For a converter that writes its line ends as CR LF itself: from now
    // on the sink's bytes reach the file unchanged.
    void take_crlf_text() { translate_ = false; }
    // Writes what is left, flushes and closes; false on any write, flush
    // or close error (a full disk included).
    bool finish();
    bool failed() const { return failed_; }

private:
    // Shared by every platform: the window, its translation and draining.
    bool attach_window();
    void release_window();
    static void drain(TextSink& sink, size_t needed);
    bool write_translated(const char* p, size_t n);
    bool flush_window();
    // Per platform: the bytes as they are, to the open handle.
    bool write_raw(const char* p, size_t n);

    intptr_t handle_ = -1;
    bool owned_ = true;
    bool failed_ = false;
    bool translate_ = true;
    TextSink sink_;
    char* window_ = nullptr;   // text as converters write it
    char* encoded_ = nullptr;  // the same after LF -> CR LF
};

// Thrown by an OutputFile's sink when the file cannot be written.
struct OutputWriteError {};

}  // namespace velmora
