// Bump arena for the nodes and attributes of one XML tree.
//
// The first 64 KiB come from the pool object itself, so small documents
// cost no heap traffic at all.  Beyond that the pool chains heap blocks:
// each block stores, at its first 8-aligned address, the start of the block
// before it, which is all release_all needs to walk back to the built-in
// area.  Nothing is freed one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "memory/poisoning.h"
#include "xmlreader/xml_node.h"

namespace velmora {

class NodePool {
public:
    static constexpr size_t kAreaSize = 65536;
    // Room for the link (8 bytes) and the loss to aligning it, at most 7
    // bytes (the first allocation behind the link is then aligned too), with
    // 7 to spare.
    static constexpr size_t kBlockOverhead = 22;

    NodePool();
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    XmlNode* new_node(NodeKind kind);
    XmlAttribute* new_attribute();
    // `count` bytes at an 8-aligned address.
    char* reserve_bytes(size_t count);
    void release_all();

    // The one zero byte every empty name and value points at; null until
    // the first node is made.
    char* shared_empty() const { return shared_empty_; }
    const char* current_block() const { return current_block_; }
    const char* next_free() const { return next_free_; }
    const char* block_end() const { return block_end_; }
    const char* area() const { return area_; }
    size_t heap_blocks() const { return heap_blocks_; }

private:
    static char* align8(char* p) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(p);
        return p + ((8 - (address & 7)) & 7);
    }
    char* carve(size_t size, size_t block_payload);
    // The rare paths of carve and new_node, kept out of the parser's loop.
    char* carve_from_new_block(size_t size, size_t block_payload);
    void make_shared_empty();
    void take_block(size_t block_size);
    void reset();

    char* current_block_;
    char* next_free_;
    char* block_end_;
    alignas(8) char area_[kAreaSize];
    char* shared_empty_ = nullptr;
    size_t heap_blocks_ = 0;
};

// Inline: the parser makes one or two of these per tag.

inline char* NodePool::carve(size_t size, size_t block_payload) {
    char* start = align8(next_free_);
    // Compared as addresses: start + size may lie past the block.
    if (reinterpret_cast<uintptr_t>(start) + size > reinterpret_cast<uintptr_t>(block_end_))
        return carve_from_new_block(size, block_payload);
    next_free_ = start + size;
    unpoison_block(start, size, block_end_);
    return start;
}

inline XmlNode* NodePool::new_node(NodeKind kind) {
    XmlNode* node = new (carve(sizeof(XmlNode), kAreaSize)) XmlNode(kind);
    if (!shared_empty_) make_shared_empty();
    node->name_ = shared_empty_;
    node->value_ = shared_empty_;
    return node;
}

inline XmlAttribute* NodePool::new_attribute() {
    return new (carve(sizeof(XmlAttribute), kAreaSize)) XmlAttribute();
}

}  // namespace velmora
