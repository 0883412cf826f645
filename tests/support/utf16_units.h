// UTF-16 code units written one by one, in either byte order: for texts
// no codec writes (lone surrogates, half a unit), and ASCII.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace velmora_test {

inline std::string units(std::initializer_list<uint32_t> list, bool big_endian) {
    std::string out;
    for (uint32_t u : list) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += big_endian ? hi : lo;
        out += big_endian ? lo : hi;
    }
    return out;
}

inline std::string ascii_units(const std::string& ascii, bool big_endian) {
    std::string out;
    for (char c : ascii) out += units({static_cast<unsigned char>(c)}, big_endian);
    return out;
}

}  // namespace velmora_test
