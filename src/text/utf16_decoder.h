// UTF-16 text to UTF-8, for the XML reader's front.  The rules the frames
// apply to the bytes of an 8-bit text apply here to characters: the text
// ends at the first U+0000 and, read from a file, also at the first
// U+001A, and a file's U+000D U+000A reads as one U+000A.  So a byte 0x1A
// or 0x00 inside a code unit (U+011A, U+0100) ends nothing, and 0D 0A
// bytes inside code units are no line end.
//
// The decoder is fed pieces of any size: a piece may end inside a code
// unit, a surrogate pair or a CR LF.  It keeps the caller's byte offset,
// line and line start of what it decodes, so that the same decoder, run
// again without output, tells where in the caller's bytes a byte of its
// output came from (watch()).
#pragma once

#include <cstddef>
#include <cstdint>

#include "text/source_position.h"

namespace velmora {

struct Utf16Rules {
    bool big_endian = false;
    bool file = false;  // U+001A ends the text too, and CR LF reads as LF
};

// The form an XML text's first bytes show: a byte-order mark of either
// order, or "<" written in two bytes, is UTF-16; anything else is read as
// bytes.  `skip` gets the length of the mark (0 without one).  UTF-32's
// little-endian mark (FF FE 00 00), which would otherwise read as UTF-16
// ended at once by U+0000, is told apart to be refused; its big-endian
// one opens with a NUL, which ends a text of bytes, and is not looked for.
enum class TextForm { Bytes, Utf16Le, Utf16Be, Utf32 };
TextForm sniff_text_form(const char* p, size_t size, size_t& skip);

// The most UTF-8 bytes `size` bytes of UTF-16 decode to (each code unit
// gives at most three); SIZE_MAX when that does not fit a size_t.
size_t utf16_output_bound(size_t size);

// What one piece may write beyond the bound of its own bytes: what the
// pieces before held back (a CR, a high surrogate, half a code unit).
constexpr size_t kUtf16PieceSlack = 8;

class Utf16Decoder {
public:
    // `start`: the offset, in the caller's bytes, of the first byte fed
    // (the byte after a byte-order mark).  Lines and columns count from
    // the caller's first byte, the mark included.
    Utf16Decoder(Utf16Rules rules, size_t start);

    // Decodes the next `n` bytes and writes their UTF-8 at `out`, which
    // has room for utf16_output_bound(n) + kUtf16PieceSlack bytes; returns the bytes
    // written.  With `out` null only counts.  Once the text has ended or
    // failed, the rest is not looked at.
    size_t feed(const unsigned char* p, size_t n, char* out);
    // After the last piece: writes a CR held back for a LF that did not
    // come (room for kUtf16PieceSlack bytes), and fails on half a code
    // unit or a high surrogate left over.
    size_t finish(char* out);

    // Whether an end character stopped the text before its end.
    bool ended() const { return ended_; }
    // The fixed message of the fault that stopped the decoding, or null:
    // "unpaired surrogate" (a low surrogate alone, or a high one not
    // followed by a low one), "incomplete UTF-16 character" (an odd last
    // byte).
    const char* error() const { return error_; }
    const SourcePosition& error_position() const { return error_at_; }
    // Where the decoded text stops in the caller's bytes: the end
    // character, the fault, or (after finish) the end of the input.
    SourcePosition end_position() const { return position(end_at_); }
    // The output bytes so far.
    uint64_t written() const { return written_; }

    // Asks, before the first piece, for the position of the character
    // whose UTF-8 holds output byte `target`; after finish(), found()
    // gives it, or the end position when the output is no longer.
    void watch(uint64_t target) {
        watching_ = true;
        target_ = target;
    }
    SourcePosition found() const { return found_ ? found_at_ : end_position(); }

private:
    bool unit(uint32_t u, size_t at, char*& w);
    bool character(uint32_t c, size_t at, size_t next, char*& w);
    void emit(uint32_t c, size_t at, size_t next, char*& w);
    bool fail(const char* message, size_t at);
    SourcePosition position(size_t at) const;
    bool stopped() const { return ended_ || error_; }

    Utf16Rules rules_;
    size_t at_;                   // caller's offset of the next byte fed
    bool half_ = false;           // a piece ended inside a code unit
    unsigned char half_byte_ = 0;
    bool high_ = false;           // a high surrogate waits for its low one
    uint32_t high_unit_ = 0;
    size_t high_at_ = 0;
    bool cr_ = false;             // a file's CR waits to see whether LF follows
    size_t cr_at_ = 0;
    bool ended_ = false;
    size_t end_at_ = 0;
    const char* error_ = nullptr;
    SourcePosition error_at_;
    uint64_t written_ = 0;
    size_t line_ = 1;
    size_t line_start_ = 0;
    bool watching_ = false;
    bool found_ = false;
    uint64_t target_ = 0;
    SourcePosition found_at_;
};

}  // namespace velmora
