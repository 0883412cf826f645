// The node pool's block discipline and the tree-building operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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
        // The area, a block of 64 KiB and one of 128 KiB.
        for (int i = 0; i < 2000; ++i) doc->pool().new_node(NodeKind::Element);
        ASSERT_EQ(log.taken.size(), 2u);
    }
    EXPECT_EQ(log.released.size(), 2u);
}

constexpr size_t kOverhead = NodePool::kBlockOverhead;

// Takes the blocks of a pool by reserving each whole, in the size the
// pool would give it next, and logs their sizes.  Nothing is written: the
// large blocks never become resident.
std::vector<size_t> block_sizes(size_t text_size, size_t blocks) {
    BlockLog log;
    auto pool = std::make_unique<NodePool>();
    if (text_size) pool->expect_text(text_size);
    pool->reserve_bytes(NodePool::kAreaSize);  // the whole area
    while (log.sizes.size() < blocks) pool->reserve_bytes(pool->next_block_payload());
    EXPECT_EQ(pool->heap_blocks(), blocks);
    return log.sizes;
}

// The first heap block holds five times the text, at least the area's
// size and at most kLargestBlock; each text size is the last one on a
// side of a limit, or the first past it.
TEST(XmlNodePool, FirstBlockFollowsTheText) {
    const size_t cap = NodePool::kLargestBlock;
    const struct {
        size_t text_size;
        size_t payload;
    } cases[] = {
        {0, 65536},         {13106, 65536}, {13107, 65536},          {13108, 65540},
        {100000, 500000},   {cap / 5 - 1, cap - 9}, {cap / 5, cap - 4}, {cap / 5 + 1, cap},
        {SIZE_MAX / 2, cap},
    };
    static_assert(NodePool::kLargestBlock % 5 == 4, "cap / 5 * 5 lies 4 below the cap");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text_size);
        EXPECT_EQ(block_sizes(c.text_size, 1), std::vector<size_t>{c.payload + kOverhead});
    }
    // A node, the first request that no longer fits the area, takes the
    // same block.
    BlockLog log;
    auto pool = std::make_unique<NodePool>();
    pool->expect_text(100000);
    pool->reserve_bytes(NodePool::kAreaSize);
    pool->new_node(NodeKind::Element);
    EXPECT_EQ(log.sizes, std::vector<size_t>{500000 + kOverhead});
}

// Each later block is twice the one before, up to kLargestBlock: from the
// area's size on the sizes double exactly to the cap and stay there; a
// first block whose double lies just under the cap keeps it, one whose
// double lies just over gets the cap.  Released as taken, newest first.
TEST(XmlNodePool, BlocksDoubleUpToTheCap) {
    std::vector<size_t> doubling;
    for (size_t payload = NodePool::kAreaSize; payload <= NodePool::kLargestBlock; payload *= 2)
        doubling.push_back(payload + kOverhead);
    ASSERT_EQ(doubling.size(), 11u);
    doubling.push_back(NodePool::kLargestBlock + kOverhead);
    EXPECT_EQ(block_sizes(0, doubling.size()), doubling);
    const size_t cap = NodePool::kLargestBlock;
    static_assert(NodePool::kLargestBlock / 10 * 10 == NodePool::kLargestBlock - 4, "the doubles lie 4 under the cap");
    EXPECT_EQ(block_sizes(cap / 10, 2), (std::vector<size_t>{cap / 2 - 2 + kOverhead, cap - 4 + kOverhead}));
    EXPECT_EQ(block_sizes(cap / 10 + 1, 2), (std::vector<size_t>{cap / 2 + 3 + kOverhead, cap + kOverhead}));
}

