#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/huge_pages.h"
#include "xmlmapper/mapped_json.h"

namespace velmora {

namespace {

constexpr size_t kRegionSize = size_t{32} << 20;

// Bytes left unused behind each region: the compact writer reads strings
// sixteen bytes at a time, and a string that ends a region must not send
// such a read past the region's allocation.
constexpr size_t kSlack = 16;

}  // namespace

struct RegionAllocator::Region {
    Region* previous;
};

RegionAllocator::~RegionAllocator() {
    while (regions_) {
        Region* previous = regions_->previous;
        std::free(regions_);
        regions_ = previous;
    }
}

void* RegionAllocator::Malloc(size_t size) {
    if (!size) return nullptr;
    size = (size + 15) & ~static_cast<size_t>(15);
    if (size < size_t{1} << 20 && static_cast<size_t>(end_ - next_) < size) {
        // Regions start small and grow, so that a small document stays small.
        const size_t region_size = regions_ ? kRegionSize : size_t{256} << 10;
        auto* region = static_cast<Region*>(std::malloc(region_size + kSlack));
        if (!region) throw std::bad_alloc();
        advise_huge_pages(region, region_size);
        region->previous = regions_;
        regions_ = region;
        next_ = reinterpret_cast<char*>(region) + 16;
        end_ = reinterpret_cast<char*>(region) + region_size;
    }
    if (size < size_t{1} << 20) {
        void* p = next_;
        next_ += size;
        return p;
    }
    // A large request gets a region of its own, linked behind the current
    // one so that the current one stays in use.
    if (size > SIZE_MAX - 16 - kSlack) throw std::bad_alloc();
    auto* region = static_cast<Region*>(std::malloc(size + 16 + kSlack));
    if (!region) throw std::bad_alloc();
    advise_huge_pages(region, size + 16);
    if (regions_) {
        region->previous = regions_->previous;
        regions_->previous = region;
    } else {
        region->previous = nullptr;
        regions_ = region;
        next_ = end_ = nullptr;
    }
    return reinterpret_cast<char*>(region) + 16;
}

void* RegionAllocator::Realloc(void* p, size_t old_size, size_t new_size) {
    if (new_size <= old_size) return p;
    void* q = Malloc(new_size);
    if (p && old_size) std::memcpy(q, p, old_size);
    return q;
}

}  // namespace velmora
