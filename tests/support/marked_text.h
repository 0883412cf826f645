// A test text with '@' at the byte a position is expected for.
#pragma once

#include <string>

namespace velmora_test {

struct Marked {
    std::string text;  // without the '@'
    size_t at;         // where it stood
};

inline Marked unmark(const std::string& marked) {
    const size_t at = marked.find('@');
    return {marked.substr(0, at) + marked.substr(at + 1), at};
}

}  // namespace velmora_test
