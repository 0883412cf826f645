// Texts as the library's own buffers hold them: a copy followed by the
// terminator and the zero padding (text/text_buffer.h) that the parsers'
// and writers' sixteen-byte loads may read into.  Every text a test hands
// to a parser or writer directly comes from here.
#pragma once

#include <new>
#include <string>

#include "text/text_buffer.h"

namespace velmora_test {

inline velmora::TextBuffer padded_text(const std::string& text) {
    velmora::TextBuffer buffer;
    if (!buffer.assign(text.data(), text.size())) throw std::bad_alloc();
    return buffer;
}

}  // namespace velmora_test
