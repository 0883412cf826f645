// The temporary names of the output files, and the tags a caller may put
// in them, the same on every platform.
#include "system/output_target.h"

namespace velmora {

namespace {

constexpr size_t kLongestTag = 64;

bool tag_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
}

}  // namespace

PathString replacement_path(const PathString& folder, const PathChar* name, const std::string& tag, uint64_t salt,
                            size_t name_limit) {
    static const char kDigits[] = "0123456789abcdef";
    char hex[17];
    for (int i = 15; i >= 0; --i, salt >>= 4) hex[i] = kDigits[salt & 15];
    hex[16] = '\0';
    // ASCII only, so the same characters in either width.
    const std::string ascii = ".velmora-" + tag + "-" + hex + ".tmp";
    const PathString suffix(ascii.begin(), ascii.end());
    const PathString named(name);
    // Hidden beside the file it replaces, and named after it where the
    // file system takes so long a name.
    if (1 + named.size() + suffix.size() <= name_limit) return folder + PathChar('.') + named + suffix;
    return folder + suffix;
}

bool valid_temporary_tag(const char* tag) {
    size_t n = 0;
    for (; tag[n]; ++n)
        if (n == kLongestTag || !tag_byte(tag[n])) return false;
    return n > 0;
}

}  // namespace velmora
