// The JSON arena's warmed blocks: where the filling stops to tell the
// helper, how far it is asked to go (a lead, less where the rest of the
// text is expected to need less, never past the block), which blocks are
// warmed, and that trees read with the helper are the trees read without
// it.  The arena hands out multiples of 8 bytes, so its edges are crossed
// 8 bytes before, at and after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "json/json_parser.h"
#include "json/json_value.h"
#include "support/test_support.h"
#include "text/memory_sink.h"
#include "text/text_buffer.h"
#include "xmlwriter/render_document.h"

namespace velmora {
namespace {

using velmora_test::repeated_to;

constexpr size_t kStep = JsonArena::kWarmStep;
constexpr size_t kLead = JsonArena::kWarmLead;
constexpr size_t kTextSize = size_t{8} << 20;

// An arena whose first block (40 MiB) is warmed for a text of 8 MiB, taken
// by a first request of 64 bytes that tells the reader at `told` bytes
// into the text.  The text is only pointed into, never read.
struct WarmedArena {
    explicit WarmedArena(size_t told) : text(kTextSize) {
        arena.expect(size_t{40} << 20);
        arena.follow_text(text.data(), text.size());
        first = static_cast<char*>(arena.allocate(64, text.data() + told));
    }
    // Allocates from the next free byte up to `end`.
    char* allocate_to(const char* end) {
        return static_cast<char*>(arena.allocate(static_cast<size_t>(end - arena.next_free())));
    }
    std::vector<char> text;
    JsonArena arena;
    char* first = nullptr;
};

// The filling stops a step past the request that passes the last stop;
// with half the text read, the helper is asked as far past it as the
// tree so far.
TEST(JsonArenaWarming, TheFillingStopsEveryStep) {
    for (const long over : {-8L, 0L, 8L}) {
        SCOPED_TRACE(over);
        WarmedArena w(kTextSize / 2);
        JsonArena& arena = w.arena;
        ASSERT_TRUE(arena.warming());
        EXPECT_EQ(arena.fill_stop(), w.first + 64 + kStep);
        EXPECT_EQ(arena.warm_target(), w.first + 64 + 64);
        const char* stop = arena.fill_stop();
        const char* target = arena.warm_target();
        const char* end = stop + over;
        char* filled = w.allocate_to(end);
        std::memset(filled, 0x5A, static_cast<size_t>(end - filled));
        if (over <= 0) {
            EXPECT_EQ(arena.fill_stop(), stop);
            EXPECT_EQ(arena.warm_target(), target);
        } else {
            EXPECT_EQ(arena.fill_stop(), end + kStep);
            EXPECT_EQ(arena.warm_target(), end + (end - w.first));
        }
    }
}

// The lead: the expected rest of the tree (here the tree so far) up to
// kWarmLead; and never past the block, with a text that expects far more
// tree than the room left (one byte of it read).
TEST(JsonArenaWarming, TheLeadAndTheBlocksEnd) {
    for (const long over : {-8L, 0L, 8L}) {
        SCOPED_TRACE(over);
        {
            WarmedArena w(kTextSize / 2);
            const char* end = w.first + kLead + over;
            w.allocate_to(end);
            EXPECT_EQ(w.arena.warm_target(), end + std::min<size_t>(kLead + over, kLead));
        }
        {
            WarmedArena w(1);
            const char* block_end = w.arena.block_end();
            const char* end = block_end - (kLead + over);
            w.allocate_to(end);
            EXPECT_EQ(w.arena.warm_target(), std::min(block_end, end + kLead));
            w.allocate_to(block_end);
            EXPECT_EQ(w.arena.warm_target(), block_end);
            EXPECT_EQ(w.arena.fill_stop(), block_end);
        }
    }
}

// Blocks of BlockWarming::kFrom bytes or more are warmed when the text is
// followed (a request of its own size takes the block), a block 8 bytes
// smaller is not, nor any block of an arena that does not follow it.
TEST(JsonArenaWarming, WhichBlocksAreWarmed) {
    std::vector<char> text(1000);
    constexpr size_t kHeader = 16;
    for (const bool follow : {true, false}) {
        for (const long over : {-8L, 0L, 8L}) {
            SCOPED_TRACE(testing::Message() << over << (follow ? " following" : " not following"));
            JsonArena arena;
            if (follow) arena.follow_text(text.data(), text.size());
            const size_t block = BlockWarming::kFrom + over;
            arena.allocate(block - kHeader);
            ASSERT_EQ(arena.reserved(), block);
            const bool warmed = follow && over >= 0;
            EXPECT_EQ(arena.warming(), warmed);
            EXPECT_EQ(arena.warm_target(), warmed ? arena.block_end() : nullptr);
            EXPECT_EQ(arena.fill_stop(), arena.block_end());
            arena.stop_warming();
            EXPECT_FALSE(arena.warming());
        }
    }
}

struct Read {
    std::string jsonx;
    bool warmed_at_end = false;
    size_t reserved = 0;
    const char* target = nullptr;
};

Read read_tree(const std::string& json, bool follow) {
    TextBuffer text;
    EXPECT_TRUE(text.assign(json.data(), json.size()));
    JsonArena arena;
    arena.expect(json.size() / 4);
    if (follow) arena.follow_text(text.data(), text.size());
    JsonValue root;
    EXPECT_TRUE(parse_array(text.data(), text.size(), arena, root));
    arena.stop_warming();
    Read read{{}, arena.warming(), arena.reserved(), arena.warm_target()};
    MemorySink sink;
    render_document(sink.sink(), root, XmlFormat::Jsonx, {}, {});
    read.jsonx.assign(sink.data(), sink.size());
    return read;
}

// Trees of several blocks, the later ones warmed: small arrays and objects, strings and
// numbers; and a text whose second half holds ten times the containers
// of its first.  The JSONx is the same byte for byte.
TEST(JsonArenaWarming, TreesReadWithTheHelperAreTheTreesReadWithout) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"small containers", "[" + repeated_to("[1,2],{\"k\":true,\"v\":[null]},", size_t{4} << 20) + "0]"},
        {"sparse, then dense",
         "[" + repeated_to("\"" + std::string(300, 's') + "\",", size_t{2} << 20) +
             repeated_to("[[]],[0],", size_t{4} << 20) + "0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Read plain = read_tree(c.text, false);
        const Read warmed = read_tree(c.text, true);
        EXPECT_EQ(plain.target, nullptr);
        EXPECT_NE(warmed.target, nullptr);
        EXPECT_FALSE(warmed.warmed_at_end);
        EXPECT_EQ(warmed.reserved, plain.reserved);
        EXPECT_GT(warmed.reserved, BlockWarming::kFrom);
        EXPECT_TRUE(warmed.jsonx == plain.jsonx) << "the JSONx differs";
    }
}

}  // namespace
}  // namespace velmora
