// JSONx, or one of its sister dialects, read back into the JSON it stands
// for: compact JSON without a line end (or indented as
// ConversionSettings::indent asks), members in document order.
#pragma once

#include <cstddef>

#include "convert/conversion_settings.h"
#include "text/text_sink.h"

namespace velmora {

// Reads `text` (zero-terminated and padded as a TextBuffer's text is,
// `size` bytes before its terminator) in the dialect settings give or
// show, and appends its JSON to `sink`.  A refusal is found only where it
// stands, after part of the JSON may have been written, so the caller
// holds the JSON until the call returns and opens its output only then.
//
// Refusals raise parse_error (xmlreader/parse_error.h) with one of a fixed
// set of messages and the offending byte; a text too large for JSON
// raises std::length_error, memory std::bad_alloc.  What the JSON cannot
// carry faithfully goes to settings.findings; settings.strict refuses
// what is not well-formed XML or leaves a member unnamed (the caller
// refuses the findings).  `cancel`: the caller's flag, read at least once
// per MiB.  `followed`: the caller's bytes went on behind the NUL or 0x1A
// that ended `text`, which the findings then tell.
void jsonx_to_json(char* text, size_t size, const ConversionSettings& settings, TextSink& sink,
                   const int* cancel = nullptr, bool followed = false);

}  // namespace velmora
