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

#include "text/text_sink.h"

namespace velmora {

// A heap buffer of `size` bytes, always followed by one NUL byte.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    TextBuffer(TextBuffer&& other) noexcept;
    TextBuffer& operator=(TextBuffer&& other) noexcept;
    ~TextBuffer();

    // Allocates size + 1 bytes; false when memory is short.
    bool allocate(size_t size);
    // Copies n bytes and adds the NUL; false when memory is short.
    bool assign(const char* p, size_t n);
    void shrink(size_t size);  // keeps the first `size` bytes, then NUL
    // Takes over `data` (malloc'ed, `capacity` + 1 bytes, `size` of them
    // read from a file) after the read translation.
    void adopt_read_text(char* data, size_t size, size_t capacity);

    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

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

// Doubles a buffer being read into (`capacity` bytes plus one spare for
// the NUL); on failure frees it and returns false.
bool grow_read_buffer(char*& data, size_t& capacity);

// Applies the read translation in place; returns the new length.
size_t translate_input(char* text, size_t size);

// Writes `size` bytes of `text` to `out` with every LF turned into CR LF;
// `out` must hold 2 * size bytes.  Returns the bytes written.
size_t translate_output(const char* text, size_t size, char* out);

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
