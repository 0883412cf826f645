// A bound on the size of a rendered document, found without rendering it.
#pragma once

#include <cstdint>

#include "json/json_value.h"

namespace velmora {

// A lower bound of the size render_document would write, found without
// formatting anything: lets a caller refuse a document whose indentation
// alone could never fit in memory before writing a byte of it.
uint64_t rendered_size_lower_bound(const JsonValue& root);

}  // namespace velmora
