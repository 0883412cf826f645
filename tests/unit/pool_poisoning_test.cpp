// Our pools carve many blocks out of a few large allocations, so to the
// address sanitizer a whole pool block is one live allocation.  In a
// sanitizer build each pool poisons its free room and the slack behind
// every block: an overrun of a block reached through the normal API is
// then reported even though it stays inside the pool's own memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "json/json_value.h"
#include "memory/poisoning.h"
#include "support/mapped_json.h"
#include "xmlreader/xml_document.h"
#include "support/padded_text.h"

#if defined(VELMORA_POISONING)
#include <sanitizer/asan_interface.h>
#else
// Never reached: these tests skip outside sanitizer builds.
static void* __asan_region_is_poisoned(void*, size_t) { return nullptr; }
#endif

namespace velmora {
namespace {

// Keeps the compiler from proving the store dead or out of bounds.
void store_at(volatile char* p, size_t offset) { p[offset] = 1; }

class PoolPoisoning : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kPoisoning) GTEST_SKIP() << "only a sanitizer build can see an overrun inside a pool";
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(PoolPoisoning, OverrunOfTheLastNodeOfAParsedTree) {
    EXPECT_DEATH(
        {
            TextBuffer text = velmora_test::padded_text("<r><a x='1'/></r>");
            auto doc = std::make_unique<XmlDocument>();
            doc->parse(text.data());
            // The last thing carved is the attribute; the room behind it is free.
            const XmlAttribute* attribute = doc->first_child()->first_child()->first_attribute();
            store_at(reinterpret_cast<char*>(const_cast<XmlAttribute*>(attribute)), sizeof(XmlAttribute));
        },
        "use-after-poison");
}

TEST_F(PoolPoisoning, OverrunOfANodeInAHeapBlock) {
    EXPECT_DEATH(
        {
            auto pool = std::make_unique<NodePool>();
            // Past the built-in area: the node then lies in a heap block.
            while (pool->heap_blocks() == 0) pool->new_node(NodeKind::Element);
            XmlNode* node = pool->new_node(NodeKind::Element);
            store_at(reinterpret_cast<char*>(node), sizeof(XmlNode));
        },
        "use-after-poison");
}

// Heap blocks come in three kinds: made resident whole (64 KiB, the
// first without a size from the text), made resident ahead of the carving
// (a first block of 1,000,000 bytes), and left to huge pages (5 MB).  In
// each the room behind the last node is off limits, and so is the room
// just past the resident part.
TEST_F(PoolPoisoning, OverrunsInEachKindOfHeapBlock) {
    for (size_t text_size : {size_t{0}, size_t{200000}, size_t{1000000}}) {
        SCOPED_TRACE(text_size);
        EXPECT_DEATH(
            {
                auto pool = std::make_unique<NodePool>();
                if (text_size) pool->expect_text(text_size);
                while (pool->heap_blocks() == 0) pool->new_node(NodeKind::Element);
                XmlNode* node = pool->new_node(NodeKind::Element);
                store_at(reinterpret_cast<char*>(node), sizeof(XmlNode));
            },
            "use-after-poison");
    }
    EXPECT_DEATH(
        {
            auto pool = std::make_unique<NodePool>();
            pool->expect_text(200000);
            while (pool->heap_blocks() == 0) pool->new_node(NodeKind::Element);
            // A reservation that ends where the resident part does.
            const char* start = pool->next_free() + ((8 - (reinterpret_cast<uintptr_t>(pool->next_free()) & 7)) & 7);
            char* bytes = pool->reserve_bytes(static_cast<size_t>(pool->resident_end() - start));
            store_at(bytes, static_cast<size_t>(pool->resident_end() - start));
        },
        "use-after-poison");
}

TEST_F(PoolPoisoning, OverrunOfAReservation) {
    EXPECT_DEATH(
        {
            auto pool = std::make_unique<NodePool>();
            char* bytes = pool->reserve_bytes(13);
            store_at(bytes, 13);
        },
        "use-after-poison");
}

TEST_F(PoolPoisoning, OverrunOfAJsonArenaBlock) {
    EXPECT_DEATH(
        {
            JsonArena arena;
            char* block = static_cast<char*>(arena.allocate(6));
            store_at(block, 6);
        },
        "use-after-poison");
}

TEST_F(PoolPoisoning, OverrunOfARegionBlock) {
    EXPECT_DEATH(
        {
            RegionAllocator regions;
            auto* block = static_cast<char*>(regions.Malloc(40));
            store_at(block, 40);
        },
        "use-after-poison");
}

TEST_F(PoolPoisoning, OverrunOfTheMappedDocumentsPoolChunk) {
    // The document's pool takes its chunks from the regions: the room
    // behind the chunk it asked for is off limits.
    EXPECT_DEATH(
        {
            RegionAllocator regions;
            rapidjson::MemoryPoolAllocator<RegionAllocator> pool(1024, &regions);
            auto* bytes = static_cast<char*>(pool.Malloc(8));
            store_at(bytes, 2048);
        },
        "use-after-poison");
}

TEST_F(PoolPoisoning, APoolGoneLeavesItsMemoryUsable) {
    // A pool's built-in area is part of the pool object: when the object
    // goes, whoever owns its memory next (a stack frame, another object)
    // must find none of it poisoned.
    alignas(NodePool) static unsigned char storage[sizeof(NodePool)];
    auto* pool = new (storage) NodePool();
    while (pool->heap_blocks() == 0) pool->new_node(NodeKind::Element);
    EXPECT_NE(__asan_region_is_poisoned(storage, sizeof storage), nullptr);
    pool->~NodePool();
    EXPECT_EQ(__asan_region_is_poisoned(storage, sizeof storage), nullptr);
}

}  // namespace
}  // namespace velmora
