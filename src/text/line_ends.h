// The places of a text's line feeds, kept for an input that cannot be read
// again (standard input, a pipe): the parse rewrites the text in place, so
// after it only these tell an offset's line and column in the text as
// read.  About one byte per line: each line's length, in seven-bit groups.
#pragma once

#include <cstddef>
#include <vector>

namespace velmora {

class LineEnds {
public:
    // Notes the line feeds of the `size` bytes at `text`, replacing what
    // was kept; false, with nothing kept, when memory is short.
    bool record(const char* text, size_t size);
    bool recorded() const { return recorded_; }
    // Line and column (1-based, column in bytes) of `offset`, at most the
    // text's size; false when nothing was recorded or the offset is past
    // the end.
    bool locate(size_t offset, size_t& line, size_t& column) const;

private:
    std::vector<unsigned char> lengths_;
    size_t size_ = 0;
    bool recorded_ = false;
};

}  // namespace velmora
