/*
 * Marks, for a whole element at once, which children repeat an earlier sibling's key. The flags
 * form a stack: push_children adds one element's run on top and returns its base, so a nested
 * element can be handled while its parent's flags stay below. The hash table serves only during
 * one call, so all elements share it.
 */
#include "xmlmapper/repeated_keys.h"

#include <cstring>

namespace velmora {

namespace {

// Up to this many children, comparing with the earlier siblings costs less
// than hashing.
constexpr size_t kScanLimit = 16;

bool same(const ChildKey& a, const ChildKey& b) {
    return a.length == b.length && std::memcmp(a.data, b.data, a.length) == 0;
}

uint64_t hash_of(const ChildKey& key) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < key.length; ++i) {
        h ^= static_cast<unsigned char>(key.data[i]);
        h *= 1099511628211ull;
    }
    // The mask keeps only low bits, which the multiplications never feed from higher ones, so high
    // bits are folded down.
    return h ^ (h >> 29);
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

size_t RepeatedKeys::push_children(const XmlNode& element) {
    size_t base = flags_.size();
    size_t count = 0;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling()) ++count;
    // Keyless children get a flag too, left at 0, so that base plus a child's position finds its
    // flag.
    flags_.resize(base + count, 0);
    if (count <= kScanLimit) {
        mark_by_scanning(element, base);
    } else {
        mark_by_hashing(element, base, count);
    }
    return base;
}

void RepeatedKeys::mark_by_scanning(const XmlNode& element, size_t base) {
    size_t i = base;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling(), ++i) {
        ChildKey key = child_key(*c);
        if (!key.data) continue;
        for (const XmlNode* e = element.first_child(); e != c; e = e->next_sibling()) {
            ChildKey earlier = child_key(*e);
            if (earlier.data && same(key, earlier)) {
                flags_[i] = 1;
                break;
            }
        }
    }
}

void RepeatedKeys::mark_by_hashing(const XmlNode& element, size_t base, size_t count) {
    // At most half the slots fill, so every probe ends: 33 children need 66 slots and get 128.
    size_t capacity = 64;
    while (capacity < 2 * count) capacity *= 2;
    if (table_.size() < capacity) {
        table_.assign(capacity, Slot{});
        generation_ = 0;
    }
    // A fresh generation empties the whole table without touching it.
    if (++generation_ == 0) {
        // After wrapping to 0, the counter would match untouched slots, whose key is null, and
        // later old stamps.
        table_.assign(table_.size(), Slot{});
        generation_ = 1;
    }
    size_t mask = table_.size() - 1;
    size_t i = base;
    for (const XmlNode* c = element.first_child(); c; c = c->next_sibling(), ++i) {
        ChildKey key = child_key(*c);
        if (!key.data) continue;
        for (size_t s = hash_of(key) & mask;; s = (s + 1) & mask) {
            Slot& slot = table_[s];
            // Checked before the key is read, since an older slot's pointer may no longer be
            // valid.
            if (slot.generation != generation_) {
                slot = Slot{key.data, key.length, generation_};
                break;
            }
            if (same(key, ChildKey{slot.key, slot.length})) {
                flags_[i] = 1;
                break;
            }
        }
    }
}

}  // namespace velmora
