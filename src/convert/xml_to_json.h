// XML text in, one line of compact JSON out (without a line end), or with
// ConversionSettings::indent one member or element per line (LF between
// lines, none after the last).
//
// Each top-level node becomes a member of the root object; an element maps
// to null, a string or an object of "@"-attributes, "#text" members and
// child members, children that share a name gathered into an array.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "convert/conversion_settings.h"
#include "text/text_sink.h"

namespace velmora {

// An XML text read into its JSON form, ready to be written.  Reading and
// writing are apart so that a caller can open its output only once the
// text is known to be well-formed.
class JsonFromXml {
public:
    JsonFromXml();
    // What the caller asked; findings go to settings.findings when given.
    explicit JsonFromXml(const ConversionSettings& settings);
    ~JsonFromXml();
    JsonFromXml(const JsonFromXml&) = delete;
    JsonFromXml& operator=(const JsonFromXml&) = delete;

    // Parses `text` in place (writable, zero-terminated and padded as a
    // TextBuffer's text is; left rewritten; `size` bytes or fewer before
    // its terminator).  The tree refers into
    // `text`, which must outlive this object.  Malformed XML raises
    // parse_error; a text, name or count too large for JSON raises
    // std::length_error, here rather than in write().  `cancel`: the
    // caller's flag, read as the parse and then write() go
    // (XmlDocument::parse, write_json).  `followed`: the caller's bytes
    // went on behind the NUL or 0x1A that ended `text`, which the
    // findings then tell when the text was read to its end.
    //
    // What the JSON cannot carry faithfully goes to settings.findings:
    // bytes that are not UTF-8 in what reaches the JSON (not for a text
    // whose declaration names an 8-bit encoding, told once as such by the
    // caller), references to surrogates and to U+0000, repeated attribute
    // names, entity references left as written, text cut off behind the
    // NUL or 0x1A.  With settings.strict, a text that is not well-formed
    // XML 1.0 raises parse_error first (xmlreader/well_formed.h): so every
    // finding that is also ill-formed (all but the text cut off) comes as
    // that syntax error, and a text read at all has at most the cut-off
    // text to tell, which the caller refuses as unfaithful.
    void read(char* text, size_t size, const int* cancel = nullptr, bool followed = false);
    // Compact, or indented as settings.indent asks.
    void write(TextSink& sink) const;

private:
    struct Json;
    ConversionSettings settings_;
    std::unique_ptr<Json> json_;
};

// Parses `text` (as JsonFromXml::read takes it) and writes into `sink`;
// nothing is written on parse_error.  A text, name or count too large for
// JSON raises std::length_error, maybe after part of the JSON was
// written.  `size`, the text's length where known, sizes the tree's
// memory (NodePool::expect_text).
void xml_to_json(char* text, TextSink& sink, size_t size = 0);

}  // namespace velmora
