// The parser's chunked scratch stack: records must come back in order and
// intact across chunk boundaries, whatever the pushes and drops before.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "json/json_value.h"
#include "json/scratch_stack.h"

namespace velmora {
namespace {

// The first chunk holds 256 values; the next ones 256, 512, 1024, ...
constexpr size_t kFirst = 4096 / sizeof(JsonValue);

JsonValue numbered(size_t i) { return JsonValue::make_number(static_cast<double>(i)); }

// Checks the stack against the model through every way of reading it.
void expect_same(const ScratchStack<JsonValue>& stack, const std::vector<size_t>& model, size_t first) {
    ASSERT_EQ(stack.size(), model.size());
    for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(stack[i].number, static_cast<double>(model[i])) << i;
    if (first > model.size()) return;
    std::vector<JsonValue> out(model.size() - first + 1);
    stack.copy_out(first, out.data());
    for (size_t i = first; i < model.size(); ++i)
        ASSERT_EQ(out[i - first].number, static_cast<double>(model[i])) << "from " << first << " at " << i;
    size_t seen = first;
    stack.for_each_run(first, [&](const JsonValue* run, size_t n) {
        ASSERT_GT(n, 0u);
        for (size_t k = 0; k < n; ++k) ASSERT_EQ(run[k].number, static_cast<double>(model[seen + k]));
        seen += n;
    });
    EXPECT_EQ(seen, model.size());
    const auto view = stack.view(first);
    for (size_t i = first; i < model.size(); ++i) ASSERT_EQ(view[i - first].number, static_cast<double>(model[i]));
}

TEST(JsonScratchStack, SizesAroundChunkBoundaries) {
    const size_t sizes[] = {0, 1, kFirst - 1, kFirst, kFirst + 1, 2 * kFirst - 1, 2 * kFirst, 2 * kFirst + 1,
                            4 * kFirst, 4 * kFirst + 3, 8 * kFirst + 1, 100000};
    for (size_t n : sizes) {
        ScratchStack<JsonValue> stack;
        std::vector<size_t> model;
        for (size_t i = 0; i < n; ++i) {
            stack.push_back(numbered(i));
            model.push_back(i);
        }
        for (size_t first : {size_t{0}, size_t{1}, kFirst - 1, kFirst, kFirst + 1, 2 * kFirst, n / 2, n})
            expect_same(stack, model, first);
    }
}

// Dropping to any point (a chunk's start or end included) and pushing
// again must reuse the chunks without losing or mixing records.
TEST(JsonScratchStack, ShrinkThenGrowAgain) {
    const size_t drops[] = {0, 1, kFirst - 1, kFirst, kFirst + 1, 2 * kFirst, 3 * kFirst, 4 * kFirst - 1};
    for (size_t drop : drops) {
        ScratchStack<JsonValue> stack;
        std::vector<size_t> model;
        for (size_t i = 0; i < 5 * kFirst; ++i) {
            stack.push_back(numbered(i));
            model.push_back(i);
        }
        stack.shrink_to(drop);
        model.resize(drop);
        expect_same(stack, model, 0);
        for (size_t i = 0; i < 3 * kFirst + 7; ++i) {
            stack.push_back(numbered(1000000 + i));
            model.push_back(1000000 + i);
        }
        expect_same(stack, model, drop);
        // Twice at the same point, and to the top: nothing changes.
        stack.shrink_to(stack.size());
        expect_same(stack, model, 0);
        stack.shrink_to(drop);
        stack.shrink_to(drop);
        model.resize(drop);
        expect_same(stack, model, 0);
    }
}

// Members are twice as large: their chunks hold half as many.
TEST(JsonScratchStack, MembersKeepTheirBytes) {
    ScratchStack<JsonMember> stack;
    static const char kKey[] = "key";
    const size_t n = 3 * (4096 / sizeof(JsonMember)) + 5;
    for (size_t i = 0; i < n; ++i) stack.push_back({kKey + i % 3, i, numbered(i)});
    std::vector<JsonMember> out(n);
    stack.copy_out(0, out.data());
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(out[i].key, kKey + i % 3);
        EXPECT_EQ(out[i].key_length, i);
        EXPECT_EQ(out[i].value.number, static_cast<double>(i));
        EXPECT_EQ(stack[i].key_length, i);
    }
}

}  // namespace
}  // namespace velmora
