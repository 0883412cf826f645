// Where the punctuation of the JSON goes: compact, or one member or
// element per line as the indenting writer of the XML-to-JSON output lays
// it out ("k": v, a level's indentation per depth, {} and [] when empty,
// no line end after the root).
#pragma once

#include <cstddef>

#include "text/text_sink.h"
#include "xmlwriter/markup_out.h"

namespace velmora::jsonx_out {

struct JsonLayout {
    TextSink& sink;
    int indent;  // 0 compact, 1 to 8 spaces, kIndentTab (negative) a tab

    // Before a value inside a container, `depth` containers deep (1 in
    // the root's); `first` when it is the container's first.
    void before_item(bool first, size_t depth) {
        if (!first) sink.put(',');
        if (indent) new_line(depth);
    }
    // Between a key and its value.
    void after_key() {
        if (indent) {
            sink.reserve(2);
            sink.cursor[0] = ':';
            sink.cursor[1] = ' ';
            sink.cursor += 2;
        } else {
            sink.put(':');
        }
    }
    // The closing bracket of a container whose items sat `depth` deep.
    void close(char bracket, bool empty, size_t depth) {
        if (indent && !empty) new_line(depth - 1);
        sink.put(bracket);
    }

    void new_line(size_t depth) {
        sink.put('\n');
        xmlwriter_detail::SinkOut out{sink};
        out.fill(indent < 0 ? '\t' : ' ', indent < 0 ? depth : depth * static_cast<size_t>(indent));
    }
};

}  // namespace velmora::jsonx_out
