// The encoding an XML text declares, and the 8-bit encodings the reader
// can be asked to read: ISO-8859-1, US-ASCII and windows-1252, each byte
// one character, transcoded to UTF-8 by a table.  Works on buffers only.
#pragma once

#include <cstddef>

namespace velmora {

// The encodings a declaration can name, as far as the reader tells them
// apart.
enum class DeclaredEncoding : unsigned char { None, Utf8, Utf16, Latin1, Ascii, Windows1252, Other };

struct EncodingDeclaration {
    DeclaredEncoding encoding = DeclaredEncoding::None;
    size_t name_offset = 0;  // the name's first byte in the text
    size_t name_size = 0;
};

// The encoding named by the XML declaration that opens `text` ("<?xml"
// then a blank at its first byte, "xml" in any case as the reader takes
// it): None when there is none or it names no encoding.  The declaration
// is read as far as its encoding, without a judgement on the rest.
EncodingDeclaration read_encoding_declaration(const char* text, size_t size);

// The encoding of an IANA name or alias, compared without regard to case
// (ISO-8859-1, latin1, l1, IBM819, US-ASCII, ascii, windows-1252, cp1252,
// ...); Other for a name outside the five known.
DeclaredEncoding encoding_named(const char* name, size_t size);

// Of the 8-bit encodings (Latin1, Ascii, Windows1252) only:
//
// The UTF-8 size of the `size` bytes at `text`; false, with `bad` the
// offset of the first byte the encoding assigns no character (US-ASCII:
// 0x80 and up; windows-1252: 0x81, 0x8D, 0x8F, 0x90, 0x9D), when there is
// one.
bool measure_in_utf8(DeclaredEncoding encoding, const char* text, size_t size, size_t& utf8_size, size_t& bad);
// Writes the UTF-8 of a text measure_in_utf8 accepted at `out`, which has
// room for the size it measured; returns the end.
char* transcode_to_utf8(DeclaredEncoding encoding, const char* text, size_t size, char* out);
// The offset in `text` of the byte whose UTF-8 holds byte `target` of the
// transcoded text; `size` for a target at or past its end.
size_t byte_of_output(DeclaredEncoding encoding, const char* text, size_t size, size_t target);

// How many of the `size` bytes at `text` are 0x80 or more, and in `first`
// the offset of the first of them.
size_t count_high_bytes(const char* text, size_t size, size_t& first);

}  // namespace velmora
