// JSON text to JSONx text: picks the root, parses, renders.  Never refuses
// a text: one it cannot use gives the bare XML header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/conversion_settings.h"
#include "json/json_parser.h"
#include "json/json_value.h"
#include "text/text_sink.h"
#include "xmlwriter/line_end.h"
#include "xmlwriter/xml_format.h"

namespace velmora {

// The room a JSON text of `text_size` bytes asks its tree's arena for at
// first (JsonArena::expect): a quarter of the text, at most
// kLargestBlockHint.
constexpr size_t kLargestBlockHint = size_t{1} << 20;
size_t first_block_hint(size_t text_size);

// A JSON text read and ready to be written as JSONx.  Reading and writing
// are separate so that a caller can look at the size before it opens
// anything to write to.
class JsonxDocument {
public:
    // The exports write JSONx; the format-taking exports pick a sister
    // dialect here.
    explicit JsonxDocument(XmlFormat format = XmlFormat::Jsonx) : format_(format) { settings_.format = format; }
    // What the caller asked; findings go to settings.findings when given.
    explicit JsonxDocument(const ConversionSettings& settings) : format_(settings.format), settings_(settings) {}
    // `text` is writable, holds no NUL before text[size] and a NUL there,
    // padded behind it as a TextBuffer's text is (the writer reads strings
    // up to fifteen bytes past their end); strings are decoded in place,
    // so it must outlive the document.
    // `release`, when given, is handed stretches of the text the tree
    // holds nothing of, as they are passed (TextRelease); a caller that
    // gives one reads nothing of the text afterwards.  `cancel`: the
    // caller's flag, read as the reader goes (parse_object).
    // With settings.findings given, what the XML cannot carry faithfully
    // is noted there (ReadReport), at offsets in `text`.
    void read(char* text, size_t size, const TextRelease* release = nullptr, const int* cancel = nullptr);
    // The text given to read() was cut at `end`, by a NUL or a 0x1A that
    // had more bytes after it: once a root was read, that is text after
    // it, noted as a finding.
    void note_cut_text(size_t end);
    // Whether write() could produce at most `limit` bytes: false only when
    // even a lower bound of its size is larger.
    bool may_fit(uint64_t limit) const;
    // About the size write() gives, a little above it for most documents:
    // room reserved for it at once spares a growing buffer its moves.
    uint64_t expected_size() const;
    // The heap reading took and still holds or held on the way: the tree's
    // blocks, used or not, and the reader's scratch stacks.
    size_t working_size() const { return arena_.reserved() + shape_.scratch_bytes; }
    void write(TextSink& sink, LineEnd line_end = LineEnd::Lf) const;
    // Whether a root was read; without one write() gives the bare header.
    bool has_root() const { return has_root_; }
    // Without a root: the offset of the furthest byte the reader looked at
    // (the text's size when it ran into the end).
    size_t examined() const { return examined_; }
    // Without a root: why, a fixed text (json/refusal_reasons.h); else null.
    const char* reason() const { return reason_; }
    // The parsed tree; a null value without a root.
    const JsonValue& root() const { return root_; }
    XmlFormat format() const { return format_; }

private:
    XmlFormat format_;
    ConversionSettings settings_;
    JsonArena arena_;
    JsonValue root_;
    JsonShape shape_;
    size_t text_size_ = 0;
    size_t examined_ = 0;
    const char* reason_ = nullptr;
    bool has_root_ = false;
};

}  // namespace velmora
