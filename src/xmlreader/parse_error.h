// The exception the XML parser raises for malformed input: one of a fixed
// set of messages and the byte of the buffer where the fault was found.
#pragma once

#include <stdexcept>

namespace velmora {

class parse_error : public std::runtime_error {
public:
    parse_error(const char* message, char* position)
        : std::runtime_error(message), position_(position) {}

    char* position() const { return position_; }

private:
    char* position_;
};

}  // namespace velmora
