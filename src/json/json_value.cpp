#include "json/json_value.h"

#include "platform/huge_pages.h"

#include <algorithm>
#include <new>
#include <vector>

namespace velmora {

struct JsonArena::Block {
    Block* previous;
    size_t size;
};

JsonArena::~JsonArena() {
    while (head_) {
        Block* previous = head_->previous;
        ::operator delete(head_);
        head_ = previous;
    }
}

void* JsonArena::allocate(size_t bytes) {
    bytes = (bytes + 7) & ~static_cast<size_t>(7);
    if (static_cast<size_t>(end_ - next_) < bytes) {
        const size_t header = (sizeof(Block) + 7) & ~static_cast<size_t>(7);
        size_t size = std::max(next_block_size_, bytes + header);
        if (size < bytes) throw std::bad_alloc();  // overflow
        auto* block = static_cast<Block*>(::operator new(size));
        advise_huge_pages(block, size);
        block->previous = head_;
        block->size = size;
        head_ = block;
        next_ = reinterpret_cast<char*>(block) + header;
        end_ = reinterpret_cast<char*>(block) + size;
        // Grow geometrically so a big document needs few blocks, but keep
        // the waste at the end of a block bounded.
        if (next_block_size_ < (size_t{64} << 20)) next_block_size_ *= 2;
    }
    void* p = next_;
    next_ += bytes;
    return p;
}

const char* JsonArena::copy_string(const char* p, size_t n) {
    char* copy = static_cast<char*>(allocate(n + 1));
    if (n) std::memcpy(copy, p, n);
    copy[n] = '\0';
    return copy;
}

JsonArray make_array(JsonArena& arena, const JsonValue* values, size_t n) {
    if (n == 0) return {};
    if (n > SIZE_MAX / sizeof(JsonValue)) throw std::bad_alloc();
    auto* items = static_cast<JsonValue*>(arena.allocate(n * sizeof(JsonValue)));
    std::memcpy(static_cast<void*>(items), values, n * sizeof(JsonValue));
    return {items, n};
}

namespace {

bool key_less(const JsonMember& a, const JsonMember& b) {
    return compare_keys(a.key, a.key_length, b.key, b.key_length) < 0;
}

// The first eight bytes of a key as a number that orders like the bytes.
uint64_t key_prefix(const JsonMember& m) {
    uint64_t v = 0;
    const size_t n = m.key_length < 8 ? m.key_length : 8;
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? static_cast<unsigned char>(m.key[i]) : 0u);
    return v;
}

// Sorts many members by sorting small records (prefix, position) instead
// of the members themselves; the position breaks ties, so among equal keys
// the one written last ends up last.
void sort_large(JsonMember* members, size_t n, std::vector<JsonMember>& sorted) {
    struct Record {
        uint64_t prefix;
        size_t index;
    };
    std::vector<Record> records(n);
    for (size_t i = 0; i < n; ++i) records[i] = {key_prefix(members[i]), i};
    std::sort(records.begin(), records.end(), [members](const Record& a, const Record& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const int c = compare_keys(members[a.index].key, members[a.index].key_length, members[b.index].key,
                                   members[b.index].key_length);
        return c != 0 ? c < 0 : a.index < b.index;
    });
    sorted.reserve(n);
    for (size_t k = 0; k < n; ++k) {
#if defined(__GNUC__)
        // The members are read in key order, scattered in memory.
        if (k + 8 < n) __builtin_prefetch(&members[records[k + 8].index]);
#endif
        sorted.push_back(members[records[k].index]);
    }
}

}  // namespace

JsonObject make_object(JsonArena& arena, JsonMember* members, size_t n) {
    if (n == 0) return {};
    // Documents usually hold few members, often already in order: check
    // before sorting.
    bool in_order = true;
    for (size_t i = 1; i < n && in_order; ++i) in_order = key_less(members[i - 1], members[i]);
    size_t kept = n;
    if (!in_order) {
        std::vector<JsonMember> sorted;
        if (n > 64) {
            sort_large(members, n, sorted);
            std::copy(sorted.begin(), sorted.end(), members);
        } else {
            // Stable: among equal keys the last one written stays last.
            std::stable_sort(members, members + n, key_less);
        }
        kept = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i + 1 < n && !key_less(members[i], members[i + 1])) continue;  // a later twin wins
            members[kept++] = members[i];
        }
    }
    if (kept > SIZE_MAX / sizeof(JsonMember)) throw std::bad_alloc();
    auto* stored = static_cast<JsonMember*>(arena.allocate(kept * sizeof(JsonMember)));
    std::memcpy(static_cast<void*>(stored), members, kept * sizeof(JsonMember));
    return {stored, kept};
}

}  // namespace velmora
