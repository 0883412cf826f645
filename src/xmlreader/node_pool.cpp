#include "xmlreader/node_pool.h"

#include <new>

#include "system/huge_pages.h"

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
    block_end_ = area_ + kAreaSize;
    shared_empty_ = nullptr;
    // Nothing in the area is in use until it is carved.
    poison_room(area_, kAreaSize);
}

void NodePool::take_block(size_t block_size) {
    char* block = new char[block_size];
    // A large tree takes thousands of blocks, each fresh from the system:
    // their pages are made resident together rather than fault by fault.
    populate_pages(block, block_size);
    char* link = align8(block);
    *reinterpret_cast<char**>(link) = current_block_;
    poison_room(link + 8, static_cast<size_t>(block + block_size - (link + 8)));
    current_block_ = block;
    next_free_ = link + 8;
    block_end_ = block + block_size;
    ++heap_blocks_;
}

char* NodePool::carve_from_new_block(size_t size, size_t block_payload) {
    take_block(block_payload + kBlockOverhead);
    char* start = next_free_;
    next_free_ = start + size;
    unpoison_block(start, size, block_end_);
    return start;
}

void NodePool::make_shared_empty() {
    shared_empty_ = reserve_bytes(1);
    *shared_empty_ = 0;
}

char* NodePool::reserve_bytes(size_t count) {
    return carve(count, count > kAreaSize ? count : kAreaSize);
}

void NodePool::release_all() {
    while (current_block_ != area_) {
        char* block = current_block_;
        current_block_ = *reinterpret_cast<char**>(align8(block));
        delete[] block;
        --heap_blocks_;
    }
    reset();
}

}  // namespace velmora
