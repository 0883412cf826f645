#include <cstdint>
#include <limits>
#include <vector>

#include "xmlwriter/size_bound.h"

namespace velmora {

namespace {

// The shortest lines any dialect writes for an unnamed value, line feeds
// included; they are those of JElement, e.g. <j son="0" /> for a null and
// <j son="a"> with </j> for a container.  A name adds at least its own
// length in every dialect (escaping never shrinks it), a string at least
// its length, a number at least one digit, a boolean at least "true".
constexpr uint64_t kMinNullLine = 14;
constexpr uint64_t kMinStringLine = 16;
constexpr uint64_t kMinNumberLine = 17;
constexpr uint64_t kMinBooleanLine = 20;
constexpr uint64_t kMinContainerLines = 17;

struct Total {
    uint64_t value = 0;
    void add(uint64_t n) {
        value = n > std::numeric_limits<uint64_t>::max() - value
                    ? std::numeric_limits<uint64_t>::max()
                    : value + n;
    }
};

void add_value(Total& total, const JsonValue& v, uint64_t depth, uint64_t name_length) {
    total.add(name_length);
    switch (v.type()) {
        case JsonType::Number:
            total.add(depth);
            total.add(kMinNumberLine);
            break;
        case JsonType::String:
            total.add(depth);
            total.add(kMinStringLine);
            total.add(v.count());
            break;
        case JsonType::Boolean:
            total.add(depth);
            total.add(kMinBooleanLine);
            break;
        case JsonType::Array:
        case JsonType::Object:
            // Start and end tag lines, both indented.
            total.add(depth);
            total.add(depth);
            total.add(kMinContainerLines);
            break;
        default:
            total.add(depth);
            total.add(kMinNullLine);
            break;
    }
}

struct Frame {
    const JsonValue* container;
    size_t next;
};

}  // namespace

uint64_t rendered_size_lower_bound(const JsonValue& root) {
    Total total;
    add_value(total, root, 0, 0);
    if (!is_container(root)) return total.value;
    std::vector<Frame> stack;
    stack.push_back({&root, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const JsonValue& container = *top.container;
        if (top.next == container.count()) {
            stack.pop_back();
            continue;
        }
        const size_t i = top.next++;
        const uint64_t depth = stack.size();
        const JsonValue* child;
        uint64_t name_length = 0;
        if (container.type() == JsonType::Array) {
            child = &container.items[i];
        } else {
            child = &container.members[i].value;
            name_length = container.members[i].key_length;
        }
        add_value(total, *child, depth, name_length);
        if (is_container(*child)) stack.push_back({child, 0});
    }
    return total.value;
}

}  // namespace velmora
