// The RapidJSON document types of the test twin of the mapping: the XML
// tree mapped into a document first, then written.  The library writes
// straight from the member plans (xmlmapper/direct_json.h); this slower,
// plainer path is what the tests compare it with.
//
// The document's stack takes its memory from CheckedAllocator
// (sink_writer.h), which throws std::bad_alloc; its pool runs on the
// region allocator below, which throws the same way.
#pragma once

#include <rapidjson/document.h>

#include "xmlmapper/sink_writer.h"

#include <cstdlib>
#include <new>

namespace velmora {

// Where the document's pool takes its chunks from: large regions, handed
// out in order and released together when the pool goes.  A document of
// hundreds of megabytes then lies in a few regions backed by huge pages
// instead of thousands of separately faulted heap blocks.  The pool frees
// chunks only when it is cleared as a whole, so single frees are ignored.
class RegionAllocator {
public:
    static const bool kNeedFree = true;
    RegionAllocator() = default;
    RegionAllocator(const RegionAllocator&) = delete;
    RegionAllocator& operator=(const RegionAllocator&) = delete;
    ~RegionAllocator();

    void* Malloc(size_t size);
    void* Realloc(void* p, size_t old_size, size_t new_size);
    static void Free(void*) {}

    // Blocks are carved on sixteen-byte steps from the current region.  The
    // first region has kFirstRegionRoom bytes, later ones kRegionRoom; a
    // request of kLargeRequest or more, or one that a fresh region could
    // not hold, gets a region of its own.
    static constexpr size_t kHeader = 16;
    static constexpr size_t kFirstRegionRoom = (size_t{256} << 10) - kHeader;
    static constexpr size_t kRegionRoom = (size_t{32} << 20) - kHeader;
    static constexpr size_t kLargeRequest = size_t{1} << 20;
    // Bytes left unused behind each region: the compact writer reads
    // strings sixteen bytes at a time, and a string that ends a region
    // must not send such a read past the region's allocation.
    static constexpr size_t kSlack = 16;

    struct Region;

private:
    Region* new_region(size_t room);
    void* large_block(size_t size, size_t rounded);
    Region* regions_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

using MappedDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<RegionAllocator>, CheckedAllocator>;
using MappedValue = MappedDocument::ValueType;

}  // namespace velmora
