// A place in the caller's bytes: what errors and warnings report when the
// reader was given a text made from those bytes (decoded, or with its line
// ends translated) rather than the bytes themselves.
#pragma once

#include <cstddef>

namespace velmora {

struct SourcePosition {
    size_t offset = 0;  // bytes from the start of the caller's input
    size_t line = 1;    // 1-based; lines end with LF
    size_t column = 1;  // 1-based, in the caller's bytes
};

}  // namespace velmora
