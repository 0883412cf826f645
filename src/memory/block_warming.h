// The warming of the large blocks that hold the tree of one text: the
// owner (the XML node pool) fills each block front to back while its reader
// goes through the text, and a helper thread (page_warmer.h) makes the
// block resident ahead of the filling.
//
// A block of kFrom bytes or more is warmed when the text is known.  Its
// filling stops every kStep bytes; there the owner passes how far the
// filling and the reader have come, and the helper is asked to warm up to
// a lead past the filling (the owner's choice), but never past what the rest of the text
// is expected to need at the tree-per-text rate seen so far, nor past the
// block's end: near the end of the text the lead shrinks to what the tree
// will still use.  Without the text (the plain twin) nothing is warmed and
// the blocks fill by page faults alone.
#pragma once

#include <cstddef>

#include "memory/page_warmer.h"

namespace velmora {

class BlockWarming {
public:
    static constexpr size_t kFrom = size_t{16} << 20;
    static constexpr size_t kStep = size_t{2} << 20;

    BlockWarming() = default;
    BlockWarming(const BlockWarming&) = delete;
    BlockWarming& operator=(const BlockWarming&) = delete;

    // The text the tree is read from, `size` bytes; null: no warming.
    // `lead`: how far at most the helper runs ahead of the filling.
    void follow(const char* text, size_t size, size_t lead);

    // The owner starts filling a block of `block_size` bytes at `payload`,
    // up to `end`, with `tree_before` bytes of tree in the blocks before.
    // Returns where the filling is to stop first: `payload` in a warmed
    // block (the first request then tells the helper), else `end`.
    char* begin_block(char* payload, char* end, size_t block_size, size_t tree_before);

    // A request in a warmed block has filled it up to `filled`, with the
    // reader at `at` in the text (null: no news).  Asks the helper for
    // more where that moves the target on; returns the next stop.
    char* reached(char* filled, const char* at);

    // Ends the warming of the tree (it is complete): waits for the helper,
    // at most one of its chunks.  The owner then fills without stops.
    void stop();

    // Stops, and forgets how far the reader had come: the owner's blocks
    // are about to be freed and the tree begun again.
    void restart();

    bool warming() const { return warmed_; }
    // How far the helper was last asked to warm the current block (its
    // payload before any request; null when no block was warmed).
    const char* target() const { return target_; }

private:
    // The tree bytes the rest of the text is expected to need.
    size_t still_expected(size_t tree_so_far) const;

    const char* text_ = nullptr;
    size_t text_size_ = 0;
    size_t lead_ = 0;
    const char* text_reached_ = nullptr;
    size_t tree_before_ = 0;
    char* payload_ = nullptr;
    char* end_ = nullptr;
    bool warmed_ = false;
    char* target_ = nullptr;
    PageWarmer warmer_;
};

}  // namespace velmora