// A block smaller than kHugeAdviceFrom becomes resident ahead of the
// carving, a page past the request and kResidentStep bytes or more at a
// time, never past its end; a larger one is left to the huge-page faults.
// Reservations end one byte before the resident part's end, at it and one
// byte after it, and every byte reserved is written.
TEST(XmlNodePool, ResidentPartFollowsTheCarving) {
    const auto round_page = [](uintptr_t a) { return (a + 4095) & ~uintptr_t{4095}; };
    for (long over = -1; over <= 1; ++over) {
        SCOPED_TRACE(over);
        BlockLog log;
        auto pool = std::make_unique<NodePool>();
        pool->expect_text(200000);  // a first block of 1,000,000 bytes
        pool->reserve_bytes(NodePool::kAreaSize);
        XmlNode* first = pool->new_node(NodeKind::Element);
        ASSERT_EQ(log.taken.size(), 1u);
        const char* block = log.taken[0];
        const uintptr_t link = address(aligned8(block));
        EXPECT_EQ(address(pool->resident_end()), round_page(link + NodePool::kResidentStep));
        // Up to the resident end, then `over` bytes beyond it.
        const char* resident = pool->resident_end();
        const char* start = aligned8(pool->next_free());
        const size_t fill = static_cast<size_t>(resident - start) + over;
        char* filler = pool->reserve_bytes(fill);
        ASSERT_EQ(address(filler) % 8, 0u);
        std::memset(filler, 0x5A, fill);
        const uintptr_t end = address(filler + fill);
        if (over <= 0) {
            EXPECT_EQ(pool->resident_end(), resident);
        } else {
            EXPECT_EQ(address(pool->resident_end()), round_page(address(resident) + NodePool::kResidentStep));
        }
        EXPECT_GE(address(pool->resident_end()), end);
        // The rest of the block, in reservations of 100 KiB: the resident
        // part stays ahead of each by less than a step and a page, and
        // stops at the block's end.
        while (address(pool->resident_end()) < address(pool->block_end())) {
            const size_t room = static_cast<size_t>(pool->block_end() - aligned8(pool->next_free()));
            const size_t n = std::min<size_t>(room, 100 << 10);
            char* p = pool->reserve_bytes(n);
            std::memset(p, 0x5A, n);
            EXPECT_GE(address(pool->resident_end()), address(p + n));
            EXPECT_LT(address(pool->resident_end()) - address(p + n), NodePool::kResidentStep + 4096);
            EXPECT_LE(address(pool->resident_end()), address(pool->block_end()));
        }
        EXPECT_EQ(log.taken.size(), 1u);
        // The reservations wrote nothing over the node before them.
        EXPECT_EQ(first->kind(), NodeKind::Element);
    }
    // A block of its own, just under, at and over kHugeAdviceFrom.
    for (size_t size = NodePool::kHugeAdviceFrom - 1; size <= NodePool::kHugeAdviceFrom + 1; ++size) {
        SCOPED_TRACE(size);
        BlockLog log;
        auto pool = std::make_unique<NodePool>();
        const size_t count = size - kOverhead;
        char* p = pool->reserve_bytes(count);
        ASSERT_EQ(log.sizes, std::vector<size_t>{size});
        const bool huge = size >= NodePool::kHugeAdviceFrom;
        EXPECT_EQ(pool->resident_end(),
                  huge ? pool->block_end() : log.taken[0] + std::min<size_t>(round_page(address(p + count)) - address(log.taken[0]), size));
        std::memset(p, 0x5A, count);
    }
}

TEST(XmlTreeOps, AddChildLinksBothWays) {
    auto doc = std::make_unique<XmlDocument>();
    XmlNode* a = doc->pool().new_node(NodeKind::Element);
    XmlNode* b = doc->pool().new_node(NodeKind::Element);
    XmlNode* c = doc->pool().new_node(NodeKind::Element);
    doc->add_child(a);
    EXPECT_EQ(doc->first_child(), a);
    EXPECT_EQ(doc->last_child(), a);
    EXPECT_EQ(a->next_sibling(), nullptr);
    EXPECT_EQ(a->parent(), doc.get());
    doc->add_child(b);
    doc->add_child(c);
    EXPECT_EQ(doc->first_child(), a);
    EXPECT_EQ(doc->last_child(), c);
    // The list is walked forward only: each append lands behind the last.
    std::vector<XmlNode*> walked;
    for (XmlNode* n = doc->first_child(); n; n = n->next_sibling()) walked.push_back(n);
    EXPECT_EQ(walked, (std::vector<XmlNode*>{a, b, c}));
    EXPECT_EQ(b->parent(), doc.get());
    EXPECT_EQ(c->parent(), doc.get());

    doc->detach_children();
    EXPECT_EQ(doc->first_child(), nullptr);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), nullptr);
    // A list started again after a detach does not reach the old one.
    doc->add_child(b);
    EXPECT_EQ(doc->first_child(), b);
    EXPECT_EQ(doc->last_child(), b);
    EXPECT_EQ(b->next_sibling(), nullptr);
}

TEST(XmlTreeOps, AttributesListAndDetach) {
    auto doc = std::make_unique<XmlDocument>();
    XmlNode* e = doc->pool().new_node(NodeKind::Element);
    XmlAttribute* x = doc->pool().new_attribute();
    XmlAttribute* y = doc->pool().new_attribute();
    XmlAttribute* z = doc->pool().new_attribute();
    e->add_attribute(x, nullptr);
    e->add_attribute(y, x);
    e->add_attribute(z, y);
    EXPECT_EQ(e->first_attribute(), x);
    std::vector<XmlAttribute*> walked;
    for (XmlAttribute* a = e->first_attribute(); a; a = a->next_attribute()) walked.push_back(a);
    EXPECT_EQ(walked, (std::vector<XmlAttribute*>{x, y, z}));
    EXPECT_EQ(x->parent(), e);
    EXPECT_EQ(z->parent(), e);

    e->detach_attributes();
    EXPECT_EQ(e->first_attribute(), nullptr);
    EXPECT_EQ(x->parent(), nullptr);
    // The stored link is still there, but a detached attribute ends a walk.
    EXPECT_EQ(x->next_attribute_, y);
    EXPECT_EQ(x->next_attribute(), nullptr);
}

}  // namespace
}  // namespace velmora
