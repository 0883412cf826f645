// The mapper's region allocator, over request sequences around its
// capacities: the first region's room, the large-request threshold, and
// the room of the later regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "memory/poisoning.h"
#include "support/mapped_json.h"

#if defined(VELMORA_POISONING)
#include <sanitizer/asan_interface.h>
#endif

namespace velmora {
namespace {

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * 1024;

struct Block {
    uintptr_t start;
    size_t size;
    unsigned char fill;
};

// Makes every request of `sizes` in turn, fills each block whole with its
// own byte, and then checks that no two blocks overlap and that every
// block still holds its own fill: a block shorter than asked, or one
// carved over another, shows up as a foreign byte or, in a sanitizer
// build, as an overrun at the fill.
void check_sequence(const std::vector<size_t>& sizes) {
    RegionAllocator allocator;
    std::vector<Block> blocks;
    for (size_t i = 0; i < sizes.size(); ++i) {
        auto* p = static_cast<unsigned char*>(allocator.Malloc(sizes[i]));
        ASSERT_NE(p, nullptr) << "request " << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << "request " << i;
        const auto fill = static_cast<unsigned char>(0x41 + i % 50);
        std::memset(p, fill, sizes[i]);
#if defined(VELMORA_POISONING)
        // The byte behind the block is not part of it.
        EXPECT_TRUE(__asan_address_is_poisoned(p + sizes[i])) << "request " << i;
#endif
        blocks.push_back({reinterpret_cast<uintptr_t>(p), sizes[i], fill});
    }
    for (const Block& b : blocks) {
        const auto* p = reinterpret_cast<const unsigned char*>(b.start);
        EXPECT_TRUE(std::all_of(p, p + b.size, [&](unsigned char c) { return c == b.fill; }))
            << "block of " << b.size << " bytes was overwritten";
    }
    std::vector<Block> sorted = blocks;
    std::sort(sorted.begin(), sorted.end(), [](const Block& a, const Block& b) { return a.start < b.start; });
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_LE(sorted[i - 1].start + sorted[i - 1].size, sorted[i].start) << "blocks overlap";
}

TEST(RegionAllocator, RequestSequencesAroundCapacities) {
    const size_t first = RegionAllocator::kFirstRegionRoom;  // 256 KiB less the header
    const size_t large = RegionAllocator::kLargeRequest;     // 1 MiB
    const std::vector<size_t> interesting = {
        1, 15, 16, 17, first - 16, first - 1, first, first + 1, 256 * KiB, 256 * KiB + 1,
        large - 17, large - 16, large - 1, large, large + 1, 4 * MiB,
    };
    std::vector<std::vector<size_t>> sequences;
    // Each size first, then each size after a small request and after one
    // that nearly fills the first region.
    for (size_t size : interesting) {
        sequences.push_back({size});
        sequences.push_back({size, size});
        sequences.push_back({64, size, 64});
        sequences.push_back({first - 32, size, 16});
    }
    // The room of later regions: a last request of 16 bytes lands with 16
    // bytes to spare, exactly on the region's end, or one step past it
    // (requests are carved on sixteen-byte steps), and then one more.
    const size_t room = RegionAllocator::kRegionRoom;
    for (size_t spare : {size_t{32}, size_t{16}, size_t{0}}) {
        std::vector<size_t> fill_later;
        fill_later.push_back(first + 1);  // the first region's room cannot hold it: a region of its own
        fill_later.push_back(first);      // the first region, filled whole
        fill_later.push_back(16);         // starts a full-size region
        size_t used = 16;
        for (; used + (large - 16) + spare <= room; used += large - 16) fill_later.push_back(large - 16);
        fill_later.push_back(room - used - spare);
        fill_later.push_back(16);
        fill_later.push_back(17);
        sequences.push_back(fill_later);
    }
    // The shape of the fault that the first region used to take: many
    // small requests, then growing ones in the band between the two sizes.
    sequences.push_back({48, 48, 300 * KiB, 48, 600 * KiB, 900 * KiB, large - 1, 48});

    for (const auto& sequence : sequences) {
        SCOPED_TRACE(::testing::PrintToString(sequence));
        check_sequence(sequence);
    }
}

TEST(RegionAllocator, ReallocKeepsTheBytes) {
    RegionAllocator allocator;
    auto* p = static_cast<char*>(allocator.Malloc(100));
    std::memset(p, 'x', 100);
    auto* q = static_cast<char*>(allocator.Realloc(p, 100, 300 * KiB));
    EXPECT_TRUE(std::all_of(q, q + 100, [](char c) { return c == 'x'; }));
    std::memset(q, 'y', 300 * KiB);
    EXPECT_EQ(allocator.Realloc(q, 300 * KiB, 10), q);  // shrinking keeps the block
}

TEST(RegionAllocator, RefusesRequestsThatCannotBeSized) {
    RegionAllocator allocator;
    EXPECT_EQ(allocator.Malloc(0), nullptr);
    EXPECT_THROW(allocator.Malloc(SIZE_MAX), std::bad_alloc);
    EXPECT_THROW(allocator.Malloc(SIZE_MAX - 20), std::bad_alloc);
}

}  // namespace
}  // namespace velmora
