// The record sort of large objects must give exactly the order and the
// survivors of a plain byte-wise sort where the last of a repeated key
// wins, for keys that share prefixes, differ only past eight bytes, or
// differ only by trailing NUL bytes (which the prefix cannot see).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "json/member_sort.h"

namespace velmora {
namespace {

using namespace std::string_literals;

struct Expected {
    std::string key;
    double value;
};

// The reference: std::map orders strings byte-wise as unsigned chars
// compare (char_traits<char>::compare is memcmp-like), shorter first.
std::vector<Expected> reference(const std::vector<std::string>& keys) {
    std::map<std::string, double> last;
    for (size_t i = 0; i < keys.size(); ++i) last[keys[i]] = static_cast<double>(i);
    std::vector<Expected> out;
    for (const auto& [key, value] : last) out.push_back({key, value});
    return out;
}

void expect_sorted_like_reference(const std::vector<std::string>& keys, const char* label) {
    JsonArena arena;
    std::vector<JsonMember> members;
    for (size_t i = 0; i < keys.size(); ++i)
        members.push_back({keys[i].data(), keys[i].size(), JsonValue::make_number(static_cast<double>(i))});
    const JsonObject sorted = sort_many_members(arena, members.data(), members.size());
    const std::vector<Expected> want = reference(keys);
    ASSERT_EQ(sorted.size, want.size()) << label;
    for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(std::string(sorted.members[i].key, sorted.members[i].key_length), want[i].key) << label << " at " << i;
        ASSERT_EQ(sorted.members[i].value.number, want[i].value) << label << " at " << i;
    }
}

TEST(JsonMemberSort, KeysThePrefixCannotTellApart) {
    std::mt19937 random(11);
    struct Shape {
        const char* label;
        std::vector<std::string> alphabet;
        size_t max_length;
    };
    const std::vector<Shape> shapes = {
        {"trailing NULs", {"a"s, "\0"s}, 10},
        {"shared eight-byte prefix", {"prefix-0"s, "prefix-0x"s, "prefix-0\0"s, "prefix-00"s, "y"s}, 3},
        {"short and empty keys", {""s, "a"s, "b"s, "\xff"s, "\x80"s}, 3},
        {"one key repeated", {"same-key-longer-than-eight"s}, 1},
        {"high bytes", {"\xff\xfe"s, "\x01"s, "\x7f"s, "\x80\x00"s}, 6},
    };
    for (const Shape& shape : shapes) {
        std::vector<std::string> keys;
        for (int i = 0; i < 3000; ++i) {
            std::string key;
            const size_t pieces = random() % (shape.max_length + 1);
            for (size_t p = 0; p < pieces; ++p) key += shape.alphabet[random() % shape.alphabet.size()];
            keys.push_back(key);
        }
        expect_sorted_like_reference(keys, shape.label);
    }
}

TEST(JsonMemberSort, DistinctKeysInScatteredOrder) {
    std::vector<std::string> keys;
    for (int i = 0; i < 20000; ++i) keys.push_back("k" + std::to_string((i * 7919) % 20000));
    expect_sorted_like_reference(keys, "distinct");
}

// The radix sort alone: stable, and right when some bytes are shared by
// every record and others are not.
TEST(JsonMemberSort, PrefixSortIsStable) {
    std::mt19937_64 random(5);
    for (uint64_t mask : {~uint64_t{0}, uint64_t{0xFF}, uint64_t{0xFF00000000000000}, uint64_t{0x0F0F00}, uint64_t{0}}) {
        std::vector<KeyRecord> records, spare(1000);
        for (size_t i = 0; i < 1000; ++i) records.push_back({(random() & mask) | 0x4200000000000000, i});
        std::vector<KeyRecord> want = records;
        std::stable_sort(want.begin(), want.end(),
                         [](const KeyRecord& a, const KeyRecord& b) { return a.prefix < b.prefix; });
        sort_by_prefix(records.data(), spare.data(), records.size());
        for (size_t i = 0; i < want.size(); ++i) {
            ASSERT_EQ(records[i].prefix, want[i].prefix) << std::hex << mask << " at " << i;
            ASSERT_EQ(records[i].index, want[i].index) << std::hex << mask << " at " << i;
        }
    }
}

}  // namespace
}  // namespace velmora
