/*
 * Turns how far the filling and the reader have come into a warming target and the next stop.
 * follow() sets the text first, begin_block() opens each block, and reached() then serves its
 * stops. The text position carries over between blocks, so the estimate sets all tree bytes
 * against all text read.
 */
#include "memory/block_warming.h"

#include <cstdint>

namespace velmora {

void BlockWarming::follow(const char* text, size_t size, size_t lead) {
    text_ = text;
    text_size_ = text ? size : 0;
    lead_ = lead;
    text_reached_ = text;
}

char* BlockWarming::begin_block(char* payload, char* end, size_t block_size, size_t tree_before) {
    // start() comes last, so a small block or an absent text starts no helper.
    warmed_ = text_ && block_size >= kFrom && warmer_.start();
    tree_before_ = tree_before;
    payload_ = payload;
    end_ = end;
    target_ = warmed_ ? payload : nullptr;
    return warmed_ ? payload : end;
}

// Compared and measured as addresses: the stop and the target are kept
// inside the block.
char* BlockWarming::reached(char* filled, const char* at) {
    if (at && at > text_reached_ && at <= text_ + text_size_) text_reached_ = at;
    const size_t room = static_cast<size_t>(reinterpret_cast<uintptr_t>(end_) - reinterpret_cast<uintptr_t>(filled));
    const size_t step = room < kStep ? room : kStep;
    size_t lead = still_expected(tree_before_ + static_cast<size_t>(filled - payload_));
    if (lead > lead_) lead = lead_;
    if (lead > room) lead = room;
    char* target = end_ - (room - lead);
    if (target > target_) {
        target_ = target;
        warmer_.warm(payload_, target);
    }
    return end_ - (room - step);
}

size_t BlockWarming::still_expected(size_t tree_so_far) const {
    const size_t read = static_cast<size_t>(text_reached_ - text_);
    // Before any text is read there is no rate, and the division below would be by zero.
    if (read == 0) return lead_;
    // In floating point: the product may pass 64 bits.
    const double expected = static_cast<double>(tree_so_far) * static_cast<double>(text_size_ - read) /
                            static_cast<double>(read);
    // With 30 MiB of tree from 10 of 40 MiB of text, 90 MiB more are expected; comparing before
    // the cast keeps the value within size_t.
    return expected < static_cast<double>(lead_) ? static_cast<size_t>(expected) : lead_;
}

void BlockWarming::stop() {
    warmer_.stop();
    warmed_ = false;
}

void BlockWarming::restart() {
    stop();
    text_reached_ = text_;
    target_ = nullptr;
}

}  // namespace velmora
