// The XML dialects the writer produces: JSONx and its three sister
// dialects, numbered as the format-taking exports number them.
#pragma once

#include <cstdint>

namespace velmora {

enum class XmlFormat : int32_t {
    Jsonx = 1,
    JElement = 2,
    JElementWithValue = 3,
    NamedElement = 4,
};

}  // namespace velmora
