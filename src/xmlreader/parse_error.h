// The exception the XML parser raises for malformed input: one of a fixed
// set of messages and the byte of the buffer where the fault was found.
// Decoding writes behind the read position, so a fault found at the write
// position also names the byte read there (origin), for line and column.
#pragma once

#include <stdexcept>

namespace velmora {

class parse_error : public std::runtime_error {
public:
    parse_error(const char* message, char* position)
        : std::runtime_error(message), position_(position), origin_(position) {}
    parse_error(const char* message, char* position, char* origin)
        : std::runtime_error(message), position_(position), origin_(origin) {}

    char* position() const { return position_; }
    // Where the faulty construct starts in the text as read: position()
    // itself for every fault but a reference's decoded value.
    char* origin() const { return origin_; }

private:
    char* position_;
    char* origin_;
};

}  // namespace velmora
