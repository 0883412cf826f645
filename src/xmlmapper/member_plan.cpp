#include "xmlmapper/member_plan.h"

#include <cstring>
#include <stdexcept>

namespace velmora {

namespace {

// Up to this many children, comparing with the entries made so far costs
// less than hashing.
constexpr size_t kScanLimit = 16;

bool same(const char* a, size_t an, const char* b, size_t bn) {
    return an == bn && std::memcmp(a, b, an) == 0;
}

uint64_t hash_of(const char* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(p[i]);
        h *= 1099511628211ull;
    }
    return h ^ (h >> 29);
}

// Does a member called `entry` (attribute members with their "@") have the
// name `key`?
bool named(const PlanEntry& entry, const ChildKey& key) {
    if (!entry.attribute_name) return same(entry.name, entry.length, key.data, key.length);
    return key.length == entry.length + 1 && key.data[0] == '@' &&
           std::memcmp(key.data + 1, entry.name, entry.length) == 0;
}

uint32_t checked(size_t n) {
    if (n >= kNoSource) throw std::length_error("too many members");
    return static_cast<uint32_t>(n);
}

uint32_t add_source(std::vector<PlanSource>& sources, const XmlNode* child, const XmlAttribute* attribute) {
    const uint32_t index = checked(sources.size());
    sources.push_back({child, attribute, kNoSource});
    return index;
}

void append_to_array(PlanEntry& entry, std::vector<PlanSource>& sources, uint32_t source) {
    sources[entry.last].next = source;
    entry.last = source;
    ++entry.count;
    entry.is_array = true;
}

}  // namespace

ChildKey child_key(const XmlNode& child) {
    switch (child.kind()) {
        case NodeKind::Element:
            return {child.name(), child.name_length()};
        case NodeKind::Data:
        case NodeKind::Cdata:
            return {"#text", 5};
        default:
            return {nullptr, 0};
    }
}

size_t MemberPlanner::plan(const XmlNode& element, std::vector<PlanEntry>& entries,
                         std::vector<PlanSource>& sources) {
    const size_t base = entries.size();
    for (const XmlAttribute* a = element.first_attribute(); a; a = a->next_attribute()) {
        const uint32_t s = add_source(sources, nullptr, a);
        entries.push_back({a->name(), std::strlen(a->name()), true, false, s, s, 1});
    }
    // A child whose key starts with "@" may meet an attribute member of the
    // same name; only then do the rules need their first-match lookup
    // across attribute members.
    bool meets_attributes = false;
    if (entries.size() > base) {
        for (const XmlNode* c = element.first_child(); c && !meets_attributes; c = c->next_sibling()) {
            const ChildKey key = child_key(*c);
            meets_attributes = key.data && key.length > 0 && key.data[0] == '@';
        }
    }
    return meets_attributes ? plan_by_rules(element, entries, sources, base)
                            : plan_with_index(element, entries, sources, base);
}

void MemberPlanner::start_index(size_t children) {
    hashing_ = children > kScanLimit;
    if (!hashing_) return;
    size_t capacity = 64;
    while (capacity < 2 * children) capacity *= 2;
    if (table_.size() < capacity) {
        table_.assign(capacity, Slot{});
        generation_ = 0;
    }
    // A fresh generation empties the whole table without touching it.
    if (++generation_ == 0) {
        table_.assign(table_.size(), Slot{});
        generation_ = 1;
    }
}

uint32_t MemberPlanner::find_child_entry(const ChildKey& key, const std::vector<PlanEntry>& entries,
                                         size_t base) {
    if (!hashing_) {
        for (size_t i = base; i < entries.size(); ++i) {
            if (!entries[i].attribute_name && same(entries[i].name, entries[i].length, key.data, key.length))
                return static_cast<uint32_t>(i - base);
        }
        return kNoSource;
    }
    const size_t mask = table_.size() - 1;
    for (size_t s = hash_of(key.data, key.length) & mask;; s = (s + 1) & mask) {
        const Slot& slot = table_[s];
        if (slot.generation != generation_) return kNoSource;
        if (same(slot.key, slot.length, key.data, key.length)) return slot.entry;
    }
}

void MemberPlanner::index_entry(const PlanEntry& entry, uint32_t position) {
    if (!hashing_) return;
    const size_t mask = table_.size() - 1;
    for (size_t s = hash_of(entry.name, entry.length) & mask;; s = (s + 1) & mask) {
        Slot& slot = table_[s];
        if (slot.generation != generation_ || same(slot.key, slot.length, entry.name, entry.length)) {
            slot = Slot{entry.name, entry.length, position, generation_};
            return;
        }
    }
}

// Child keys never equal an attribute member's name here, so each key has
// exactly one member, which the index finds.
size_t MemberPlanner::plan_with_index(const XmlNode& element, std::vector<PlanEntry>& entries,
                                    std::vector<PlanSource>& sources, size_t base) {
    size_t children = 0;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling()) ++children;
    start_index(children);
    size_t keyless = 0;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling()) {
        const ChildKey key = child_key(*c);
        if (!key.data) {
            ++keyless;
            continue;
        }
        const uint32_t s = add_source(sources, c, nullptr);
        const uint32_t found = find_child_entry(key, entries, base);
        if (found == kNoSource) {
            entries.push_back({key.data, key.length, false, false, s, s, 1});
            index_entry(entries.back(), checked(entries.size() - 1 - base));
            continue;
        }
        const size_t at = base + found;
        const size_t last = entries.size() - 1;
        append_to_array(entries[at], sources, s);
        // Removing the member moves the last one into its place; the
        // array is then appended at the end.
        if (at != last) {
            std::swap(entries[at], entries[last]);
            index_entry(entries[at], found);
            index_entry(entries[last], checked(last - base));
        }
    }
    return keyless;
}

// The rules taken literally: count keys per child, find the first member
// of that name, attribute members included, swap-remove it and append the
// array.  Only for elements whose "@" child keys may meet an attribute.
size_t MemberPlanner::plan_by_rules(const XmlNode& element, std::vector<PlanEntry>& entries,
                                  std::vector<PlanSource>& sources, size_t base) {
    size_t children = 0;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling()) ++children;
    start_index(children);
    size_t keyless = 0;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling()) {
        const ChildKey key = child_key(*c);
        if (!key.data) {
            ++keyless;
            continue;
        }
        bool repeated = false;
        if (hashing_) {
            // The index serves as the set of keys seen so far.
            repeated = find_child_entry(key, entries, base) != kNoSource;
            if (!repeated) index_entry(PlanEntry{key.data, key.length, false, false, 0, 0, 0}, 0);
        } else {
            for (const XmlNode* e = element.first_child(); e != c && !repeated; e = e->next_sibling()) {
                const ChildKey earlier = child_key(*e);
                repeated = earlier.data && same(earlier.data, earlier.length, key.data, key.length);
            }
        }
        const uint32_t s = add_source(sources, c, nullptr);
        if (!repeated) {
            entries.push_back({key.data, key.length, false, false, s, s, 1});
            continue;
        }
        size_t at = base;
        while (!named(entries[at], key)) ++at;  // an earlier sibling added one
        PlanEntry gathered = entries[at];
        append_to_array(gathered, sources, s);
        gathered.name = key.data;
        gathered.length = key.length;
        gathered.attribute_name = false;
        entries[at] = entries.back();
        entries.back() = gathered;
    }
    return keyless;
}

}  // namespace velmora
