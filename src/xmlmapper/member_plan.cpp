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
        entries.push_back({a->name(), a->name_length(), true, false, s, s, 1});
    }
    // A child whose key starts with "@" may meet an attribute member of the
    // same name; only then do the rules need their first-match lookup
    // across attribute members.
    // One look at the children counts them too.
    const bool has_attributes = entries.size() > base;
    bool meets_attributes = false;
    size_t children = 0;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling()) {
        ++children;
        if (has_attributes) {
            const ChildKey key = child_key(*c);
            meets_attributes |= key.data && key.length > 0 && key.data[0] == '@';
        }
    }
    return meets_attributes ? plan_by_rules(element, entries, sources, base, children)
                            : plan_with_index(element, entries, sources, base, children);
}

void MemberPlanner::start_index(size_t children) {
    hashing_ = children > kScanLimit;
    if (!hashing_) return;
    used_ = 0;
    if (table_.size() < 64) {
        table_.assign(64, Slot{});
        generation_ = 0;
    }
    // A fresh generation empties the whole table without touching it.
    if (++generation_ == 0) {
        table_.assign(table_.size(), Slot{});
        generation_ = 1;
    }
}

// Doubles the table, keeping the current generation's keys.  The table
// grows with the distinct keys of the largest element, not its children.
void MemberPlanner::grow_index() {
    std::vector<Slot> bigger(table_.size() * 2);
    const size_t mask = bigger.size() - 1;
    for (const Slot& slot : table_) {
        if (slot.generation != generation_) continue;
        size_t s = slot.hash & mask;
        while (bigger[s].generation == generation_) s = (s + 1) & mask;
        bigger[s] = slot;
    }
    table_.swap(bigger);
}

namespace {

ChildKey key_of(const PlanEntry& e) { return {e.name, e.length}; }
ChildKey key_of(const ChildKey& k) { return k; }

uint32_t hash32(const ChildKey& key) { return static_cast<uint32_t>(hash_of(key.data, key.length)); }

}  // namespace

MemberPlanner::Slot& MemberPlanner::slot_at(uint32_t hash, uint32_t position) {
    const size_t mask = table_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        if (table_[s].hash == hash && table_[s].position == position && table_[s].generation == generation_)
            return table_[s];
    }
}

template <class Keys>
uint32_t MemberPlanner::find(const ChildKey& key, uint32_t hash, const Keys& keys, size_t base) const {
    const size_t mask = table_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        const Slot& slot = table_[s];
        if (slot.generation != generation_) return kNoSource;
        if (slot.hash != hash) continue;
        const ChildKey there = key_of(keys[base + slot.position]);
        if (same(there.data, there.length, key.data, key.length)) return slot.position;
    }
}

template <class Keys>
void MemberPlanner::record(const ChildKey& key, uint32_t hash, uint32_t position, const Keys& keys,
                           size_t base) {
    const size_t mask = table_.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        Slot& slot = table_[s];
        if (slot.generation != generation_) {
            slot = Slot{hash, position, generation_};
            if (++used_ * 2 > table_.size()) grow_index();
            return;
        }
        if (slot.hash != hash) continue;
        const ChildKey there = key_of(keys[base + slot.position]);
        if (same(there.data, there.length, key.data, key.length)) {
            slot.position = position;
            return;
        }
    }
}

// Child keys never equal an attribute member's name here, so each key has
// exactly one member, which the index finds.
size_t MemberPlanner::plan_with_index(const XmlNode& element, std::vector<PlanEntry>& entries,
                                      std::vector<PlanSource>& sources, size_t base, size_t children) {
    start_index(children);
    size_t keyless = 0;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling()) {
        const ChildKey key = child_key(*c);
        if (!key.data) {
            ++keyless;
            continue;
        }
        const uint32_t s = add_source(sources, c, nullptr);
        uint32_t found = kNoSource;
        uint32_t hash = 0;
        if (hashing_) {
            hash = hash32(key);
            found = find(key, hash, entries, base);
        } else {
            for (size_t i = base; i < entries.size() && found == kNoSource; ++i) {
                if (!entries[i].attribute_name && same(entries[i].name, entries[i].length, key.data, key.length))
                    found = static_cast<uint32_t>(i - base);
            }
        }
        if (found == kNoSource) {
            entries.push_back({key.data, key.length, false, false, s, s, 1});
            if (hashing_) record(key, hash, checked(entries.size() - 1 - base), entries, base);
            continue;
        }
        const size_t at = base + found;
        const size_t last = entries.size() - 1;
        append_to_array(entries[at], sources, s);
        // Removing the member moves the last one into its place; the
        // array is then appended at the end.
        if (at != last) {
            if (hashing_) {
                // Positions are unique, so each slot is found by its
                // position; both are found before either changes.
                const uint32_t end = checked(last - base);
                Slot& repeated = slot_at(hash, found);
                Slot& moved = slot_at(hash32(key_of(entries[last])), end);
                repeated.position = end;
                moved.position = found;
            }
            std::swap(entries[at], entries[last]);
        }
    }
    return keyless;
}

// The rules taken literally: count keys per child, find the first member
// of that name, attribute members included, swap-remove it and append the
// array.  Only for elements whose "@" child keys may meet an attribute.
size_t MemberPlanner::plan_by_rules(const XmlNode& element, std::vector<PlanEntry>& entries,
                                    std::vector<PlanSource>& sources, size_t base, size_t children) {
    start_index(children);
    seen_.clear();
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
            const uint32_t hash = hash32(key);
            repeated = find(key, hash, seen_, 0) != kNoSource;
            if (!repeated) {
                seen_.push_back(key);
                record(key, hash, checked(seen_.size() - 1), seen_, 0);
            }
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
