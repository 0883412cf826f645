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
    next_payload_ = first_payload_;
    block_end_ = area_ + kAreaSize;
    carve_end_ = block_end_;
    shared_empty_ = nullptr;
    // Nothing in the area is in use until it is carved.
    poison_room(area_, kAreaSize);
}

void NodePool::expect_text(size_t text_size, const char* text) {
    warming_.follow(text, text_size, kWarmLead);
    size_t payload = text_size <= kLargestBlock / kTreePerTextByte ? text_size * kTreePerTextByte : kLargestBlock;
    if (payload < kAreaSize) payload = kAreaSize;
    first_payload_ = payload;
    if (heap_blocks_ == 0) next_payload_ = payload;
}

void NodePool::take_block(size_t block_size) {
    char* block = new char[block_size];
    char* link = align8(block);
    carved_before_ += static_cast<size_t>(next_free_ - block_payload_);
    if (block_size >= kHugeAdviceFrom) {
        // The tree is written front to back: in huge pages each fault maps
        // 2 MiB, and the block's unused tail never becomes resident, but
        // for the rest of the huge page the tree ends in: fewer faults than
        // making these blocks resident step by step as the smaller ones
        // are, for about the same peak.  A warmed block stops the first
        // carving at once, which starts the helper on it.
        advise_huge_pages(block, block_size);
        carve_end_ = warming_.begin_block(link + 8, block + block_size, block_size, carved_before_);
    } else {
        warming_.begin_block(link + 8, block + block_size, block_size, carved_before_);
        // Nothing resident yet: the first carving makes the front so.  A
        // block made resident whole would hold pages a small tree in a
        // block sized from its text never uses.
        carve_end_ = link;
    }
    *reinterpret_cast<char**>(link) = current_block_;
    poison_room(link + 8, static_cast<size_t>(block + block_size - (link + 8)));
    current_block_ = block;
    next_free_ = link + 8;
    block_payload_ = next_free_;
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

// The helper learns how far the tree and the text have come; the carving
// stops again a step further.
char* NodePool::carve_warmed(char* start, size_t size, const char* at) {
    next_free_ = start + size;
    carve_end_ = warming_.reached(next_free_, at);
    unpoison_block(start, size, block_end_);
    return start;
}

void NodePool::stop_warming() {
    if (!warming_.warming()) return;
    warming_.stop();
    carve_end_ = block_end_;
}

char* NodePool::carve_from_new_block(size_t size, const char* at) {
    char* start = align8(next_free_);
    if (reinterpret_cast<uintptr_t>(start) + size <= reinterpret_cast<uintptr_t>(block_end_))
        return warming_.warming() ? carve_warmed(start, size, at) : carve_resident(start, size);
    if (size > next_payload_) {
        // A reservation larger than the next block gets one of its own
        // size, which leaves the sequence of block sizes as it was.
        take_block(size + kBlockOverhead);
    } else {
        take_block(next_payload_ + kBlockOverhead);
        next_payload_ = next_payload_ < kLargestBlock / 2 ? next_payload_ * 2 : kLargestBlock;
    }
    start = next_free_;
    if (warming_.warming()) return carve_warmed(start, size, at);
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
    warming_.restart();
    while (current_block_ != area_) {
        char* block = current_block_;
        current_block_ = *reinterpret_cast<char**>(align8(block));
        delete[] block;
        --heap_blocks_;
    }
    reset();
}

}  // namespace velmora
