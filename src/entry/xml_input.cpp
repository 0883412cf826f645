#include "entry/xml_input.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "entry/conversion_steps.h"
#include "entry/conversions.h"
#include "system/file_io.h"
#include "xmlreader/parse_error.h"

namespace velmora {

namespace {

void set_message(velmora_xml_error& error, const char* message) {
    std::strncpy(error.message, message, sizeof error.message - 1);
    error.message[sizeof error.message - 1] = '\0';
}

void set_position(velmora_xml_error& error, const SourcePosition& at) {
    error.offset = at.offset;
    error.line = at.line;
    error.column = at.column;
}

// Text a host decoded itself and handed over as UTF-8: neither its first
// bytes nor its declaration say otherwise.
bool read_as_utf8(const ConversionSettings& settings) { return settings.encoding == EncodingMode::Utf8; }

bool opens_with_utf8_mark(const char* t, size_t n) {
    return n >= 3 && static_cast<unsigned char>(t[0]) == 0xEF && static_cast<unsigned char>(t[1]) == 0xBB &&
           static_cast<unsigned char>(t[2]) == 0xBF;
}

}  // namespace

velmora_status XmlInput::from_memory(const char* input, size_t size, const ConversionSettings& settings,
                                     velmora_xml_error* error) {
    caller_ = input;
    caller_size_ = size;
    size_t skip = 0;
    const TextForm form = read_as_utf8(settings) ? TextForm::Bytes : sniff_text_form(input, size, skip);
    if (form == TextForm::Utf32) return refuse("unsupported encoding", 0, error);
    if (form != TextForm::Bytes) return decode_utf16(input, size, form, skip, false, error);
    // The text ends at its first NUL: nothing after it is read, let alone
    // copied.
    if (!text_.assign_to_nul(input, size)) return VELMORA_ERROR_MEMORY;
    followed_ = text_.followed();
    origin_ = Origin::Memory;
    return apply_declaration(settings, error);
}

velmora_status XmlInput::from_file(TextBuffer& bytes, InputFile& file, const ConversionSettings& settings,
                                   velmora_xml_error* error) {
    file_ = &file;
    size_t skip = 0;
    const TextForm form = read_as_utf8(settings) ? TextForm::Bytes : sniff_text_form(bytes.data(), bytes.size(), skip);
    if (form == TextForm::Utf32) {
        origin_ = Origin::File;
        return refuse("unsupported encoding", 0, error);
    }
    if (form != TextForm::Bytes) {
        kept_ = std::move(bytes);
        return decode_utf16(kept_.data(), kept_.size(), form, skip, true, error);
    }
    file.translate(bytes);
    followed_ = bytes.followed();
    text_ = std::move(bytes);
    origin_ = Origin::File;
    return apply_declaration(settings, error);
}

velmora_status XmlInput::decode_utf16(const char* bytes, size_t size, TextForm form, size_t skip, bool file,
                                      velmora_xml_error* error) {
    origin_ = Origin::Utf16;
    source_ = bytes;
    source_size_ = size;
    skip_ = skip;
    rules_.big_endian = form == TextForm::Utf16Be;
    rules_.file = file;
    const size_t bound = utf16_output_bound(size - skip);
    if (bound > SIZE_MAX / 2) return VELMORA_ERROR_MEMORY;
    const size_t room = bound + kUtf16PieceSlack;
    char* out = new_read_buffer(room);
    if (!out) return VELMORA_ERROR_MEMORY;
    Utf16Decoder decoder(rules_, skip);
    size_t written = decoder.feed(reinterpret_cast<const unsigned char*>(bytes) + skip, size - skip, out);
    written += decoder.finish(out + written);
    if (decoder.error()) {
        std::free(out);
        if (error) {
            set_message(*error, decoder.error());
            set_position(*error, decoder.error_position());
        }
        return VELMORA_ERROR_SYNTAX;
    }
    // Something after the U+0000 (or a file's U+001A) that ended it.
    followed_ = decoder.ended() && decoder.end_position().offset + 2 < size;
    // Room for a text of mostly three-byte characters; most are shorter,
    // and the rest goes back.
    if (written < room / 2) {
        if (char* shrunk = static_cast<char*>(std::realloc(out, written + 1 + kTextPadding))) out = shrunk;
    }
    text_.adopt(out, written);
    return VELMORA_OK;
}

velmora_status XmlInput::apply_declaration(const ConversionSettings& settings, velmora_xml_error* error) {
    const char* t = text_.data();
    const size_t n = text_.size();
    if (read_as_utf8(settings) || opens_with_utf8_mark(t, n)) return VELMORA_OK;
    const EncodingDeclaration declared = read_encoding_declaration(t, n);
    switch (declared.encoding) {
        case DeclaredEncoding::None:
        case DeclaredEncoding::Utf8:
        // A text declared UTF-16 that does not open as UTF-16 does is
        // read as bytes, as without the declaration.
        case DeclaredEncoding::Utf16: return VELMORA_OK;
        default: break;
    }
    // The reader stops at the first NUL, a file's text too.
    const void* nul = std::memchr(t, 0, n);
    const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - t) : n;
    if (settings.encoding == EncodingMode::AsIs) {
        size_t first = 0;
        const size_t count = count_high_bytes(t, length, first);
        if (count && settings.findings) settings.findings->note(Finding::Encoding, first, count);
        return VELMORA_OK;
    }
    if (declared.encoding == DeclaredEncoding::Other) return refuse("unsupported encoding", declared.name_offset, error);
    size_t utf8_size = 0;
    size_t bad = 0;
    if (!measure_in_utf8(declared.encoding, t, length, utf8_size, bad)) {
        if (bad == length) return VELMORA_ERROR_MEMORY;  // more UTF-8 than a size_t counts
        return refuse(declared.encoding == DeclaredEncoding::Ascii ? "byte outside US-ASCII"
                                                                   : "byte unassigned in windows-1252",
                      bad, error);
    }
    // Nothing from 0x80 up: the text is its own UTF-8.
    if (utf8_size == length) return VELMORA_OK;
    TextBuffer utf8;
    if (!utf8.allocate(utf8_size)) return VELMORA_ERROR_MEMORY;
    transcode_to_utf8(declared.encoding, t, length, utf8.data());
    // The caller's bytes are the copy's, up to its NUL; a file's
    // translated text is kept.
    if (origin_ == Origin::Memory) {
        source_ = caller_;
    } else {
        kept_ = std::move(text_);
        source_ = kept_.data();
    }
    source_size_ = length;
    // The copy ends at the NUL: whether anything came after it is told
    // here instead.
    if (length + 1 < n) followed_ = true;
    text_ = std::move(utf8);
    transcoded_from_ = declared.encoding;
    origin_ = Origin::Transcoded;
    return VELMORA_OK;
}

