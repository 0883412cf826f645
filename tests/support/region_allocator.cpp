#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "memory/page_advice.h"
#include "memory/poisoning.h"
#include "support/mapped_json.h"

namespace velmora {

struct RegionAllocator::Region {
    Region* previous;
    size_t size;  // bytes behind the header that blocks may use
};

static_assert(sizeof(RegionAllocator::Region) <= RegionAllocator::kHeader, "the header holds the region's record");

RegionAllocator::~RegionAllocator() {
    while (regions_) {
        Region* previous = regions_->previous;
        unpoison_room(regions_, kHeader + regions_->size + kSlack);
        std::free(regions_);
        regions_ = previous;
    }
}

RegionAllocator::Region* RegionAllocator::new_region(size_t room) {
    auto* region = static_cast<Region*>(std::malloc(kHeader + room + kSlack));
    if (!region) throw std::bad_alloc();
    advise_huge_pages(region, kHeader + room);
    region->size = room;
    // Nothing in a region is in use until it is handed out.
    poison_room(reinterpret_cast<char*>(region) + kHeader, room + kSlack);
    return region;
}

void* RegionAllocator::Malloc(size_t size) {
    if (!size) return nullptr;
    if (size > SIZE_MAX - kHeader - kSlack - 15) throw std::bad_alloc();
    const size_t rounded = (size + 15) & ~static_cast<size_t>(15);
    if (size >= kLargeRequest) return large_block(size, rounded);
    if (static_cast<size_t>(end_ - next_) < rounded) {
        // Regions start small and grow, so that a small document stays
        // small.  A request that the fresh region could not hold whole gets
        // a region of its own instead.
        const size_t room = end_ ? kRegionRoom : kFirstRegionRoom;
        if (rounded > room) return large_block(size, rounded);
        Region* region = new_region(room);
        region->previous = regions_;
        regions_ = region;
        next_ = reinterpret_cast<char*>(region) + kHeader;
        end_ = next_ + room;
    }
    void* p = next_;
    next_ += rounded;
    unpoison_block(p, size, end_);
    return p;
}

void* RegionAllocator::large_block(size_t size, size_t rounded) {
    Region* region = new_region(rounded);
    // Linked behind the current region, so that the current one stays in
    // use for the requests that follow.
    if (regions_) {
        region->previous = regions_->previous;
        regions_->previous = region;
    } else {
        region->previous = nullptr;
        regions_ = region;
        next_ = end_ = nullptr;
    }
    char* p = reinterpret_cast<char*>(region) + kHeader;
    unpoison_block(p, size, p + region->size);
    return p;
}

void* RegionAllocator::Realloc(void* p, size_t old_size, size_t new_size) {
    if (new_size <= old_size) return p;
    void* q = Malloc(new_size);
    if (p && old_size) std::memcpy(q, p, old_size);
    return q;
}

}  // namespace velmora
