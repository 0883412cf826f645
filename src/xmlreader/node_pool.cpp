#include "xmlreader/node_pool.h"

#include <new>

#include "memory/page_advice.h"

namespace velmora {

NodePool::NodePool() { reset(); }

NodePool::~NodePool() {
    release_all();
    // The area is part of this object, whose memory goes back to its owner.
    unpoison_room(area_, kAreaSize);
}

void NodePool::reset() {
    current_block_ = area_;
    next_free_ = align8(area_);
    block_payload_ = next_free_;
    carved_before_ = 0;
    text_reached_ = text_;
    warmed_ = false;
    warm_target_ = nullptr;
    next_payload_ = first_payload_;
    block_end_ = area_ + kAreaSize;
    carve_end_ = block_end_;
    shared_empty_ = nullptr;
    // Nothing in the area is in use until it is carved.
    poison_room(area_, kAreaSize);
}

void NodePool::expect_text(size_t text_size, const char* text) {
    text_ = text;
    text_size_ = text ? text_size : 0;
    if (heap_blocks_ == 0) text_reached_ = text;
    size_t payload = text_size <= kLargestBlock / kTreePerTextByte ? text_size * kTreePerTextByte : kLargestBlock;
    if (payload < kAreaSize) payload = kAreaSize;
    first_payload_ = payload;
    if (heap_blocks_ == 0) next_payload_ = payload;
}

void NodePool::take_block(size_t block_size) {
    char* block = new char[block_size];
    char* link = align8(block);
    if (block_size >= kHugeAdviceFrom) {
        // The tree is written front to back: in huge pages each fault maps
        // 2 MiB, and the block's unused tail never becomes resident, but
        // for the rest of the huge page the tree ends in: fewer faults than
        // making these blocks resident step by step as the smaller ones
        // are, for about the same peak.
        advise_huge_pages(block, block_size);
        carve_end_ = block + block_size;
        // A warmed block stops the first carving at once, which starts the
        // helper on it.
        warmed_ = text_ && block_size >= kWarmFrom && warmer_.start();
        if (warmed_) carve_end_ = link;
    } else {
        warmed_ = false;
        // Nothing resident yet: the first carving makes the front so.  A
        // block made resident whole would hold pages a small tree in a
        // block sized from its text never uses.
        carve_end_ = link;
    }
    *reinterpret_cast<char**>(link) = current_block_;
    poison_room(link + 8, static_cast<size_t>(block + block_size - (link + 8)));
    carved_before_ += static_cast<size_t>(next_free_ - block_payload_);
    current_block_ = block;
    next_free_ = link + 8;
    block_payload_ = next_free_;
    warm_target_ = warmed_ ? next_free_ : nullptr;
    block_end_ = block + block_size;
    ++heap_blocks_;
}

// The block's pages up to a whole page past start + size, and at least
// kResidentStep bytes beyond where the resident part ended, are made
// resident together rather than fault by fault.
char* NodePool::carve_resident(char* start, size_t size) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(block_end_);
    uintptr_t wanted = reinterpret_cast<uintptr_t>(start) + size;
    const uintptr_t step = reinterpret_cast<uintptr_t>(carve_end_) + kResidentStep;
    if (wanted < step) wanted = step;
    wanted = (wanted + 4095) & ~uintptr_t{4095};
    if (wanted > end) wanted = end;
    char* resident = carve_end_;
    carve_end_ = block_end_ - (end - wanted);
    populate_pages(resident, static_cast<size_t>(carve_end_ - resident));
    next_free_ = start + size;
    unpoison_block(start, size, block_end_);
    return start;
}

// The carving stops again a step past this request, and the helper is
// asked to warm up to a lead past it, less where the rest of the text is
// expected to need less.
char* NodePool::carve_warmed(char* start, size_t size, const char* at) {
    if (at && at > text_reached_ && at <= text_ + text_size_) text_reached_ = at;
    const uintptr_t end = reinterpret_cast<uintptr_t>(block_end_);
    const uintptr_t carved = reinterpret_cast<uintptr_t>(start) + size;
    const size_t room = static_cast<size_t>(end - carved);
    const size_t step = room < kWarmStep ? room : kWarmStep;
    carve_end_ = block_end_ - (room - step);
    size_t lead = tree_still_expected(carved_before_ + static_cast<size_t>(carved - reinterpret_cast<uintptr_t>(block_payload_)));
    if (lead > kWarmLead) lead = kWarmLead;
    if (lead > room) lead = room;
    char* target = block_end_ - (room - lead);
    if (target > warm_target_) {
        warm_target_ = target;
        warmer_.warm(block_payload_, target);
    }
    next_free_ = start + size;
    unpoison_block(start, size, block_end_);
    return start;
}

size_t NodePool::tree_still_expected(size_t tree_so_far) const {
    const size_t read = static_cast<size_t>(text_reached_ - text_);
    if (read == 0) return kWarmLead;
    // In floating point: the product may pass 64 bits.
    const double expected = static_cast<double>(tree_so_far) * static_cast<double>(text_size_ - read) /
                            static_cast<double>(read);
    return expected < static_cast<double>(kWarmLead) ? static_cast<size_t>(expected) : kWarmLead;
}

void NodePool::stop_warming() {
    if (!warmed_) return;
    warmer_.stop();
    warmed_ = false;
    carve_end_ = block_end_;
}

char* NodePool::carve_from_new_block(size_t size, const char* at) {
    char* start = align8(next_free_);
    if (reinterpret_cast<uintptr_t>(start) + size <= reinterpret_cast<uintptr_t>(block_end_))
        return warmed_ ? carve_warmed(start, size, at) : carve_resident(start, size);
    if (size > next_payload_) {
        // A reservation larger than the next block gets one of its own
        // size, which leaves the sequence of block sizes as it was.
        take_block(size + kBlockOverhead);
    } else {
        take_block(next_payload_ + kBlockOverhead);
        next_payload_ = next_payload_ < kLargestBlock / 2 ? next_payload_ * 2 : kLargestBlock;
    }
    start = next_free_;
    if (warmed_) return carve_warmed(start, size, at);
    if (carve_end_ != block_end_) return carve_resident(start, size);
    next_free_ = start + size;
    unpoison_block(start, size, block_end_);
    return start;
}

void NodePool::make_shared_empty() {
    shared_empty_ = reserve_bytes(1);
    *shared_empty_ = 0;
}

char* NodePool::reserve_bytes(size_t count) {
    return carve(count, nullptr);
}

void NodePool::release_all() {
    // The helper may be making the blocks resident: it ends first.
    warmer_.stop();
    while (current_block_ != area_) {
        char* block = current_block_;
        current_block_ = *reinterpret_cast<char**>(align8(block));
        delete[] block;
        --heap_blocks_;
    }
    reset();
}

}  // namespace velmora
