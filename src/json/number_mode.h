// How accepted JSON numbers are written; the reader keeps what the mode
// needs (a number's text for Source).
#pragma once

namespace velmora {

enum class NumberMode : unsigned char {
    Fixed16,   // 16 significant digits
    Shortest,  // the shortest digits that read back as the same double
    Source     // the text as written when it is a JSON number, else Shortest
};

}  // namespace velmora
