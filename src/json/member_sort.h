// The key order of an object with many members.
//
// Members are not moved while sorting: small records of (the first eight
// key bytes as a number, position) are, by a radix sort that passes over
// the records once per key byte that differs among them, and only runs of
// records with equal prefixes look at the keys themselves.  Positions
// break ties, so of a repeated key the one written last sorts last.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "json/json_value.h"
#include "json/read_cases.h"

namespace velmora {

// Objects with more members than this, when out of order, are sorted by
// records rather than by moving the members themselves.
inline constexpr size_t kManyMembers = 64;

struct KeyRecord {
    uint64_t prefix;  // the first eight key bytes, big end first, zero-filled
    size_t index;     // position in document order
};

uint64_t key_prefix(const char* key, size_t length);

// Sorts records by prefix, stably, using `spare` (room for n records).
void sort_by_prefix(KeyRecord* records, KeyRecord* spare, size_t n);

namespace member_sort_detail {

// Room for 2n records, freed with it.
class RecordRoom {
public:
    explicit RecordRoom(size_t n);
    RecordRoom(const RecordRoom&) = delete;
    RecordRoom& operator=(const RecordRoom&) = delete;
    ~RecordRoom();
    KeyRecord* records() { return records_; }

private:
    KeyRecord* records_;
};

// Whether two keys with equal prefixes are the same key.
inline bool same_key(const JsonMember& a, const JsonMember& b) {
    if (a.key_length != b.key_length) return false;
    // Up to eight bytes the prefix is the key (zero fill aside, which the
    // lengths settle).
    return a.key_length <= 8 || std::memcmp(a.key + 8, b.key + 8, a.key_length - 8) == 0;
}

// Sorts runs of equal prefixes by their whole keys, stably.
template <class Members>
void order_equal_prefixes(KeyRecord* records, size_t n, const Members& members) {
    for (size_t a = 0; a < n;) {
        size_t b = a + 1;
        bool one_key = true;
        while (b < n && records[b].prefix == records[a].prefix) {
            one_key = one_key && same_key(members[records[a].index], members[records[b].index]);
            ++b;
        }
        if (!one_key) {
            std::stable_sort(records + a, records + b, [&members](const KeyRecord& x, const KeyRecord& y) {
                const JsonMember& l = members[x.index];
                const JsonMember& r = members[y.index];
                return compare_keys(l.key, l.key_length, r.key, r.key_length) < 0;
            });
        }
        a = b;
    }
}

// The members in the records' order.
template <class Members>
struct SortedMembers {
    const Members& members;
    const KeyRecord* records;
    const JsonMember& operator[](size_t k) const { return members[records[k].index]; }
};

}  // namespace member_sort_detail

// Gathers the n members, given in document order by members[i] (anything
// that indexes like an array), in key order into new room in the arena,
// keeping of each repeated key the last only; each repetition is noted in
// `cases`, when given.
template <class Members>
JsonObject sort_many_members(JsonArena& arena, const Members& members, size_t n, ReadCases* cases = nullptr) {
    using namespace member_sort_detail;
    RecordRoom room(n);
    KeyRecord* const records = room.records();
    for (size_t i = 0; i < n; ++i) records[i] = {key_prefix(members[i].key, members[i].key_length), i};
    sort_by_prefix(records, records + n, n);
    order_equal_prefixes(records, n, members);
    JsonMember* const sorted = allocate_members(arena, n);
    size_t kept = 0;
    size_t run = 0;  // where the run of twins that ends at k began
    for (size_t k = 0; k < n; ++k) {
#if defined(__GNUC__)
        // The members are read in key order, scattered in memory.
        if (k + 8 < n) __builtin_prefetch(&members[records[k + 8].index]);
#endif
        const JsonMember& member = members[records[k].index];
        // Of a run of twins, only the last written, which sorts last, stays.
        if (k + 1 < n && records[k + 1].prefix == records[k].prefix &&
            same_key(member, members[records[k + 1].index]))
            continue;
        if (cases && k > run) note_repeated_keys(*cases, SortedMembers<Members>{members, records}, run, k + 1);
        run = k + 1;
        sorted[kept++] = member;
    }
    return {sorted, kept};
}

}  // namespace velmora
