/*
 * Finds a repeated key by linear probing from its hash, comparing bytes only with the keys met on
 * the way. Slots hold places, not text, so insert() and grow() read the bytes back through
 * stored_key(), and a table must be given the same buffer, its entered keys unchanged, until
 * reset().
 */
#include "jsonxreader/key_table.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace velmora::jsonx_keys {

namespace {

size_t hash_of(const char* bytes, size_t n) { return std::hash<std::string_view>()(std::string_view(bytes, n)); }

}  // namespace

size_t stored_key(const jsonx_text::ScratchText& keys, size_t offset, const char*& bytes) {
    size_t length;
    std::memcpy(&length, keys.data() + offset, sizeof length);
    bytes = keys.data() + offset + sizeof length;
    return length;
}

void KeyTable::reset() {
    std::fill(slots_.begin(), slots_.end(), size_t{0});
    count_ = 0;
}

bool KeyTable::insert(const jsonx_text::ScratchText& keys, size_t offset) {
    // Growing first keeps half the slots empty, which ends the probe below, and gives a new table
    // its first slots. With 16 slots the ninth key makes 18 > 16 and doubles them.
    if ((count_ + 1) * 2 > slots_.size()) grow(keys);
    const char* bytes;
    const size_t n = stored_key(keys, offset, bytes);
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash_of(bytes, n) & mask;; i = (i + 1) & mask) {
        const size_t slot = slots_[i];
        if (slot == 0) {
            slots_[i] = offset + 1;
            ++count_;
            return true;
        }
        const char* other;
        const size_t m = stored_key(keys, slot - 1, other);
        if (m == n && std::memcmp(other, bytes, n) == 0) return false;
    }
}

void KeyTable::grow(const jsonx_text::ScratchText& keys) {
    std::vector<size_t> old;
    old.swap(slots_);
    // A power of two throughout, so that size - 1 works as the mask.
    slots_.assign(old.empty() ? kKeyTableStart : old.size() * 2, 0);
    const size_t mask = slots_.size() - 1;
    for (const size_t slot : old) {
        if (slot == 0) continue;
        const char* bytes;
        const size_t n = stored_key(keys, slot - 1, bytes);
        size_t i = hash_of(bytes, n) & mask;
        while (slots_[i]) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

}  // namespace velmora::jsonx_keys
