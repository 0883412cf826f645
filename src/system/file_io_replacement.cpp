// The temporary names of the output files, and the tags a caller may put
// in them, the same on every platform.
#include <cstring>

#include "system/output_target.h"

namespace velmora {

namespace {

constexpr size_t kLongestTag = 64;

bool tag_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

}  // namespace

std::string replacement_path(const std::string& folder, const char* name, const std::string& tag, uint64_t salt,
                             size_t name_limit) {
    static const char kDigits[] = "0123456789abcdef";
    char hex[17];
    for (int i = 15; i >= 0; --i, salt >>= 4) hex[i] = kDigits[salt & 15];
    hex[16] = '\0';
    const std::string suffix = ".velmora-" + tag + "-" + hex + ".tmp";
    // Hidden beside the file it replaces, and named after it where the
    // file system takes so long a name.
    if (1 + std::strlen(name) + suffix.size() <= name_limit) return folder + "." + name + suffix;
    return folder + suffix;
}

bool valid_temporary_tag(const char* tag) {
    size_t n = 0;
    for (; tag[n]; ++n)
        if (n == kLongestTag || !tag_byte(tag[n])) return false;
    return n > 0;
}

}  // namespace velmora
