// The parser's chunked scratch stack: records must come back in order and
// intact across chunk boundaries, whatever the pushes and drops before.
#include <gtest/gtest.h>

#include <algorithm>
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
        // The chunks made: the smallest chain of kFirst, kFirst, 2 kFirst,
        // ... records that holds n, a model of the doubling.
        size_t chunks_hold = 0;
        for (size_t chunk = kFirst; chunks_hold < n; chunk = chunks_hold) chunks_hold += chunk;
        EXPECT_EQ(stack.reserved_bytes(), chunks_hold * sizeof(JsonValue)) << n << " records";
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

// Records of a size that does not divide a page (a member record where
// pointers take 4 bytes is 24 bytes): the first chunk holds the largest
// power of two of them that fits in the page, 128 of 24 bytes.  Chunk
// sizes show in the runs the stack hands out, one per chunk, and are held
// against a plain model at each boundary, one below and one above.
struct TwentyFourBytes {
    uint64_t a, b, c;
};

template <class T>
std::vector<size_t> expected_runs(size_t n) {
    size_t first = 1;
    while (first * 2 * sizeof(T) <= 4096) first *= 2;
    std::vector<size_t> runs;
    for (size_t chunk = first, done = 0; done < n; chunk = done) {
        runs.push_back(std::min(chunk, n - done));
        done += runs.back();
    }
    return runs;
}

template <class T>
void check_runs_around_boundaries(T (*make)(size_t), size_t (*id)(const T&)) {
    const size_t first = expected_runs<T>(1 << 20).front();
    for (size_t edge : {first, 2 * first, 4 * first}) {
        for (size_t n : {edge - 1, edge, edge + 1}) {
            ScratchStack<T> stack;
            for (size_t i = 0; i < n; ++i) stack.push_back(make(i));
            std::vector<size_t> runs;
            size_t next = 0;
            stack.for_each_run(0, [&](const T* run, size_t count) {
                runs.push_back(count);
                for (size_t k = 0; k < count; ++k) ASSERT_EQ(id(run[k]), next + k);
                next += count;
            });
            EXPECT_EQ(runs, expected_runs<T>(n)) << n << " records of " << sizeof(T) << " bytes";
            // Dropping to the boundary and growing past it again.
            stack.shrink_to(n - 1);
            stack.push_back(make(n - 1));
            stack.push_back(make(n));
            for (size_t i = 0; i <= n; ++i) ASSERT_EQ(id(stack[i]), i) << n;
        }
    }
}

TEST(JsonScratchStack, FirstChunkIsAPowerOfTwoOfRecords) {
    check_runs_around_boundaries<TwentyFourBytes>(
        [](size_t i) { return TwentyFourBytes{i, ~i, i * 3}; }, [](const TwentyFourBytes& r) { return size_t(r.a); });
    check_runs_around_boundaries<JsonValue>(
        [](size_t i) { return numbered(i); }, [](const JsonValue& v) { return static_cast<size_t>(v.number); });
    check_runs_around_boundaries<JsonMember>(
        [](size_t i) { return JsonMember{"k", i, numbered(i)}; }, [](const JsonMember& m) { return m.key_length; });
    EXPECT_EQ(expected_runs<TwentyFourBytes>(129), (std::vector<size_t>{128, 1}));
}

}  // namespace
}  // namespace velmora
