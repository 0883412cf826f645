// What a conversion noticed that its output cannot carry faithfully: per
// kind, how many cases and the offset of the first, in the text the
// reader was given.  Readers and writers note cases as they meet them; the
// frame turns offsets into lines and columns once, at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

// The numbers are those of the public velmora_warning_kind.
enum class Finding : unsigned {
    XmlCharacter = 0,
    NotUtf8 = 1,
    Surrogate = 2,
    AfterRoot = 3,
    DuplicateKey = 4,
    Number = 5,
    ValueCut = 6,
    RepeatedAttribute = 7,
    Entity = 8,
    Encoding = 9,
    ForeignAttribute = 10,
    DuplicateMember = 11,
    Count = 12
};

constexpr size_t kFindingKinds = static_cast<size_t>(Finding::Count);

struct Findings {
    struct Slot {
        size_t count = 0;   // saturates rather than wraps
        size_t offset = 0;  // the smallest offset noted: the first case
    };
    Slot slots[kFindingKinds];

    // `count` cases at once, the first of them at `offset`.
    void note(Finding kind, size_t offset, size_t count = 1) {
        Slot& slot = slots[static_cast<size_t>(kind)];
        if (slot.count == 0 || offset < slot.offset) slot.offset = offset;
        slot.count = count < SIZE_MAX - slot.count ? slot.count + count : SIZE_MAX;
    }
    bool any() const {
        for (const Slot& slot : slots)
            if (slot.count) return true;
        return false;
    }
    const Slot& operator[](Finding kind) const { return slots[static_cast<size_t>(kind)]; }
};

}  // namespace velmora
