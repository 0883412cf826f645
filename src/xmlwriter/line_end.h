// How lines end in the written text.
#pragma once

#include <string_view>

#include "text/text_sink.h"

namespace velmora {

// CrLf writes every line feed, those inside strings and the header
// included, as CR LF: the bytes a text-mode file gets, without a second
// pass over them.
enum class LineEnd { Lf, CrLf };

// Appends a text of the writer's own (a header, say) with its line feeds
// written as `line_end` asks.  (In render_document.cpp.)
void write_text(TextSink& sink, std::string_view text, LineEnd line_end);

}  // namespace velmora
