// The keys of one object that came out of order, for finding a key given
// twice: an open-addressing table of their places in the reader's key
// buffer, which holds the bytes.  A table is kept for the next object
// once its own is closed, so objects cost no allocation once the tables
// have grown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jsonxreader/scratch_text.h"

namespace velmora::jsonx_keys {

// The slots a table starts with; it doubles when half full.
inline constexpr size_t kKeyTableStart = 16;

// Keys are stored in `keys` as their length (a size_t's bytes) and then
// their bytes; a key is named by the offset of its length.
class KeyTable {
public:
    // Empties the table, keeping its slots.
    void reset();
    // Enters the key stored at `offset` of `keys`; false, entering
    // nothing, when an equal key is already in.
    bool insert(const jsonx_text::ScratchText& keys, size_t offset);
    size_t size() const { return count_; }
    size_t slots() const { return slots_.size(); }

private:
    void grow(const jsonx_text::ScratchText& keys);
    std::vector<size_t> slots_;  // offset + 1; 0 for an empty slot
    size_t count_ = 0;
};

// The length and bytes of the key stored at `offset`.
size_t stored_key(const jsonx_text::ScratchText& keys, size_t offset, const char*& bytes);

}  // namespace velmora::jsonx_keys
