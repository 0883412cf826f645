// The temporary name a file converted onto itself is written under, the
// same on every platform.
#include <cstring>

#include "system/file_io.h"

namespace velmora {

std::string replacement_path(const char* path, size_t name_start, unsigned long process, uint64_t salt,
                             size_t name_limit) {
    static const char kDigits[] = "0123456789abcdef";
    char hex[17];
    for (int i = 15; i >= 0; --i, salt >>= 4) hex[i] = kDigits[salt & 15];
    hex[16] = '\0';
    const std::string suffix = ".velmora-" + std::to_string(process) + "-" + hex + ".tmp";
    const std::string folder(path, name_start);
    const char* name = path + name_start;
    // Hidden beside the file it replaces, and named after it where the
    // file system takes so long a name.
    if (1 + std::strlen(name) + suffix.size() <= name_limit) return folder + "." + name + suffix;
    return folder + suffix;
}

}  // namespace velmora
