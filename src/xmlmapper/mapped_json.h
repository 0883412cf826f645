// The RapidJSON types of the mapping, over an allocator that throws.
//
// RapidJSON's own CrtAllocator hands a failed malloc back as null, and the
// document, its pool, its stack and the writer use that pointer unchecked,
// so running out of memory would crash the host.  CheckedAllocator throws
// std::bad_alloc instead, which the conversion frame turns into
// VELMORA_ERROR_MEMORY.  Apart from that it behaves as CrtAllocator: the
// document keeps its memory-pool allocator in default settings.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>

#include <cstdlib>
#include <new>

namespace velmora {

struct CheckedAllocator {
    static const bool kNeedFree = true;
    void* Malloc(size_t size) {
        if (!size) return nullptr;
        void* p = std::malloc(size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    void* Realloc(void* p, size_t, size_t new_size) {
        if (new_size == 0) {
            std::free(p);
            return nullptr;
        }
        void* q = std::realloc(p, new_size);
        if (!q) throw std::bad_alloc();
        return q;
    }
    static void Free(void* p) { std::free(p); }
};

using MappedDocument =
    rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::MemoryPoolAllocator<CheckedAllocator>, CheckedAllocator>;
using MappedValue = MappedDocument::ValueType;
using MappedTextBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, CheckedAllocator>;

}  // namespace velmora
