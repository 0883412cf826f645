// A text held whole in memory, and the classic text-mode translations
// between such a text and the bytes of a file: reading turns each CR LF
// into LF, passes a lone CR unchanged and ends the text at the first 0x1A
// byte; writing turns every LF into CR LF.  Nothing here touches the
// system: the files of system/file_io.h read into these buffers and write
// through these translations.
#pragma once

#include <cstddef>

namespace velmora {

// Zero bytes behind every text's terminator.  The sixteen-byte loads of the
// readers and writers (xmlreader/byte_scan.h, xmlwriter/jsonx_lines.h,
// xmlmapper/sink_writer.h) may take in up to fifteen bytes past the end of
// a text, a name or a string decoded in place: with these they stay inside
// the allocation and read written bytes, wherever the text ends.
constexpr size_t kTextPadding = 16;

// The piece TextBuffer::assign_to_nul searches, then copies, at a time.
constexpr size_t kNulSearchPiece = size_t{1} << 20;

// A heap buffer of `size` bytes, always followed by one NUL byte and
// kTextPadding zero bytes.
class TextBuffer {
public:
    TextBuffer() = default;
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;
    TextBuffer(TextBuffer&& other) noexcept;
    TextBuffer& operator=(TextBuffer&& other) noexcept;
    ~TextBuffer();

    // Allocates size + 1 + kTextPadding bytes; false when memory is short.
    bool allocate(size_t size);
    // Copies n bytes and adds the NUL; false when memory is short.
    bool assign(const char* p, size_t n);
    // Copies the text at p up to its first NUL byte, or n bytes where it
    // holds none, and adds the NUL; nothing after that NUL is read.  Each
    // piece of kNulSearchPiece bytes is searched and then copied while it
    // is still in the cache, so the text is passed once, not twice.
    bool assign_to_nul(const char* p, size_t n);
    void shrink(size_t size);  // keeps the first `size` bytes, then NUL
    // Takes over `data` (from new_read_buffer or grow_read_buffer, `size`
    // bytes of it read from a file) after the read translation.
    void adopt_read_text(char* data, size_t size);
    // Takes over `data` (from new_read_buffer or grow_read_buffer, with
    // room for `size` bytes) as it is.
    void adopt(char* data, size_t size);
    // Whether the bytes the text was made from went on behind the byte
    // that ended it: the NUL assign_to_nul stopped at, or the 0x1A the
    // read translation stopped at, with at least one byte after it.
    bool followed() const { return followed_; }
    // For a text ended by such a byte elsewhere (InputFile::translate).
    void mark_followed(bool followed) { followed_ = followed; }

    char* data() { return data_; }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    bool followed_ = false;
};

// A buffer to read up to `capacity` bytes into, with room behind them for
// the terminator and the padding; null when memory is short.
char* new_read_buffer(size_t capacity);

// Doubles a buffer being read into (`capacity` bytes, with the same room
// behind them); on failure frees it and returns false.
bool grow_read_buffer(char*& data, size_t& capacity);

// Applies the read translation in place; returns the new length.  When
// `followed` is given, it tells whether bytes came after the 0x1A that
// ended the text.
size_t translate_input(char* text, size_t size, bool* followed = nullptr);

// Writes `size` bytes of `text` to `out` with every LF turned into CR LF;
// `out` must hold 2 * size bytes.  Returns the bytes written.
size_t translate_output(const char* text, size_t size, char* out);

}  // namespace velmora
