// Tells, for each child of an element, whether an earlier sibling already
// used its key, which decides whether the child starts a member or joins
// an array.  Storage is reused from element to element, so the walk does
// no heap allocation per node once the buffers have grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "xmlreader/xml_node.h"

namespace velmora {

// The member name a child maps under: an element's local name, "#text" for
// text and CDATA.  Other kinds have none (`data` is null).
struct ChildKey {
    const char* data;
    size_t length;
};
ChildKey child_key(const XmlNode& child);

class RepeatedKeys {
public:
    // Appends one flag per child of `element` (1 when the key repeats an
    // earlier sibling's) and returns the index of the first.
    size_t push_children(const XmlNode& element);
    bool repeated(size_t index) const { return flags_[index] != 0; }
    // Drops the flags from `base` on, when that element's walk is done.
    void pop_to(size_t base) { flags_.resize(base); }

private:
    struct Slot {
        const char* key = nullptr;
        size_t length = 0;
        uint32_t generation = 0;  // a slot of an older generation is empty
    };

    void mark_by_scanning(const XmlNode& element, size_t base);
    void mark_by_hashing(const XmlNode& element, size_t base, size_t count);

    std::vector<uint8_t> flags_;
    std::vector<Slot> table_;
    uint32_t generation_ = 0;
};

}  // namespace velmora
