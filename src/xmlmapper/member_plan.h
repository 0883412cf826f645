// The members of one element's JSON object, in their final order, worked
// out before any value is built.
//
// The order follows the incremental rules exactly: attribute members
// first, then one member per child key in order of first appearance; each
// time a key repeats, its member becomes an array and is removed and
// appended again, the object's last member filling its old place (a
// swap-remove).  Working this out on small records instead of on the JSON
// object lets the object be built once, at its final size, and lets a
// repeated key be found through a hash index instead of a scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/text_buffer.h"
#include "xmlreader/xml_node.h"

namespace velmora {

// Where a member's value (or one element of an array member) comes from.
// Values that need no walk of their own (a text, an attribute's value, an
// empty element's null) are resolved while the children are read in
// document order, so that writing them later, in member order, does not go
// back to scattered nodes.
struct PlanSource {
    const XmlNode* element;  // an element whose value needs its own walk; else
    const char* text;        // the string value, or null for a JSON null
    uint32_t length;
    uint32_t member;  // the member it belongs to, by PlanEntry::id
};

constexpr uint32_t kNoSource = UINT32_MAX;

struct PlanEntry {
    const char* name;
    size_t length;
    bool attribute_name;  // written as "@" followed by `name`
    bool is_array;
    // Once planned, the member's sources stand together, in document
    // order: sources[first, first + count).
    uint32_t first;
    uint32_t count;
    uint32_t id;  // the member's number in order of creation
    // For the index of a large element: the key's hash and its slot, so
    // that moving the member needs neither the key's bytes nor a probe.
    uint32_t hash;
    uint32_t slot;
};

// The key of text and CDATA children.  The writer reads names sixteen
// bytes at a time (sink_writer.h): those in the text are padded, and so
// are the keys the mapping makes itself.
inline constexpr char kTextKey[5 + kTextPadding] = "#text";

// The member name a child maps under: an element's local name, "#text" for
// text and CDATA.  Other kinds have none (`data` is null) and add nothing.
struct ChildKey {
    const char* data;
    size_t length;
};
ChildKey child_key(const XmlNode& child);

// A text or attribute value as the JSON string takes it: up to its first
// zero byte, since a text that decoded "&#0;" ends there.  Throws
// std::length_error beyond what a JSON string can hold.
uint32_t text_length(const XmlNode& node);
uint32_t text_length(const XmlAttribute& attribute);

class MemberPlanner {
public:
    // Appends the members of `element` (which has children to walk) to
    // `entries`, with their sources appended to `sources`.  Children of a
    // kind without a key add no member.
    void plan(const XmlNode& element, std::vector<PlanEntry>& entries, std::vector<PlanSource>& sources);

private:
    // Twelve bytes, so that the table of a large element stays in cache:
    // the key itself is read from the list the position points into.
    struct Slot {
        uint32_t hash = 0;
        uint32_t position = 0;
        uint32_t generation = 0;  // a slot of an older generation is empty
    };

    // Position of `key` among `keys` (a list of PlanEntry or ChildKey
    // starting at `base`), or kNoSource; `slot` is set to the key's slot,
    // or to the empty slot where the key would go.
    template <class Keys>
    uint32_t find(const ChildKey& key, uint32_t hash, const Keys& keys, size_t base, uint32_t& slot) const;
    // Fills the empty `slot` that find() gave with a key now standing at
    // `position`; may grow the table, which moves the slots of `entries`
    // (when given) and tells them.
    void record(uint32_t slot, uint32_t hash, uint32_t position, std::vector<PlanEntry>* entries, size_t base);
    void start_index(size_t children);
    void start_generation();
    void grow_index(std::vector<PlanEntry>* entries, size_t base);
    // Plans the children of an element whose child keys cannot meet its
    // attribute members; false, with the plan left half made, when one
    // turns out to start with "@" after all.
    bool plan_children(const XmlNode& element, std::vector<PlanEntry>& entries, std::vector<PlanSource>& sources,
                       size_t base, bool has_attributes);
    void plan_by_rules(const XmlNode& element, std::vector<PlanEntry>& entries,
                       std::vector<PlanSource>& sources, size_t base, size_t children);

    std::vector<Slot> table_;
    uint32_t generation_ = 0;
    size_t used_ = 0;  // slots of the current generation
    bool hashing_ = false;
    // Puts each member's sources together, in member order, once a key
    // has repeated.
    void gather_sources(std::vector<PlanEntry>& entries, std::vector<PlanSource>& sources, size_t base,
                        size_t sources_base);

    std::vector<ChildKey> seen_;  // keys met so far, for the literal rules
    bool repeated_ = false;
};

}  // namespace velmora
