// Bump arena for the nodes and attributes of one XML tree.
//
// The first 64 KiB come from the pool object itself, so small documents
// cost no heap traffic at all.  Beyond that the pool chains heap blocks:
// each block stores, at its first 8-aligned address, the start of the block
// before it, which is all release_all needs to walk back to the built-in
// area.  Nothing is freed one by one.
//
// The first heap block is as large as the caller expects the tree to be
// (expect_text), each later one twice the one before, up to kLargestBlock:
// a tree mostly lives in one or two blocks.  That matters to a process
// that converts again and again.  The C library's allocator keeps the
// heap's pages for the next call only while the heap stays under twice
// the largest block it has given back to the system; a tree of thousands
// of 64 KiB blocks broke that, and every call faulted the whole tree in
// afresh.  With each block twice the one before, the last outweighs all
// the others together, the text and the result included, and a process
// that converts again keeps the heap's pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "memory/block_warming.h"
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
    // The payload of a heap block never grows past this (but for a
    // reservation larger still, which gets a block of its own size): a
    // larger block would only leave a larger tail unused, and beyond 32 MiB
    // every block is mapped afresh anyway.
    static constexpr size_t kLargestBlock = size_t{64} << 20;
    // The tree of a text takes two to four times its size (88 bytes a
    // node, 48 an attribute; the corpus's XML 2.2 to 3.7, big.xml 3.0):
    // the first heap block holds five times the text, which covers most
    // trees whole.  Its untouched tail is never made resident, so the
    // margin costs address space only.
    static constexpr size_t kTreePerTextByte = 5;
    // A block of this size or more is advised for huge pages (whole 2 MiB
    // units, two at least); a smaller one is made resident ahead of the
    // carving, kResidentStep bytes or more at a time, so that its unused
    // tail never is.
    static constexpr size_t kHugeAdviceFrom = size_t{4} << 20;
    static constexpr size_t kResidentStep = size_t{256} << 10;
    // A block of kWarmFrom bytes or more, in a pool that knows its text,
    // is made resident by a helper thread up to kWarmLead bytes ahead of
    // the carving (memory/block_warming.h); the carving stops every
    // kWarmStep bytes to tell it how far the tree and the text have come.
    // The tree grows about three times as fast as the parser reads, which
    // takes a lead this long for the helper to stay ahead.
    static constexpr size_t kWarmFrom = BlockWarming::kFrom;
    static constexpr size_t kWarmLead = size_t{16} << 20;
    static constexpr size_t kWarmStep = BlockWarming::kStep;

    NodePool();
    ~NodePool();
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // Sizes the first heap block for the tree of a text of `text_size`
    // bytes: kTreePerTextByte times that, at least kAreaSize, at most
    // kLargestBlock.  Without it the blocks start at kAreaSize; either way
    // release_all starts the sequence again.  Given the text itself, the
    // pool also warms its large blocks ahead of the carving (kWarmFrom),
    // from the places in it that the parser's requests tell; without it
    // they fill by the huge-page faults alone.
    void expect_text(size_t text_size, const char* text = nullptr);

    // `at`: how far the parser is in the text (null: no news), read only
    // when the request stops the carving.
    XmlNode* new_node(NodeKind kind, const char* at = nullptr);
    XmlAttribute* new_attribute(const char* at = nullptr);
    // `count` bytes at an 8-aligned address.
    char* reserve_bytes(size_t count);
    // Ends the warming (the tree is complete): waits for the helper, at
    // most one of its chunks, and carves the rest of the block without
    // stops.
    void stop_warming();
    void release_all();

    // The one zero byte every empty name and value points at; null until
    // the first node is made.
    char* shared_empty() const { return shared_empty_; }
    const char* current_block() const { return current_block_; }
    const char* next_free() const { return next_free_; }
    const char* block_end() const { return block_end_; }
    // Where the carving stops to make more of the block resident.
    const char* resident_end() const { return carve_end_; }
    const char* area() const { return area_; }
    size_t heap_blocks() const { return heap_blocks_; }
    // Whether the current block is warmed, and how far the helper was last
    // asked to make it resident (its first byte before any request; null
    // in a block that never was warmed).
    bool warming() const { return warming_.warming(); }
    const char* warm_target() const { return warming_.target(); }
    // The payload of the next block a request that fits it takes.
    size_t next_block_payload() const { return next_payload_; }

private:
    static char* align8(char* p) {
        const uintptr_t address = reinterpret_cast<uintptr_t>(p);
        return p + ((8 - (address & 7)) & 7);
    }
    char* carve(size_t size, const char* at);
    // The rare paths of carve and new_node, kept out of the parser's loop.
    char* carve_from_new_block(size_t size, const char* at);
    char* carve_resident(char* start, size_t size);
    char* carve_warmed(char* start, size_t size, const char* at);
    void make_shared_empty();
    void take_block(size_t block_size);
    void reset();

    char* current_block_;
    char* next_free_;
    char* block_end_;
    char* carve_end_;  // at most block_end_
    alignas(8) char area_[kAreaSize];
    char* shared_empty_ = nullptr;
    size_t heap_blocks_ = 0;
    size_t first_payload_ = kAreaSize;  // where release_all starts again
    size_t next_payload_ = kAreaSize;
    // The tree bytes carved in the blocks before the current one, and where
    // its carving began.
    size_t carved_before_ = 0;
    char* block_payload_ = nullptr;
    BlockWarming warming_;
};

// Inline: the parser makes one or two of these per tag.

inline char* NodePool::carve(size_t size, const char* at) {
    char* start = align8(next_free_);
    // Compared as addresses: start + size may lie past the block.
    if (reinterpret_cast<uintptr_t>(start) + size > reinterpret_cast<uintptr_t>(carve_end_))
        return carve_from_new_block(size, at);
    next_free_ = start + size;
    unpoison_block(start, size, block_end_);
    return start;
}

inline XmlNode* NodePool::new_node(NodeKind kind, const char* at) {
    XmlNode* node = new (carve(sizeof(XmlNode), at)) XmlNode(kind);
    if (!shared_empty_) make_shared_empty();
    node->name_ = shared_empty_;
    node->value_ = shared_empty_;
    return node;
}

inline XmlAttribute* NodePool::new_attribute(const char* at) {
    return new (carve(sizeof(XmlAttribute), at)) XmlAttribute();
}

}  // namespace velmora
