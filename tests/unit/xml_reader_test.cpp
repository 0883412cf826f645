// The node pool's block discipline and the tree-building operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "support/block_watch.h"
#include "xmlreader/xml_document.h"

namespace velmora {
namespace {

// Logs the pool blocks taken and released on this thread while it lives:
// made before its pool, it sees every block until the pool is gone.  (Pools
// are large; tests keep them on the heap like the mapper does.)
struct BlockLog {
    std::vector<const char*> taken;
    std::vector<size_t> sizes;
    std::vector<const char*> released;
    WatchBlocks watching{watch()};

    BlockWatch watch() {
        BlockWatch o;
        o.taken = [](void* c, const char* block, size_t size) {
            static_cast<BlockLog*>(c)->taken.push_back(block);
            static_cast<BlockLog*>(c)->sizes.push_back(size);
        };
        o.released = [](void* c, const char* block) { static_cast<BlockLog*>(c)->released.push_back(block); };
        o.context = this;
        return o;
    }
};

uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
const char* aligned8(const char* p) { return p + ((8 - (address(p) & 7)) & 7); }

TEST(XmlDocumentModel, NewDocumentIsEmpty) {
    auto doc = std::make_unique<XmlDocument>();
    EXPECT_EQ(doc->kind(), NodeKind::Document);
    EXPECT_EQ(doc->name(), nullptr);
    EXPECT_EQ(doc->value(), nullptr);
    EXPECT_EQ(doc->name_length(), 0u);
    EXPECT_EQ(doc->value_length(), 0u);
    EXPECT_EQ(doc->first_child(), nullptr);
    EXPECT_EQ(doc->first_attribute(), nullptr);
    EXPECT_EQ(doc->parent(), nullptr);
    NodePool& pool = doc->pool();
    EXPECT_EQ(pool.current_block(), pool.area());
    EXPECT_EQ(pool.next_free(), aligned8(pool.area()));
    EXPECT_EQ(pool.block_end(), pool.area() + 65536);
    EXPECT_EQ(pool.shared_empty(), nullptr);
}

TEST(XmlNodePool, FirstNodeMakesTheSharedEmptyString) {
    BlockLog log;
    auto pool = std::make_unique<NodePool>();
    XmlNode* a = pool->new_node(NodeKind::Element);
    ASSERT_NE(pool->shared_empty(), nullptr);
    EXPECT_EQ(*pool->shared_empty(), 0);
    XmlNode* b = pool->new_node(NodeKind::Data);
    for (XmlNode* n : {a, b}) {
        EXPECT_EQ(n->name(), pool->shared_empty());
        EXPECT_EQ(n->value(), pool->shared_empty());
        EXPECT_EQ(n->name_length(), 0u);
        EXPECT_EQ(n->prefix(), nullptr);
        EXPECT_EQ(n->parent(), nullptr);
        EXPECT_EQ(n->first_child(), nullptr);
        EXPECT_EQ(n->first_attribute(), nullptr);
        EXPECT_EQ(address(n) % 8, 0u);
    }
    EXPECT_EQ(a->kind(), NodeKind::Element);
    EXPECT_EQ(b->kind(), NodeKind::Data);
    XmlAttribute* attribute = pool->new_attribute();
    EXPECT_EQ(attribute->name(), nullptr);
    EXPECT_EQ(attribute->value(), nullptr);
    EXPECT_EQ(attribute->parent(), nullptr);
    EXPECT_TRUE(log.taken.empty());
}

TEST(XmlNodePool, ReservationsAreEightAligned) {
    BlockLog log;
    auto pool = std::make_unique<NodePool>();
    char* a = pool->reserve_bytes(3);
    char* b = pool->reserve_bytes(1);
    char* c = pool->reserve_bytes(9);
    char* d = pool->reserve_bytes(0);
    EXPECT_EQ(address(a) % 8, 0u);
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(c, b + 8);
    EXPECT_EQ(d, c + 16);
    EXPECT_TRUE(log.taken.empty());
}

// How each kind of request that no longer fits the current block sizes the
// block it takes, and where the request lands in it.
TEST(XmlNodePool, BlockSizeFollowsTheRequest) {
    struct Case {
        const char* what;
        size_t reservation;  // 0: a node
        size_t block_size;
    };
    const Case cases[] = {
        {"node", 0, 65558},
        {"reservation of the area size", 65536, 65558},
        {"reservation just above the area size", 65537, 65559},
        {"big reservation", 300000, 300022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockLog log;
        auto pool = std::make_unique<NodePool>();
        // Leave less room in the built-in area than any request needs.
        pool->reserve_bytes(65536 - 8);
        ASSERT_TRUE(log.taken.empty());
        const char* old_next = pool->next_free();
        const char* got = c.reservation ? pool->reserve_bytes(c.reservation)
                                        : reinterpret_cast<char*>(pool->new_node(NodeKind::Element));
        ASSERT_EQ(log.taken.size(), 1u);
        EXPECT_EQ(log.sizes[0], c.block_size);
        EXPECT_EQ(pool->heap_blocks(), 1u);
        const char* block = log.taken[0];
        EXPECT_EQ(pool->current_block(), block);
        EXPECT_EQ(pool->block_end(), block + c.block_size);
        const char* link = aligned8(block);
        EXPECT_EQ(*reinterpret_cast<const char* const*>(link), pool->area());
        EXPECT_EQ(got, link + 8);
        EXPECT_LE(address(got) + (c.reservation ? c.reservation : sizeof(XmlNode)), address(pool->block_end()));
        // The rest of the built-in area is abandoned: the next small
        // request follows in the new block.
        char* after = pool->reserve_bytes(1);
        EXPECT_GE(address(after), address(block));
        EXPECT_LT(address(after), address(block) + c.block_size);
        EXPECT_NE(after, old_next);
    }
}

TEST(XmlNodePool, ExactFitTakesNoBlock) {
    BlockLog log;
    auto pool = std::make_unique<NodePool>();
    size_t used = static_cast<size_t>(pool->next_free() - pool->area());
    pool->reserve_bytes(65536 - used);
    EXPECT_EQ(pool->next_free(), pool->block_end());
    EXPECT_TRUE(log.taken.empty());
    pool->reserve_bytes(0);
    EXPECT_TRUE(log.taken.empty());
    pool->reserve_bytes(1);
    EXPECT_EQ(log.taken.size(), 1u);
}

TEST(XmlNodePool, NodesFillTheAreaBeforeTheFirstBlock) {
    BlockLog log;
    auto pool = std::make_unique<NodePool>();
    XmlNode* last_in_area = nullptr;
    XmlNode* node = nullptr;
    size_t count = 0;
    while (log.taken.empty()) {
        last_in_area = node;
        node = pool->new_node(NodeKind::Element);
        ++count;
    }
    // Everything up to the spill lies in the area, the spill does not.
    EXPECT_GE(address(last_in_area), address(pool->area()));
    EXPECT_LE(address(last_in_area + 1), address(pool->area()) + 65536);
    EXPECT_GT(address(last_in_area + 1) + sizeof(XmlNode), address(pool->area()) + 65536);
    EXPECT_EQ(reinterpret_cast<const char*>(node), aligned8(log.taken[0]) + 8);
    // The first node, the shared empty string padded to 8 bytes, then as
    // many nodes as fit behind them; the next one spills.
    EXPECT_EQ(count, 1 + (65536 - sizeof(XmlNode) - 8) / sizeof(XmlNode) + 1);
    // Each heap block then serves many nodes.
    while (log.taken.size() < 2) pool->new_node(NodeKind::Data);
    EXPECT_EQ(*reinterpret_cast<const char* const*>(aligned8(log.taken[1])), log.taken[0]);
}

TEST(XmlNodePool, ReleaseAllWithoutHeapBlocksResets) {
    BlockLog log;
    auto pool = std::make_unique<NodePool>();
    pool->new_node(NodeKind::Element);
    pool->reserve_bytes(100);
    pool->release_all();
    EXPECT_TRUE(log.released.empty());
    EXPECT_EQ(pool->next_free(), aligned8(pool->area()));
    EXPECT_EQ(pool->shared_empty(), nullptr);
    XmlNode* again = pool->new_node(NodeKind::Element);
    ASSERT_NE(pool->shared_empty(), nullptr);
    EXPECT_EQ(again->name(), pool->shared_empty());
}

TEST(XmlNodePool, ReleaseAllReturnsBlocksNewestFirst) {
    BlockLog log;
    auto pool = std::make_unique<NodePool>();
    pool->reserve_bytes(70000);
    pool->reserve_bytes(70000);
    pool->new_node(NodeKind::Element);
    pool->reserve_bytes(65536);
    ASSERT_EQ(log.taken.size(), 4u);
    EXPECT_EQ(pool->heap_blocks(), 4u);
    pool->release_all();
    std::vector<const char*> newest_first(log.taken.rbegin(), log.taken.rend());
    EXPECT_EQ(log.released, newest_first);
    EXPECT_EQ(pool->heap_blocks(), 0u);
    EXPECT_EQ(pool->current_block(), pool->area());
    EXPECT_EQ(pool->block_end(), pool->area() + 65536);
    EXPECT_EQ(pool->shared_empty(), nullptr);
}

TEST(XmlNodePool, DestroyingTheDocumentReleasesItsBlocks) {
    BlockLog log;
    {
        auto doc = std::make_unique<XmlDocument>();
        for (int i = 0; i < 2000; ++i) doc->pool().new_node(NodeKind::Element);
        ASSERT_EQ(log.taken.size(), 3u);
    }
    EXPECT_EQ(log.released.size(), 3u);
}

TEST(XmlTreeOps, AddChildLinksBothWays) {
    auto doc = std::make_unique<XmlDocument>();
    XmlNode* a = doc->pool().new_node(NodeKind::Element);
    XmlNode* b = doc->pool().new_node(NodeKind::Element);
    doc->add_child(a);
    EXPECT_EQ(doc->first_child(), a);
    EXPECT_EQ(doc->last_child(), a);
    EXPECT_EQ(a->prev_sibling(), nullptr);
    EXPECT_EQ(a->next_sibling(), nullptr);
    EXPECT_EQ(a->parent(), doc.get());
    doc->add_child(b);
    EXPECT_EQ(doc->first_child(), a);
    EXPECT_EQ(doc->last_child(), b);
    EXPECT_EQ(a->next_sibling(), b);
    EXPECT_EQ(b->prev_sibling(), a);
    EXPECT_EQ(b->next_sibling(), nullptr);
    EXPECT_EQ(b->parent(), doc.get());

    doc->detach_children();
    EXPECT_EQ(doc->first_child(), nullptr);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), nullptr);
}

TEST(XmlTreeOps, AttributesListAndDetach) {
    auto doc = std::make_unique<XmlDocument>();
    XmlNode* e = doc->pool().new_node(NodeKind::Element);
    XmlAttribute* x = doc->pool().new_attribute();
    XmlAttribute* y = doc->pool().new_attribute();
    e->add_attribute(x);
    e->add_attribute(y);
    EXPECT_EQ(e->first_attribute(), x);
    EXPECT_EQ(e->last_attribute(), y);
    EXPECT_EQ(x->next_attribute(), y);
    EXPECT_EQ(y->prev_attribute(), x);
    EXPECT_EQ(x->prev_attribute(), nullptr);
    EXPECT_EQ(y->next_attribute(), nullptr);
    EXPECT_EQ(y->parent(), e);

    e->detach_attributes();
    EXPECT_EQ(e->first_attribute(), nullptr);
    EXPECT_EQ(x->parent(), nullptr);
    // The stored link is still there, but a detached attribute ends a walk.
    EXPECT_EQ(x->next_attribute_, y);
    EXPECT_EQ(x->next_attribute(), nullptr);
}

}  // namespace
}  // namespace velmora
