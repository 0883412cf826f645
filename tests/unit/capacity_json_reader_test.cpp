// The capacities of the JSON reader crossed one below, at and one above:
// the chunks of its scratch stacks, the blocks of the arena, the member
// count from which objects are sorted by key records, the eight-byte key
// prefixes of that sort, the ends of the text where whitespace and digits
// stop being read many bytes at a time, and the digit counts and scales
// where numbers leave their shortcuts.  Every document is checked against
// the model of capacity_json_support.h.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/capacity_json_support.h"
#include "convert/json_to_xml.h"
#include "json/json_value.h"
#include "support/json_tree.h"

namespace capacity_json {
namespace {

using velmora::JsonArena;
using velmora::JsonMember;
using velmora::JsonValue;

// Records per chunk of the scratch stacks: the first chunk is one 4 KiB
// page, the second as large again, then each twice the one before.
constexpr size_t kValueChunk = 4096 / sizeof(JsonValue);
constexpr size_t kMemberChunk = 4096 / sizeof(JsonMember);

std::vector<size_t> around(size_t n) { return {n - 1, n, n + 1}; }

void expect_converts(const Node& root, const std::string& label) {
    const std::string json = to_json(root);
    const std::string got = to_xml(json);
    const std::string want = document(root);
    EXPECT_TRUE(got == want) << label << ": " << first_difference(got, want);
}

// Numbers that tell apart every value of a document.
class Counter {
public:
    Node next() { return number(static_cast<long long>(n_++)); }
    std::vector<Node> run(size_t count) {
        std::vector<Node> out;
        for (size_t i = 0; i < count; ++i) out.push_back(next());
        return out;
    }

private:
    long long n_ = 0;
};

// Arrays whose values fill the first chunks of the value stack to one
// below, exactly and one past their ends; containers opened at, just
// before and just after a chunk's start, whose values straddle it and
// whose close drops the stack back to it; siblings that reuse the chunks
// their elder siblings made.
TEST(CapacityJsonReader, ValueStackChunks) {
    struct Shape {
        std::string label;
        size_t before;               // values of the root before the inner arrays
        std::vector<size_t> inner;   // sizes of sibling inner arrays
        size_t after;                // values of the root after them
    };
    std::vector<Shape> shapes;
    for (size_t edge : {kValueChunk, 2 * kValueChunk, 4 * kValueChunk}) {
        for (size_t n : around(edge)) shapes.push_back({"flat " + std::to_string(n), n, {}, 0});
        // The inner array opens with the stack at the edge: its values start
        // the next chunk, and its close drops the stack to the edge itself.
        for (size_t before : around(edge)) {
            shapes.push_back({"inner at " + std::to_string(before), before, {1, 2}, 1});
            shapes.push_back({"long inner at " + std::to_string(before), before, {edge, edge + 1}, 3});
        }
    }
    for (size_t n : around(kValueChunk)) shapes.push_back({"siblings " + std::to_string(n), 0, {n, n, n, 1, n}, 0});
    shapes.push_back({"growing siblings", 5, {kValueChunk - 1, 2 * kValueChunk + 1, 4 * kValueChunk - 1, 3}, 2});
    shapes.push_back({"shrinking siblings", 0, {4 * kValueChunk + 1, 2 * kValueChunk, kValueChunk - 1, 0}, 1});

    for (const Shape& s : shapes) {
        Counter c;
        std::vector<Node> items = c.run(s.before);
        for (size_t n : s.inner) items.push_back(array(c.run(n)));
        for (Node& n : c.run(s.after)) items.push_back(std::move(n));
        expect_converts(array(std::move(items)), s.label);
    }

    // Nested three deep, each level opened one value before a chunk edge.
    Counter c;
    std::vector<Node> deepest = c.run(2 * kValueChunk + 1);
    std::vector<Node> middle = c.run(kValueChunk / 2);
    middle.push_back(array(std::move(deepest)));
    for (Node& n : c.run(kValueChunk)) middle.push_back(std::move(n));
    std::vector<Node> outer = c.run(kValueChunk - 1);
    outer.push_back(array(std::move(middle)));
    outer.push_back(c.next());
    expect_converts(array(std::move(outer)), "nested across edges");
}

// The same for the member stack, whose records are twice as large, with
// members in order (kept where they lie) and reversed (sorted from the
// stack itself, across its chunks).
TEST(CapacityJsonReader, MemberStackChunks) {
    const auto key = [](size_t i) {
        const std::string digits = std::to_string(i);
        return "m" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
    };
    struct Shape {
        std::string label;
        size_t before, inner, after;
        bool reversed;
    };
    std::vector<Shape> shapes;
    for (size_t edge : {kMemberChunk, 2 * kMemberChunk, 4 * kMemberChunk}) {
        for (size_t n : around(edge)) {
            shapes.push_back({"flat " + std::to_string(n), n, 0, 0, false});
            shapes.push_back({"flat reversed " + std::to_string(n), n, 0, 0, true});
            shapes.push_back({"inner object at " + std::to_string(n), n, 3, 2, false});
            shapes.push_back({"long inner object at " + std::to_string(n), n, edge + 1, 1, true});
        }
    }
    for (const Shape& s : shapes) {
        Counter c;
        std::vector<std::pair<std::string, Node>> members;
        size_t k = 0;
        for (size_t i = 0; i < s.before; ++i) members.push_back({key(k++), c.next()});
        if (s.inner) {
            std::vector<std::pair<std::string, Node>> inner;
            for (size_t i = 0; i < s.inner; ++i) inner.push_back({key(i), c.next()});
            if (s.reversed) std::reverse(inner.begin(), inner.end());
            members.push_back({key(k++), object(std::move(inner))});
        }
        for (size_t i = 0; i < s.after; ++i) members.push_back({key(k++), c.next()});
        if (s.reversed && !s.inner) std::reverse(members.begin(), members.end());
        expect_converts(object(std::move(members)), s.label);
    }

    // Arrays inside objects inside arrays: both stacks at their edges at once.
    Counter c;
    std::vector<Node> rows;
    for (size_t r = 0; r < 3; ++r) {
        std::vector<std::pair<std::string, Node>> members;
        for (size_t i = 0; i + 1 < kMemberChunk; ++i) members.push_back({key(i), c.next()});
        members.push_back({key(kMemberChunk - 1), array(c.run(kValueChunk + r))});
        members.push_back({key(kMemberChunk), c.next()});
        rows.push_back(object(std::move(members)));
    }
    expect_converts(array(std::move(rows)), "both stacks");
}

// Arena blocks are filled exactly, one record short and one over: arrays
// take 16 bytes per value, objects 32 per member.  Under the address
// sanitizer the arena's unused room is poisoned, so a value written past
// what was handed out is caught.
TEST(CapacityJsonReader, ArenaBlocksThroughDocuments) {
    constexpr size_t kFirstRoom = (size_t{64} << 10) - 16;  // the first block less its header
    constexpr size_t kSecondRoom = (size_t{128} << 10) - 16;
    const size_t values_in_first = kFirstRoom / sizeof(JsonValue);
    const size_t values_in_second = kSecondRoom / sizeof(JsonValue);
    const size_t members_in_first = kFirstRoom / sizeof(JsonMember);
    for (size_t n : around(values_in_first)) {
        Counter c;
        expect_converts(array(c.run(n)), "array of " + std::to_string(n));
        // Two inner arrays and the root's two values: n values in all.
        Counter d;
        std::vector<Node> two{array(d.run(1000)), array(d.run(n - 1002))};
        expect_converts(array(std::move(two)), "two arrays, " + std::to_string(n) + " values");
        // The first block filled (or not) by the first inner array, the
        // second block by the second one.
        Counter e;
        std::vector<Node> blocks{array(e.run(values_in_first)), array(e.run(n - values_in_first + values_in_second))};
        expect_converts(array(std::move(blocks)), "second block, " + std::to_string(n));
    }
    for (size_t n : around(members_in_first)) {
        Counter c;
        std::vector<std::pair<std::string, Node>> members;
        for (size_t i = 0; i < n; ++i) members.push_back({"k" + std::to_string(100000 + i), c.next()});
        expect_converts(object(members), "object of " + std::to_string(n));
        // Out of order: the sorted members go to new room in the arena.
        std::reverse(members.begin(), members.end());
        expect_converts(object(std::move(members)), "reversed object of " + std::to_string(n));
    }
}

// The arena itself: requests that fill a block exactly, by one byte more
// or less (sizes round up to eight), a request too large for a standard
// block, and block sizes doubling from 64 KiB up to 64 MiB and staying
// there.  A request lands right behind the one before exactly when the
// block still had room for it.
TEST(CapacityJsonArena, BlocksFillExactly) {
    constexpr size_t kHeader = 16;  // two words at the start of every block
    constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;
    struct Request {
        size_t bytes;
        bool behind_previous;
    };
    struct Row {
        const char* label;
        std::vector<Request> requests;
    };
    const size_t first = 64 * kKiB - kHeader;
    const size_t second = 128 * kKiB - kHeader;
    const std::vector<Row> rows = {
        {"fills the first block", {{first - 8, false}, {8, true}, {1, false}}},
        {"rounds up into the last word", {{first - 8, false}, {7, true}, {1, false}}},
        {"one byte past the block", {{first - 8, false}, {9, false}, {8, true}}},
        {"one request, one short", {{first - 1, false}, {1, false}}},
        {"one request, exact", {{first, false}, {1, false}}},
        {"one request, one over", {{first + 1, false}, {1, false}}},
        {"second block doubled", {{first, false}, {second - 8, false}, {8, true}, {8, false}}},
        {"second block one over", {{first, false}, {second + 1, false}, {8, false}}},
        {"nothing fits a full block", {{first - 8, false}, {0, true}, {8, true}, {0, true}, {1, false}}},
    };
    for (const Row& row : rows) {
        JsonArena arena;
        std::vector<std::pair<unsigned char*, size_t>> given;
        unsigned char* previous_end = nullptr;
        for (size_t i = 0; i < row.requests.size(); ++i) {
            const Request& r = row.requests[i];
            auto* p = static_cast<unsigned char*>(arena.allocate(r.bytes));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << row.label << ", request " << i;
            if (i > 0) {
                EXPECT_EQ(p == previous_end, r.behind_previous) << row.label << ", request " << i;
            }
            if (r.bytes) std::memset(p, static_cast<int>(0x40 + i), r.bytes);
            given.push_back({p, r.bytes});
            previous_end = p + ((r.bytes + 7) & ~size_t{7});
        }
        for (size_t i = 0; i < given.size(); ++i) {
            for (size_t b = 0; b < given[i].second; ++b)
                ASSERT_EQ(given[i].first[b], 0x40 + i) << row.label << ", request " << i << " byte " << b;
        }
    }

    // Block by block: a word that opens the block, a request for all but
    // the last word of its room, and that last word.  Block k holds 64 KiB
    // << k up to 64 MiB, after which blocks stay at 64 MiB: a smaller block
    // would not take the middle request behind the first word, a larger
    // one would take the next block's first word.  Only the ends of the
    // big requests are touched.
    JsonArena arena;
    unsigned char* previous_end = nullptr;
    for (int k = 0; k < 13; ++k) {
        const size_t block = std::min((64 * kKiB) << k, 64 * kMiB);
        auto* opening = static_cast<unsigned char*>(arena.allocate(8));
        if (k > 0) {
            EXPECT_NE(opening, previous_end) << "block " << (k - 1) << " has room left";
        }
        const size_t middle = block - kHeader - 16;
        auto* big = static_cast<unsigned char*>(arena.allocate(middle));
        EXPECT_EQ(big, opening + 8) << "block " << k << " is smaller than " << block;
        auto* last = static_cast<unsigned char*>(arena.allocate(8));
        EXPECT_EQ(last, big + middle) << "block " << k;
        big[0] = big[middle - 1] = 0x5A;
        std::memset(opening, 0xA5, 8);
        std::memset(last, 0xA5, 8);
        EXPECT_EQ(big[0], 0x5A);
        EXPECT_EQ(big[middle - 1], 0x5A);
        previous_end = last + 8;
    }
}

// Fills the arena's next blocks, which must be of `sizes` bytes in turn:
// an opening word, a middle up to the block's last word, and that word,
// each right behind the one before; the word after a block lands
// elsewhere.  A block smaller than its size cannot hold the middle, a
// larger one would take the next block's opening word.
void expect_blocks(JsonArena& arena, const std::vector<size_t>& sizes, const std::string& label) {
    constexpr size_t kHeader = 16;
    unsigned char* previous_end = nullptr;
    for (size_t k = 0; k < sizes.size(); ++k) {
        auto* opening = static_cast<unsigned char*>(arena.allocate(8));
        if (previous_end) {
            EXPECT_NE(opening, previous_end) << label << ": block " << (k - 1) << " has room left";
        }
        const size_t middle = sizes[k] - kHeader - 16;
        auto* big = static_cast<unsigned char*>(arena.allocate(middle));
        EXPECT_EQ(big, opening + 8) << label << ": block " << k << " is smaller than " << sizes[k];
        auto* last = static_cast<unsigned char*>(arena.allocate(8));
        EXPECT_EQ(last, big + middle) << label << ": block " << k;
        big[0] = big[middle - 1] = 0x5A;
        std::memset(opening, 0xA5, 8);
        std::memset(last, 0xA5, 8);
        previous_end = last + 8;
    }
    auto* next = static_cast<unsigned char*>(arena.allocate(8));
    EXPECT_NE(next, previous_end) << label << ": the last block is larger than " << sizes.back();
}

// A first block sized by the hint: whole pages, no smaller than the usual
// 64 KiB nor larger than the 64 MiB ceiling, doubling from there without
// passing the ceiling, and a hint given after the first block changes
// nothing.  Each block is measured as above: its room taken whole behind
// one word, and the next word landing elsewhere.
TEST(CapacityJsonArena, FirstBlockFromTheHint) {
    constexpr size_t kHeader = 16;
    constexpr size_t kKiB = 1024, kMiB = 1024 * 1024;
    struct Row {
        size_t hint;
        bool after_first;
        size_t first, second;
    };
    const std::vector<Row> rows = {
        {64 * kKiB - 1, false, 64 * kKiB, 128 * kKiB},
        {64 * kKiB, false, 64 * kKiB, 128 * kKiB},
        {64 * kKiB + 1, false, 68 * kKiB, 136 * kKiB},
        {68 * kKiB - 1, false, 68 * kKiB, 136 * kKiB},
        {68 * kKiB, false, 68 * kKiB, 136 * kKiB},
        {68 * kKiB + 1, false, 72 * kKiB, 144 * kKiB},
        // Doubling stops at the largest block: a second block one page
        // step under it, exactly it, and what would pass it.
        {32 * kMiB - 4 * kKiB, false, 32 * kMiB - 4 * kKiB, 64 * kMiB - 8 * kKiB},
        {32 * kMiB - 1, false, 32 * kMiB, 64 * kMiB},
        {32 * kMiB, false, 32 * kMiB, 64 * kMiB},
        {32 * kMiB + 1, false, 32 * kMiB + 4 * kKiB, 64 * kMiB},
        {64 * kMiB - 1, false, 64 * kMiB, 64 * kMiB},
        {64 * kMiB, false, 64 * kMiB, 64 * kMiB},
        {64 * kMiB + 1, false, 64 * kMiB, 64 * kMiB},
        {SIZE_MAX, false, 64 * kMiB, 64 * kMiB},
        {1 * kMiB, true, 64 * kKiB, 128 * kKiB},
    };
    for (const Row& row : rows) {
        const std::string label = "hint " + std::to_string(row.hint) + (row.after_first ? " late" : "");
        JsonArena arena;
        if (row.after_first) {
            arena.allocate(8);
            arena.expect(row.hint);
            arena.allocate(row.first - kHeader - 8);  // the rest of the first block
            expect_blocks(arena, {row.second}, label);
        } else {
            arena.expect(row.hint);
            expect_blocks(arena, {row.first, row.second}, label);
        }
    }
}

// Documents read with the first block sized from a quarter of their text:
// texts whose quarter is one byte under, at and over the 64 KiB of the
// usual first block, or at the 1 MiB where the hint stops, holding a root
// array whose values fill that block's room less one, exactly, or one more.
TEST(CapacityJsonReader, FirstBlockSizedFromTheText) {
    struct Row {
        size_t text_size;
        size_t block;
    };
    const std::vector<Row> rows = {
        {4 * (64 * 1024) - 1, 64 * 1024},
        {4 * (64 * 1024), 64 * 1024},
        {4 * (64 * 1024 + 1), 68 * 1024},
        // The hint stops at 1 MiB: texts of a quarter a page under it, a
        // byte under it, at it and past it.
        {4 * (1024 * 1024 - 4096), 1024 * 1024 - 4096},
        {4 * (1024 * 1024) - 4, 1024 * 1024},
        {4 * (1024 * 1024), 1024 * 1024},
        {4 * (1024 * 1024) + 4, 1024 * 1024},
    };
    // The hint itself: a quarter of the text up to kLargestBlockHint.
    EXPECT_EQ(velmora::first_block_hint(4 * velmora::kLargestBlockHint - 4), velmora::kLargestBlockHint - 1);
    EXPECT_EQ(velmora::first_block_hint(4 * velmora::kLargestBlockHint), velmora::kLargestBlockHint);
    EXPECT_EQ(velmora::first_block_hint(4 * velmora::kLargestBlockHint + 4), velmora::kLargestBlockHint);
    for (const Row& row : rows) {
        // The blocks such a text's arena takes: the first one of `block`
        // bytes, then twice that.
        JsonArena arena;
        arena.expect(velmora::first_block_hint(row.text_size));
        expect_blocks(arena, {row.block, 2 * row.block}, "text " + std::to_string(row.text_size));
        const size_t values = (row.block - 16) / sizeof(JsonValue);
        for (size_t n : around(values)) {
            Counter c;
            const Node root = array(c.run(n));
            std::string json = to_json(root);
            ASSERT_LT(json.size(), row.text_size);
            json.insert(json.size() - 1, row.text_size - json.size(), ' ');
            const std::string got = to_xml(json);
            const std::string want = document(root);
            EXPECT_TRUE(got == want) << "text " << row.text_size << ", " << n << " values: "
                                     << first_difference(got, want);
        }
    }
}

// Key sets that the record sort of big objects must order exactly as a
// byte-wise sort does: keys of seven, eight and nine bytes and longer
// sharing their first bytes, differing only past the eighth, or only by
// trailing NUL bytes, which the zero-filled prefix cannot see; keys that
// share every byte position but one; short keys.
std::vector<std::pair<std::string, std::vector<std::string>>> key_pools() {
    using namespace std::string_literals;
    std::vector<std::pair<std::string, std::vector<std::string>>> pools;
    std::vector<std::string> eight;
    const std::string tails = "\0" "0h~\xff"s;
    for (char a : tails) {
        eight.push_back("abcdefg"s + a);
        for (char b : tails) {
            eight.push_back("abcdefg"s + a + b);
            for (char c : tails) eight.push_back("abcdefg"s + a + b + c);
        }
    }
    eight.push_back("abcdefg");
    eight.push_back("abcdef");
    pools.push_back({"around eight bytes", eight});
    // Keys of one length that differ in their last byte only, so that they
    // sit next to each other once sorted: the nine-byte ones share their
    // whole prefix, and only their lengths and last bytes tell them apart.
    for (size_t length : {7, 8, 9}) {
        std::vector<std::string> last_differs;
        for (int c = 0; c < 140; ++c)
            last_differs.push_back(std::string("abcdefgh").substr(0, length - 1) + static_cast<char>(c * 7 % 256));
        pools.push_back({std::to_string(length) + " bytes, the last differs", last_differs});
    }
    std::vector<std::string> one_byte, all_but_one;
    for (int c = 0; c < 100; ++c) one_byte.push_back("abc"s + static_cast<char>(0x20 + c) + "efgh");
    all_but_one = one_byte;
    all_but_one.back() = "zbc efgh";
    pools.push_back({"one byte differs", one_byte});
    pools.push_back({"one key differs elsewhere", all_but_one});
    std::vector<std::string> long_keys, short_keys;
    for (int i = 0; i < 100; ++i) long_keys.push_back("shared-prefix-" + std::to_string(i % 10) + std::string(i / 10, '.'));
    for (int i = 0; i < 300; ++i)
        short_keys.push_back(std::string(1, static_cast<char>('A' + i % 26)) + (i < 26 ? "" : std::to_string(i)));
    pools.push_back({"long keys equal in eight bytes", long_keys});
    pools.push_back({"short keys", short_keys});
    return pools;
}

// Orders of n members over a pool of distinct keys (sorted first).
std::vector<std::pair<std::string, std::vector<std::string>>> member_orders(std::vector<std::string> pool, size_t n,
                                                                            std::mt19937& random) {
    std::sort(pool.begin(), pool.end());
    std::vector<std::pair<std::string, std::vector<std::string>>> orders;
    if (pool.size() >= n) {
        std::vector<std::string> ascending(pool.begin(), pool.begin() + static_cast<long>(n));
        orders.push_back({"ascending", ascending});
        std::vector<std::string> v = ascending;
        std::reverse(v.begin(), v.end());
        orders.push_back({"descending", v});
        v = ascending;
        std::shuffle(v.begin(), v.end(), random);
        orders.push_back({"shuffled", v});
        v = ascending;
        std::swap(v[n - 2], v[n - 1]);
        orders.push_back({"last two swapped", v});
        // Where the member stack's chunks end (or at the end): the runs
        // are checked for order one by one, and across their joints.
        std::vector<size_t> edges;
        for (size_t edge : {kMemberChunk, 2 * kMemberChunk})
            if (edge < n) edges.push_back(edge);
        if (edges.empty()) edges.push_back(n - 1);
        v = ascending;
        for (size_t edge : edges) std::swap(v[edge - 1], v[edge]);
        orders.push_back({"swapped at the chunk edges", v});
        v = ascending;
        for (size_t edge : edges) v[edge] = v[edge - 1];
        orders.push_back({"repeated at the chunk edges", v});
        v = ascending;
        v.back() = v[n - 2];
        orders.push_back({"ascending, last repeated", v});
    }
    std::vector<std::string> repeats;
    for (size_t i = 0; i < n; ++i) repeats.push_back(pool[random() % std::min(pool.size(), n / 2 + 1)]);
    orders.push_back({"shuffled with repeats", repeats});
    orders.push_back({"one key throughout", std::vector<std::string>(n, pool[pool.size() / 2])});
    return orders;
}

// Objects of 63, 64 and 65 members (repeats counted) are sorted two ways,
// objects past the member stack's first chunk sort across chunks; both
// by the reader and by make_object, which has the same threshold.
TEST(CapacityJsonReader, ManyMembersThreshold) {
    std::mt19937 random(64);
    std::vector<size_t> counts = around(64);
    for (size_t n : around(kMemberChunk)) counts.push_back(n);
    counts.push_back(2 * kMemberChunk + 1);
    for (const auto& [pool_label, pool] : key_pools()) {
        for (size_t n : counts) {
            for (const auto& [order_label, keys] : member_orders(pool, n, random)) {
                const std::string label = pool_label + ", " + std::to_string(n) + " members " + order_label;
                std::vector<std::pair<std::string, Node>> members;
                for (size_t i = 0; i < keys.size(); ++i) members.push_back({keys[i], number(static_cast<long long>(i))});
                const Node root = object(members);
                expect_converts(root, label);

                JsonArena arena;
                std::vector<JsonMember> records;
                for (size_t i = 0; i < keys.size(); ++i)
                    records.push_back({keys[i].data(), keys[i].size(), JsonValue::make_number(static_cast<double>(i))});
                const velmora::JsonObject made = velmora::make_object(arena, records.data(), records.size());
                const auto kept = kept_members(root);
                ASSERT_EQ(made.size, kept.size()) << label;
                for (size_t i = 0; i < kept.size(); ++i) {
                    ASSERT_EQ(std::string(made.members[i].key, made.members[i].key_length), kept[i].first) << label;
                    ASSERT_EQ(g16(made.members[i].value.number), kept[i].second->text) << label << " at " << i;
                }
            }
        }
    }
}

// Whitespace is skipped sixteen bytes at a time while sixteen remain
// before the end of the text, and digits eight at a time while eight
// remain.  Runs and numbers end at every distance from the end, in a text
// buffer without a byte to spare behind its terminator.
TEST(CapacityJsonReader, TextEndsAtEveryDistance) {
    const std::string space = " \t\n\v\f\r";
    const std::string one = document(array({number(1)}));
    for (size_t n = 0; n <= 40; ++n) {
        std::string run;
        for (size_t i = 0; i < n; ++i) run += space[(i * 7 + n) % space.size()];
        const struct {
            std::string json;
            std::string expected;
        } cases[] = {
            {"[1" + run + "]", one},
            {"[" + run + "1]", one},
            {"[1" + run, kHeader},
            {"[1," + run, kHeader},
            {"{\"k\"" + run + ":" + run + "true" + run + "}", document(object({{"k", boolean(true)}}))},
        };
        for (const auto& c : cases) {
            ExactParse parsed(c.json);
            EXPECT_EQ(parsed.render(), c.expected) << "run of " << n << " in " << quote(c.json);
        }
    }
    const std::string digits = "98765432109876543210987";
    for (size_t d = 1; d <= 20; ++d) {
        const std::string mantissa = digits.substr(0, d);
        for (const std::string& number_text :
             {mantissa, std::string(d, '0') + "1", "0." + mantissa, mantissa + "." + mantissa, mantissa + "e-" + std::to_string(d)}) {
            for (size_t pad = 0; pad <= 9; ++pad) {
                const std::string json = "[" + number_text + "]" + std::string(pad, ' ');
                ExactParse parsed(json);
                EXPECT_EQ(parsed.render(), document(array({number(number_text)}))) << json;
            }
            ExactParse cut("[" + number_text);
            EXPECT_EQ(cut.render(), kHeader) << "cut after " << number_text;
            ExactParse followed("[" + number_text + ",-" + number_text + "]");
            EXPECT_EQ(followed.render(), document(array({number(number_text), number("-" + number_text)})))
                << number_text;
        }
    }
}

// Where numbers leave their shortcuts: 15 significant digits and scales
// of 10^22 for one exact operation, 19 digits and the table of powers from
// 10^-300 for the product with a truncated power, and the exponent that
// stops growing at 10^9; digits counted with their leading zeros or not.  Each must read as the C library reads it, or be
// refused (the header alone) when it is beyond the range of a double.
TEST(CapacityJsonReader, NumberShortcutThresholds) {
    const std::string digits = "98765432109876543210987";
    std::vector<std::string> texts;
    for (size_t n : {14, 15, 16, 18, 19, 20}) {
        const std::string m = digits.substr(0, n);
        for (long scale : {-23L, -22L, -21L, 21L, 22L, 23L, -301L, -300L, -299L, -330L, 287L, 288L, 289L}) {
            texts.push_back(m + "e" + std::to_string(scale));
            const size_t frac = n / 2;
            texts.push_back(m.substr(0, n - frac) + "." + m.substr(n - frac) + "e" + std::to_string(scale + static_cast<long>(frac)));
            texts.push_back("-0000000000" + m + "e" + std::to_string(scale));
        }
    }
    for (const char* t : {"1e999999999", "1e1000000000", "1e1000000001", "1e-999999999", "1e-1000000000",
                          "1e-1000000001", "0e1000000001", "0.0000000000001e1000000000", "1234567890123456789e-1000000001",
                          "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "1e308", "1e309",
                          "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9406564584124654e-324",
                          "2.4703282292062327e-324", "2.4703282292062328e-324", "1e-400", "-1e-400",
                          // One significant digit leaves too few bits below the product's
                          // top for the truncated power; two are enough.
                          "1e30", "2e30", "3e30", "1e-30", "2e-30", "3e-30",
                          // The product's result at the top of the range of doubles.
                          "17976931348623157e292", "17976931348623158e292", "17976931348623159e292"}) {
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        const double v = std::strtod(t.c_str(), nullptr);
        const std::string expected = std::isinf(v) ? kHeader : document(array({number(t)}));
        EXPECT_EQ(to_xml("[" + t + "]"), expected) << t;
        // The text shows 16 digits; the value read must be the nearest
        // double itself.
        const ExactParse parsed("[" + t + "]");
        ASSERT_EQ(parsed.ok(), !std::isinf(v)) << t;
        if (parsed.ok()) {
            const double ours = parsed.root().array().items[0].number;
            EXPECT_EQ(std::memcmp(&ours, &v, sizeof v), 0) << t << " read as " << std::hexfloat << ours << ", not " << v;
        }
    }
}

}  // namespace
}  // namespace capacity_json
