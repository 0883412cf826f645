#include "json/json_value.h"

#include "json/member_sort.h"
#include "json/read_cases.h"
#include "memory/page_advice.h"
#include "memory/poisoning.h"

#include <algorithm>
#include <new>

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
    if (bytes > SIZE_MAX - 7) throw std::bad_alloc();
    const size_t rounded = (bytes + 7) & ~static_cast<size_t>(7);
    if (static_cast<size_t>(end_ - next_) < rounded) {
        const size_t header = (sizeof(Block) + 7) & ~static_cast<size_t>(7);
        if (rounded > SIZE_MAX - header) throw std::bad_alloc();
        size_t size = std::max(next_block_size_, rounded + header);
        auto* block = static_cast<Block*>(::operator new(size));
        advise_huge_pages(block, size);
        block->previous = head_;
        block->size = size;
        head_ = block;
        reserved_ += size;
        next_ = reinterpret_cast<char*>(block) + header;
        end_ = reinterpret_cast<char*>(block) + size;
        poison_room(next_, size - header);
        // Grow geometrically so a big document needs few blocks, but keep
        // the waste at the end of a block bounded.
        if (next_block_size_ < kLargestBlock) next_block_size_ = std::min(next_block_size_ * 2, kLargestBlock);
    }
    void* p = next_;
    next_ += rounded;
    unpoison_block(p, bytes, end_);
    return p;
}

void JsonArena::expect(size_t bytes) {
    if (head_) return;
    const size_t pages = bytes < kLargestBlock ? (bytes + 4095) & ~static_cast<size_t>(4095) : kLargestBlock;
    next_block_size_ = std::max(kFirstBlock, pages);
}

JsonMember* allocate_members(JsonArena& arena, size_t n) {
    if (n > SIZE_MAX / sizeof(JsonMember)) throw std::bad_alloc();
    return static_cast<JsonMember*>(arena.allocate(n * sizeof(JsonMember)));
}

namespace {

bool key_less(const JsonMember& a, const JsonMember& b) {
    return compare_keys(a.key, a.key_length, b.key, b.key_length) < 0;
}

// Drops every member whose key the next member repeats, keeping the order:
// of a run of twins the last written, which sorts last, survives.
size_t drop_replaced(JsonMember* members, size_t n, ReadCases* cases) {
    size_t kept = 0;
    size_t run = 0;  // where the run of twins that ends at i began
    for (size_t i = 0; i < n; ++i) {
        if (i + 1 < n && !key_less(members[i], members[i + 1])) continue;  // a later twin wins
        if (cases && i > run) note_repeated_keys(*cases, members, run, i + 1);
        run = i + 1;
        members[kept++] = members[i];
    }
    return kept;
}

}  // namespace

bool members_in_order(const JsonMember* members, size_t n) {
    for (size_t i = 1; i < n; ++i) {
        if (!key_less(members[i - 1], members[i])) return false;
    }
    return true;
}

JsonObject finish_object(JsonArena& arena, JsonMember* stored, size_t n, ReadCases* cases) {
    // Documents usually hold few members, often already in order: check
    // before sorting.
    if (n == 0 || members_in_order(stored, n)) return {stored, n};
    if (n > kManyMembers) return sort_many_members(arena, stored, n, cases);
    // Stable: among equal keys the last one written stays last.
    std::stable_sort(stored, stored + n, key_less);
    return {stored, drop_replaced(stored, n, cases)};
}

}  // namespace velmora
