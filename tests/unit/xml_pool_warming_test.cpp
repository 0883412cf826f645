// The node pool's warmed blocks: where the carving stops to tell the
// helper, how far the helper is asked to go (a lead, less where the rest
// of the text is expected to need less, never past the block), which
// blocks are warmed, and that trees read with the helper are the trees
// read without it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "text/memory_sink.h"
#include "text/text_buffer.h"
#include "xmlmapper/direct_json.h"
#include "xmlreader/xml_document.h"

namespace velmora {
namespace {

using velmora_test::repeated_to;

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
const char* aligned8(const char* p) { return p + ((8 - (address(p) & 7)) & 7); }

constexpr size_t kStep = NodePool::kWarmStep;
constexpr size_t kLead = NodePool::kWarmLead;

// A pool that expects a text of 8 MiB, its first block (40 MiB) taken by
// one node whose request tells the parser at `told` bytes into the text.
// The text is only pointed into, never read.
struct WarmedPool {
    explicit WarmedPool(size_t told) : text(kTextSize) {
        pool->expect_text(text.size(), text.data());
        pool->reserve_bytes(NodePool::kAreaSize);  // the whole area
        first = reinterpret_cast<char*>(pool->new_node(NodeKind::Element, text.data() + told));
        first_end = first + sizeof(XmlNode);
    }
    // The tree bytes carved up to `end`: the area's, then the block's.
    size_t tree_to(const char* end) const { return NodePool::kAreaSize + static_cast<size_t>(end - first); }
    // Reserves from the next free byte up to `end`.
    char* reserve_to(const char* end) {
        const char* start = aligned8(pool->next_free());
        return pool->reserve_bytes(static_cast<size_t>(end - start));
    }

