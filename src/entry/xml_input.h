// What the XML reader is given, and the way back from its offsets to the
// caller's bytes.
//
//  - A text that opens with a UTF-16 byte-order mark (either order), or
//    with "<" written in two bytes, is decoded to UTF-8 before anything
//    else, the frame's rules applied to its characters
//    (text/utf16_decoder.h).  Its declaration is not looked at.  A text
//    that opens with UTF-32's little-endian mark is refused.
//  - Any other text gets the frame's byte rules.  A UTF-8 byte-order mark
//    wins over a declaration.  Else, a declaration naming an encoding
//    other than UTF-8 or UTF-16: by default the bytes are read as they are
//    and those from 0x80 up are noted (Finding::Encoding); with
//    EncodingMode::Declared ISO-8859-1, US-ASCII and windows-1252 are
//    transcoded to UTF-8 and any other encoding is refused.
//  - With EncodingMode::Utf8 (text a host already decoded) the text is
//    UTF-8 whatever its first bytes or its declaration say.
//  - Every other text reaches the reader byte for byte: a file's bytes as
//    read, the caller's memory copied once, as without this stage.
//
// For a decoded or transcoded text the reader's offsets lie in a text the
// caller never saw; errors and findings are placed back in the caller's
// bytes: offsets there (a file's bytes as they are for UTF-16; after the
// read translation for an 8-bit text, as for UTF-8), lines counted on the
// caller's characters, columns in the caller's bytes.
#pragma once

#include <cstddef>

#include "convert/conversion_settings.h"
#include "text/declared_encoding.h"
#include "text/source_position.h"
#include "text/text_buffer.h"
#include "text/utf16_decoder.h"
#include "velmora.h"

namespace velmora {

class InputFile;
class parse_error;

class XmlInput {
public:
    // The caller's `size` bytes in memory, which must outlive this object:
    // they are what positions are counted on.  VELMORA_OK,
    // VELMORA_ERROR_MEMORY, or VELMORA_ERROR_SYNTAX with `error` (when not
    // null) filled.
    velmora_status from_memory(const char* input, size_t size, const ConversionSettings& settings,
                               velmora_xml_error* error);
    // A file's bytes as InputFile::read_untranslated gave them, taken
    // over; `file`'s read translation is applied here to a text that is
    // not UTF-16, and `file` places the positions of such a text.  It must
    // outlive the last locate().  Results as for from_memory.
    velmora_status from_file(TextBuffer& bytes, InputFile& file, const ConversionSettings& settings,
                             velmora_xml_error* error);

    // What the reader parses: writable, terminated and padded.
    TextBuffer& text() { return text_; }
    // Whether the caller's bytes went on behind the NUL or 0x1A (U+0000
    // or U+001A) that ended the text, where the reader's text does not
    // show it (TextBuffer::followed).
    bool followed() const { return followed_; }
    // Whether the reader's offsets are not the caller's.
    bool decoded() const { return origin_ == Origin::Utf16 || origin_ == Origin::Transcoded; }

    // Where byte `offset` of text() (as it was made, before the reader
    // rewrote it) came from in the caller's bytes.
    SourcePosition locate(size_t offset);
    // The parser's fault, placed: message, offset of its position, line
    // and column of its origin.
    void place_error(const parse_error& e, velmora_xml_error* error);
    // The first case of each finding, placed: report.warnings.
    void place_findings(const Findings& findings, velmora_report& report);

private:
    enum class Origin : unsigned char { Memory, File, Utf16, Transcoded };

    velmora_status decode_utf16(const char* bytes, size_t size, TextForm form, size_t skip, bool file,
                                velmora_xml_error* error);
    velmora_status apply_declaration(const ConversionSettings& settings, velmora_xml_error* error);
    velmora_status refuse(const char* message, size_t offset, velmora_xml_error* error);
    SourcePosition locate_as_given(size_t offset);

    Origin origin_ = Origin::Memory;
    TextBuffer text_;
    // A file's bytes, or its translated text, kept where text_ was made
    // from them: positions are counted on them.
    TextBuffer kept_;
    InputFile* file_ = nullptr;
    const char* caller_ = nullptr;  // the caller's bytes in memory
    size_t caller_size_ = 0;
    // What text_ was decoded or transcoded from (caller_ or kept_).
    const char* source_ = nullptr;
    size_t source_size_ = 0;
    Utf16Rules rules_;
    size_t skip_ = 0;  // the byte-order mark's bytes
    DeclaredEncoding transcoded_from_ = DeclaredEncoding::None;
    bool followed_ = false;
};

}  // namespace velmora