velmora_status XmlInput::refuse(const char* message, size_t offset, velmora_xml_error* error) {
    if (error) {
        set_message(*error, message);
        set_position(*error, locate_as_given(offset));
    }
    return VELMORA_ERROR_SYNTAX;
}

// A text as given: offsets are the caller's.  The caller's memory is
// unchanged; a file is read again, or placed by the line ends its read
// kept, and only where neither can be had is the count made on the text
// as the reader rewrote it.
SourcePosition XmlInput::locate_as_given(size_t offset) {
    SourcePosition at;
    at.offset = offset;
    if (origin_ == Origin::Memory) {
        if (caller_) locate_offset(caller_, offset < caller_size_ ? offset : caller_size_, at.line, at.column);
        return at;
    }
    if (file_ && file_->locate(offset, at.line, at.column)) return at;
    locate_offset(text_.data(), offset < text_.size() ? offset : text_.size(), at.line, at.column);
    return at;
}

SourcePosition XmlInput::locate(size_t offset) {
    switch (origin_) {
        case Origin::Memory:
        case Origin::File: return locate_as_given(offset);
        case Origin::Utf16: {
            // Decoded again, only counting, up to that byte.
            Utf16Decoder decoder(rules_, skip_);
            decoder.watch(offset);
            decoder.feed(reinterpret_cast<const unsigned char*>(source_) + skip_, source_size_ - skip_, nullptr);
            decoder.finish(nullptr);
            return decoder.found();
        }
        case Origin::Transcoded: break;
    }
    SourcePosition at;
    at.offset = byte_of_output(transcoded_from_, source_, source_size_, offset);
    locate_offset(source_, at.offset, at.line, at.column);
    return at;
}

void XmlInput::place_error(const parse_error& e, velmora_xml_error* error) {
    if (!error) return;
    const size_t origin = fill_error(e, text_.data(), error);
    const size_t position = error->offset;
    const SourcePosition at = locate(origin);
    error->line = at.line;
    error->column = at.column;
    error->offset = position == origin ? at.offset : locate(position).offset;
}

void XmlInput::place_findings(const Findings& findings, velmora_report& report) {
    fill_warnings(findings, report, [&](size_t offset) { return locate(offset); });
}

}  // namespace velmora