    static constexpr size_t kTextSize = size_t{8} << 20;
    std::vector<char> text;
    std::unique_ptr<NodePool> pool = std::make_unique<NodePool>();
    char* first = nullptr;
    char* first_end = nullptr;
};

// The carving stops a step past the request that passes the last stop,
// not before: requests ending one byte before the stop, at it and one
// byte past it.  At each stop the helper is asked to warm as far past it
// as the tree so far, since half the text is read.
TEST(XmlPoolWarming, TheCarvingStopsEveryStep) {
    for (long over = -1; over <= 1; ++over) {
        SCOPED_TRACE(over);
        WarmedPool w(WarmedPool::kTextSize / 2);
        NodePool& pool = *w.pool;
        ASSERT_TRUE(pool.warming());
        ASSERT_EQ(pool.heap_blocks(), 1u);
        EXPECT_EQ(pool.resident_end(), w.first_end + kStep);
        EXPECT_EQ(pool.warm_target(), w.first_end + w.tree_to(w.first_end));
        const char* stop = pool.resident_end();
        const char* target = pool.warm_target();
        const char* end = stop + over;
        char* filled = w.reserve_to(end);
        std::memset(filled, 0x5A, static_cast<size_t>(end - filled));
        if (over <= 0) {
            EXPECT_EQ(pool.resident_end(), stop);
            EXPECT_EQ(pool.warm_target(), target);
        } else {
            EXPECT_EQ(pool.resident_end(), end + kStep);
            EXPECT_EQ(pool.warm_target(), end + w.tree_to(end));
        }
    }
}

// The lead: what the rest of the text is expected to need (here the tree
// so far, half the text being read) up to kWarmLead; trees one byte
// short of the lead, at it and one past it.
TEST(XmlPoolWarming, TheLeadIsTheExpectedRestUpToItsLength) {
    for (long over = -1; over <= 1; ++over) {
        SCOPED_TRACE(over);
        WarmedPool w(WarmedPool::kTextSize / 2);
        const size_t tree = kLead + over;
        const char* end = w.first + (tree - NodePool::kAreaSize);
        ASSERT_EQ(w.tree_to(end), tree);
        w.reserve_to(end);
        EXPECT_EQ(w.pool->warm_target(), end + std::min(tree, kLead));
    }
}

// Never past the block: the room left behind a stop one byte short of the
// lead, exactly the lead and one byte more, with a text that expects far
// more tree than that (one byte of it read).
TEST(XmlPoolWarming, TheHelperStaysInsideTheBlock) {
    for (long over = -1; over <= 1; ++over) {
        SCOPED_TRACE(over);
        WarmedPool w(1);
        const char* block_end = w.pool->block_end();
        const char* end = block_end - (kLead + over);
        w.reserve_to(end);
        EXPECT_EQ(w.pool->warm_target(), std::min(block_end, end + kLead));
        EXPECT_EQ(w.pool->resident_end(), end + kStep);
        // The last requests reach the block's end.
        w.reserve_to(block_end);
        EXPECT_EQ(w.pool->warm_target(), block_end);
        EXPECT_EQ(w.pool->resident_end(), block_end);
    }
}

// Blocks of kWarmFrom bytes or more are warmed, in a pool that knows its
// text; a block one byte smaller is not, nor any block of a pool without
// the text (the plain twin, whose large blocks fill by huge-page faults).
TEST(XmlPoolWarming, WhichBlocksAreWarmed) {
    std::vector<char> text(1000);
    for (const bool with_text : {true, false}) {
        for (size_t size = NodePool::kWarmFrom - 1; size <= NodePool::kWarmFrom + 1; ++size) {
            SCOPED_TRACE(testing::Message() << size << (with_text ? " with the text" : " without"));
            auto pool = std::make_unique<NodePool>();
            pool->expect_text(text.size(), with_text ? text.data() : nullptr);
            pool->reserve_bytes(NodePool::kAreaSize);
            // A reservation larger than the next block gets one of its own.
            pool->reserve_bytes(size - NodePool::kBlockOverhead);
            ASSERT_EQ(static_cast<size_t>(pool->block_end() - pool->current_block()), size);
            const bool warmed = with_text && size >= NodePool::kWarmFrom;
            EXPECT_EQ(pool->warming(), warmed);
            EXPECT_EQ(pool->warm_target(), warmed ? pool->block_end() : nullptr);
            EXPECT_EQ(pool->resident_end(), pool->block_end());
            pool->stop_warming();
            EXPECT_FALSE(pool->warming());
        }
    }
}

// ---- whole trees, with the helper and without ------------------------------

struct Read {
    std::string json;
    bool warmed_at_end = false;
    size_t blocks = 0;
    const char* target = nullptr;
    const char* tree_end = nullptr;
    const char* block_end = nullptr;
};

Read read_tree(const std::string& xml, bool warm) {
    // Padded as the scans need.
    TextBuffer text;
    EXPECT_TRUE(text.assign(xml.data(), xml.size()));
    auto doc = std::make_unique<XmlDocument>();
    doc->pool().expect_text(text.size(), warm ? text.data() : nullptr);
    doc->parse(text.data());
    const NodePool& pool = doc->pool();
    Read read{{}, pool.warming(), pool.heap_blocks(), pool.warm_target(), pool.next_free(), pool.block_end()};
    MemorySink sink;
    write_json(*doc, sink.sink());
    read.json.assign(sink.data(), sink.size());
    return read;
}

// Trees of several warmed blocks (the first 5 times the text, then 64
// MiB): elements that take 22 tree bytes per text byte, a steady mix of
// attributes and text, and a text whose second half needs ten times the
// tree its first half does.  The JSON is the same byte for byte, and the
// helper is stopped when the parse ends.  For the steady text the last
// request ends near the tree's end: the helper never warmed much past
// what the tree used.
TEST(XmlPoolWarming, TreesReadWithTheHelperAreTheTreesReadWithout) {
    const struct {
        const char* what;
        std::string text;
        bool steady;
    } cases[] = {
        {"empty elements", "<r>" + repeated_to("<a/>", size_t{4} << 20) + "</r>", true},
        {"a steady mix",
         "<r>" + repeated_to("<item id='7' k=\"v\">some text &amp; more</item>\n", size_t{6} << 20) + "</r>", true},
        {"sparse, then dense",
         "<r>" + repeated_to("<t>" + std::string(200, 'x') + "</t>", size_t{3} << 20) +
             repeated_to("<b/>", size_t{2} << 20) + "</r>",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Read plain = read_tree(c.text, false);
        const Read warmed = read_tree(c.text, true);
        EXPECT_EQ(plain.target, nullptr);
        ASSERT_NE(warmed.target, nullptr);
        EXPECT_FALSE(warmed.warmed_at_end);
        EXPECT_GE(warmed.blocks, 2u);
        EXPECT_EQ(warmed.blocks, plain.blocks);
        EXPECT_TRUE(warmed.json == plain.json) << "the JSON differs";
        EXPECT_LE(warmed.target, warmed.block_end);
        if (c.steady) {
            EXPECT_LT(std::max(warmed.target, warmed.tree_end) - std::min(warmed.target, warmed.tree_end), 64 << 10);
        }
    }
}

}  // namespace
}  // namespace velmora
