#include "json/member_sort.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "memory/page_advice.h"

namespace velmora {

namespace member_sort_detail {

// Big enough to be worth huge pages; freed at the end of the sort.
RecordRoom::RecordRoom(size_t n) {
    if (n > SIZE_MAX / 2 / sizeof(KeyRecord)) throw std::bad_alloc();
    const size_t bytes = 2 * n * sizeof(KeyRecord);
    records_ = static_cast<KeyRecord*>(std::malloc(bytes));
    if (!records_) throw std::bad_alloc();
    advise_huge_pages(records_, bytes);
}

RecordRoom::~RecordRoom() { std::free(records_); }

}  // namespace member_sort_detail

uint64_t key_prefix(const char* key, size_t length) {
    uint64_t v = 0;
    const size_t n = length < 8 ? length : 8;
    for (size_t i = 0; i < 8; ++i) v = (v << 8) | (i < n ? static_cast<unsigned char>(key[i]) : 0u);
    return v;
}

void sort_by_prefix(KeyRecord* records, KeyRecord* spare, size_t n) {
    // One pass counts every byte position at once.
    size_t counts[8][256] = {};
    for (size_t i = 0; i < n; ++i) {
        const uint64_t p = records[i].prefix;
        for (int d = 0; d < 8; ++d) ++counts[d][(p >> (8 * d)) & 0xFF];
    }
    KeyRecord* from = records;
    KeyRecord* to = spare;
    // The least significant byte first; each pass is stable.
    for (int d = 0; d < 8; ++d) {
        size_t* count = counts[d];
        // A byte that all records share orders nothing: keys often share
        // their first bytes.
        bool shared = false;
        for (int b = 0; b < 256 && !shared; ++b) shared = count[b] == n;
        if (shared) continue;
        size_t offset = 0;
        for (int b = 0; b < 256; ++b) {
            const size_t c = count[b];
            count[b] = offset;
            offset += c;
        }
        for (size_t i = 0; i < n; ++i) to[count[(from[i].prefix >> (8 * d)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != records) std::memcpy(static_cast<void*>(records), from, n * sizeof(KeyRecord));
}

}  // namespace velmora
