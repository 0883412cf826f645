// The memory of an XML to JSON conversion across its sizes: the tree's
// node pool (its 64 KiB built-in area, then heap blocks: the first sized
// from the text, each later one twice the one before), and the JSON
// document's pool, whose chunks come from the region allocator (a first
// region of 256 KiB - 16 bytes, later ones of 32 MiB - 16, a region of its
// own for a request of 1 MiB or more or one that a fresh region cannot
// hold).  Each input is sized to put one allocation just below, exactly
// at, and just past a limit; the footprint shows that it does, and the
// output is compared with the model's.  Under the address sanitizer the
// footprint also holds every block of the JSON document's pool inside a
// region's room, a check that does not depend on the allocator's own
// poisoning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/capacity_xml_model.h"

namespace {

using namespace capacity_xml;
using velmora::NodePool;
using velmora::XmlAttribute;
using velmora::XmlNode;

// ---- the tree's pool ----------------------------------------------------------

// Where the pool's bump allocation spills into a new block, followed
// through the allocations the parser makes in document order: a node for
// each element and text, an attribute record for each attribute, and one
// byte (the shared empty string) behind the very first node.  The first
// heap block holds kTreePerTextByte times the text (at least the area's size), each
// later one twice the one before.  Heap blocks are taken 8-aligned, as the
// C++ runtime gives them, so the link to the previous block takes their
// first 8 bytes.
struct PoolModel {
    explicit PoolModel(size_t text_size)
        : payload(std::max(NodePool::kAreaSize,
                           std::min(text_size * NodePool::kTreePerTextByte, NodePool::kLargestBlock))) {}
    size_t payload;  // the next block's
    size_t used = 0;
    size_t limit = NodePool::kAreaSize;
    size_t blocks = 0;
    bool first = true;
    char area_spilled_by = 0;  // what took the first heap block

    void take(size_t size, char what) {
        used = (used + 7) & ~size_t{7};
        if (used + size > limit) {
            if (!blocks) area_spilled_by = what;
            ++blocks;
            used = 8;
            limit = payload + NodePool::kBlockOverhead;
            payload = std::min(payload * 2, NodePool::kLargestBlock);
        }
        used += size;
    }
    // 'e' an element's node, 't' a text's.
    void node(char what = 'e') {
        take(sizeof(XmlNode), what);
        if (first) take(1, 's');
        first = false;
    }
    void attribute() { take(sizeof(XmlAttribute), 'a'); }
};

struct PoolFamily {
    const char* what;
    // The document with `count` repeated parts, and the allocations it makes.
    Document (*build)(size_t count);
    void (*allocate)(PoolModel& pool, size_t count);
    char area_spilled_by;  // the allocation the built-in area's spill is meant to be
};

// A name whose empty element, "<name/>", is three bytes shorter than a
// node's size over kTreePerTextByte: the first block, that many times the
// text, gives each such node less than it takes, so the block fills.
const std::string& long_name() {
    static const std::string name(sizeof(XmlNode) / NodePool::kTreePerTextByte - 6, 'n');
    return name;
}

// Distinct attribute names as short as they come: a to z, then aa to zz
// and so on, so that an attribute's text, " name=''", stays well under
// its record's share of the first block.
std::string short_name(size_t i) {
    std::string name;
    for (++i; i; i = (i - 1) / 26) name.insert(name.begin(), static_cast<char>('a' + (i - 1) % 26));
    return name;
}

const PoolFamily kPoolFamilies[] = {
    {"empty children",
     [](size_t count) {
         std::vector<Child> children(count, element("a"));
         return document(element("r", children));
     },
     [](PoolModel& pool, size_t count) {
         for (size_t i = 0; i <= count; ++i) pool.node();
     },
     'e'},
    // Five bytes of the first block per byte of text, 88 bytes of tree
    // per node of 14 bytes: the first block, 255 KB, fills at 3,636
    // children, and no second one ever does.
    {"empty children of long names",
     [](size_t count) {
         std::vector<Child> children(count, element(long_name()));
         return document(element("r", children));
     },
     [](PoolModel& pool, size_t count) {
         for (size_t i = 0; i <= count; ++i) pool.node();
     },
     'e'},
    {"attributes",
     [](size_t count) {
         Element r{"r", "", {}, {}};
         for (size_t i = 0; i < count; ++i) r.attributes.push_back({short_name(i), ""});
         return document(element(r));
     },
     [](PoolModel& pool, size_t count) {
         pool.node();
         for (size_t i = 0; i < count; ++i) pool.attribute();
     },
     'a'},
    // The root's attribute shifts the parts so that the area's spill falls
    // on a text's node (88, 48 and 88 bytes a part).
    {"children with an attribute and a text",
     [](size_t count) {
         std::vector<Child> children(count, element(Element{"a", "", {{"x", "1"}}, {text("t")}}));
         return document(element(Element{"r", "", {{"y", "2"}}, children}));
     },
     [](PoolModel& pool, size_t count) {
         pool.node();
         pool.attribute();
         for (size_t i = 0; i < count; ++i) {
             pool.node();
             pool.attribute();
             pool.node('t');
         }
     },
     't'},
};

PoolModel model(const PoolFamily& family, size_t count) {
    PoolModel pool(family.build(count).xml.size());
    family.allocate(pool, count);
    return pool;
}

size_t model_blocks(const PoolFamily& family, size_t count) { return model(family, count).blocks; }

// For each kind of part, the counts at which the built-in area, the first
// heap block (sized from the text) and the second (twice that) fill up:
// the last count that still fits, one less, and the first that spills.
// The spill is by a node, by an attribute record and by a text's node.
// Up to 13,107 bytes of text the first block is 64 KiB, the area's size;
// the long names and the attributes fill one sized from their text.  An
// attribute's 48 bytes take about seven times its text, the first block
// gives it five: it fills at 4,756 attributes, and no second block ever
// does (this stops looking at 30,000).  The block
// count only grows with the count, so each spill is found by bisection.
TEST(CapacityXmlPools, NodePoolAreaAndFirstBlocks) {
    const size_t kLookUpTo = 30000;
    for (const PoolFamily& family : kPoolFamilies) {
        SCOPED_TRACE(family.what);
        std::vector<size_t> spills;  // the first count needing each block
        for (size_t blocks = 1; blocks <= 3; ++blocks) {
            size_t low = spills.empty() ? 0 : spills.back(), high = low + 1;
            while (high < kLookUpTo && model_blocks(family, high) < blocks) high *= 2;
            if (model_blocks(family, high) < blocks) break;
            while (high - low > 1) {
                const size_t mid = low + (high - low) / 2;
                (model_blocks(family, mid) < blocks ? low : high) = mid;
            }
            spills.push_back(high);
        }
        ASSERT_GE(spills.size(), 2u);
        EXPECT_EQ(model(family, spills[0]).area_spilled_by, family.area_spilled_by);
        for (size_t spill : spills) {
            for (size_t count = spill - 2; count <= spill; ++count) {
                const std::string what = std::to_string(count) + " parts";
                const Document d = family.build(count);
                const Footprint f = footprint(d.xml);
                EXPECT_EQ(f.node_blocks, model_blocks(family, count)) << what;
                EXPECT_EQ(f.stray_blocks, 0u) << what;
                expect_converts(d, what);
            }
        }
    }
}

// Reservations beyond the built-in area's size get a block of their own
// size; up to it, a block of the usual size.  Each is asked for just
// below, at and just above the area's size, first from a fresh pool (where
// the area's size fits exactly) and then from one whose area is in use.
// All the bytes reserved must be usable.
TEST(CapacityXmlPools, ReservationsAroundTheAreaSize) {
    struct Log {
        std::vector<size_t> sizes;
    };
    for (bool fresh : {true, false}) {
        for (size_t count = NodePool::kAreaSize - 1; count <= NodePool::kAreaSize + 1; ++count) {
            SCOPED_TRACE(std::to_string(count) + (fresh ? " from a fresh pool" : " behind a node"));
            Log log;
            auto pool = std::make_unique<NodePool>();
            velmora::BlockWatch watch;
            watch.taken = [](void* c, const char*, size_t size) { static_cast<Log*>(c)->sizes.push_back(size); };
            watch.context = &log;
            const velmora::WatchBlocks watching(watch);
            if (!fresh) pool->new_node(velmora::NodeKind::Element);
            char* p = pool->reserve_bytes(count);
            std::memset(p, 0x5A, count);
            const bool spills = !fresh || count > NodePool::kAreaSize;
            ASSERT_EQ(log.sizes.size(), spills ? 1u : 0u);
            if (spills) {
                const size_t payload = count > NodePool::kAreaSize ? count : NodePool::kAreaSize;
                EXPECT_EQ(log.sizes[0], payload + NodePool::kBlockOverhead);
            }
            EXPECT_LE(p + count, pool->block_end());
            // The next request lands behind the reservation, never on it.
            char* next = reinterpret_cast<char*>(pool->new_attribute());
            EXPECT_TRUE(next >= p + count || next + sizeof(XmlAttribute) <= p);
            EXPECT_EQ(p[count - 1], 0x5A);
        }
    }
}

// ---- the JSON document's pool and its regions -----------------------------------

// RapidJSON's pool asks its base allocator for chunks of at least 64 KiB,
// or of the one allocation's size when that is larger, behind a header of
// three words; the region allocator rounds each request up to 16 bytes.
constexpr size_t kChunk = 64 * 1024;
constexpr size_t kChunkHeader = 3 * sizeof(size_t);
constexpr size_t kValue = sizeof(velmora::MappedValue);  // an array element
constexpr size_t kMember = 2 * kValue;                   // an object member

size_t rounded(size_t request) { return (request + 15) & ~size_t{15}; }
size_t aligned8(size_t n) { return (n + 7) & ~size_t{7}; }

using Region = velmora::RegionAllocator;

std::vector<Child> run_of(size_t n, const char* name = "a") { return std::vector<Child>(n, element(name)); }

std::vector<Child> distinct(size_t n) {
    std::vector<Child> children;
    for (size_t i = 0; i < n; ++i) children.push_back(element("k" + std::to_string(i)));
    return children;
}

Element with_attributes(size_t n) {
    Element e{"r", "", {}, {}};
    for (size_t i = 0; i < n; ++i) e.attributes.push_back({"a" + std::to_string(i), "v"});
    return e;
}

// An attribute name that, with its "@" and terminating zero, takes
// `bytes` in the pool (`bytes` a multiple of 8).
Element with_attribute_taking(size_t bytes) {
    return Element{"r", "", {{std::string(bytes - 2, 'n'), "v"}}, {}};
}

struct RegionCase {
    std::string what;
    Document document;
    size_t request;         // the request that meets the limit
    size_t chunk_capacity;  // what the pool then holds
};

void expect_cases(const std::vector<RegionCase>& cases) {
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.what + ", request " + std::to_string(c.request) + " rounded to " +
                     std::to_string(rounded(c.request)));
        const Footprint f = footprint(c.document.xml);
        EXPECT_EQ(f.chunk_capacity, c.chunk_capacity);
        EXPECT_EQ(f.stray_blocks, 0u);
        expect_converts(c.document, c.what);
    }
}

// The first request of a conversion meets the first region's room: the
// allocation that makes it is the whole chunk, asked for 16 bytes below
// the room, at it, and 16 above (which then gets a region of its own).  An
// array of 16-byte values reaches the room exactly; objects, of 32-byte
// members, only on either side of it.  Objects here: the root of many
// top-level elements, an element of many distinct children, and one of
// many attributes; and a long attribute name, copied as "@name".
TEST(CapacityXmlPools, FirstRequestAroundTheFirstRegionRoom) {
    const size_t room = Region::kFirstRegionRoom;
    std::vector<RegionCase> cases;
    // An array of n values asks for kChunkHeader + 16n.
    for (size_t r = room - 16; r <= room + 16; r += 16) {
        const size_t n = (r - kChunkHeader - 8) / kValue;
        const size_t request = kChunkHeader + n * kValue;
        cases.push_back({std::to_string(n) + " children of one name", document(element("r", run_of(n))), request,
                         n * kValue + kChunk});
    }
    // Objects: the last member count under the room, the first over it.
    const size_t fit = (room - kChunkHeader) / kMember;
    for (size_t n = fit - 1; n <= fit + 1; ++n) {
        const size_t request = kChunkHeader + n * kMember;
        cases.push_back({std::to_string(n) + " top-level elements", document(run_of(n)), request, n * kMember});
        cases.push_back({std::to_string(n) + " distinct children", document(element("r", distinct(n))), request,
                         n * kMember + kChunk});
        cases.push_back({std::to_string(n) + " attributes", document(element(with_attributes(n))), request,
                         n * kMember + kChunk});
    }
    for (size_t r = room - 16; r <= room + 16; r += 8) {
        const size_t bytes = r - kChunkHeader;
        cases.push_back({"attribute name of " + std::to_string(bytes - 2) + " bytes",
                         document(element(with_attribute_taking(bytes))), r, bytes + kChunk});
    }
    expect_cases(cases);
}

// Once a region exists, a request of 1 MiB or more gets a region of its
// own, a smaller one a new 32 MiB region when the current one is short.
// A small first element makes the first region; then one allocation asks
// for 16 bytes under 1 MiB, exactly 1 MiB and 16 bytes over it (rounded),
// as an array and as an attribute name.  Requests come in steps of 8, so
// the name's cases include one that only its rounding takes to 1 MiB.
TEST(CapacityXmlPools, RequestAroundOneMebibyteAfterTheFirstRegion) {
    const Child first = element("p", run_of(2, "q"));
    const size_t first_chunks = kChunk;  // p's array of two
    std::vector<RegionCase> cases;
    for (size_t r = Region::kLargeRequest - 16; r <= Region::kLargeRequest + 16; r += 16) {
        const size_t n = (r - kChunkHeader - 8) / kValue;
        cases.push_back({std::to_string(n) + " children of one name",
                         document(std::vector<Child>{first, element("r", run_of(n))}), kChunkHeader + n * kValue,
                         first_chunks + n * kValue + kChunk});
    }
    for (size_t r = Region::kLargeRequest - 16; r <= Region::kLargeRequest + 8; r += 8) {
        const size_t bytes = r - kChunkHeader;
        cases.push_back({"attribute name of " + std::to_string(bytes - 2) + " bytes",
                         document(std::vector<Child>{first, element(with_attribute_taking(bytes))}), r,
                         first_chunks + bytes + kChunk});
    }
    expect_cases(cases);
}

// A later region's room, 32 MiB - 16, filled by 32 attribute names of
// just under 1 MiB each and the 64 KiB chunk that the members then need:
// that last chunk finds 16 bytes more than it needs, exactly its size, or
// 16 bytes too few (and goes to a third region).  The chunk is used to
// its last byte: r's 32 members, then an array that leaves just the room
// for its own element's member and the root's three.  The texts are
// written out directly: the model's copies of 32 MiB of names would cost
// more than the conversion.
TEST(CapacityXmlPools, LaterRegionFilledExactly) {
    const size_t names = 32;
    const size_t big = Region::kLargeRequest - 2048;  // each name's request, a multiple of 16
    const size_t members_chunk = rounded(kChunkHeader + kChunk);
    const size_t last_exact = Region::kRegionRoom - members_chunk - (names - 1) * big;
    ASSERT_LT(last_exact, Region::kLargeRequest);
    const size_t run = (kChunk - names * kMember - kMember - 3 * kMember) / kValue;
    ASSERT_EQ(names * kMember + run * kValue + kMember + 3 * kMember, kChunk);
    auto name = [](size_t i, size_t request) {
        const std::string tag = "n" + std::to_string(i) + "_";
        return tag + std::string(request - kChunkHeader - 2 - tag.size(), 'x');
    };
    // p makes the first region; r's names follow, then s's run.
    std::string xml = "<p><q/><q/></p><r", json = "{\"p\":{\"q\":[null,null]},\"r\":{";
    for (size_t i = 0; i + 1 < names; ++i) {
        const std::string n = name(i, big);
        xml += " " + n + "='" + std::to_string(i) + "'";
        json += "\"@" + n + "\":\"" + std::to_string(i) + "\",";
    }
    const Document s = document(element("s", run_of(run)));
    for (size_t last = last_exact - 16; last <= last_exact + 16; last += 16) {
        const std::string n = name(names - 1, last);
        const Document d{xml + " " + n + "='x'/>" + s.xml, json + "\"@" + n + "\":\"x\"}," + s.json.substr(1)};
        const std::string what = "last name's request " + std::to_string(last);
        const Footprint f = footprint(d.xml);
        EXPECT_EQ(f.chunk_capacity, kChunk + (names - 1) * (big - kChunkHeader) + last - kChunkHeader + kChunk)
            << what;
        // p's array and object, the names, and the last chunk full.
        EXPECT_EQ(f.chunk_used, 2 * kMember + (names - 1) * (big - kChunkHeader) + last - kChunkHeader + kChunk)
            << what;
        EXPECT_EQ(f.stray_blocks, 0u) << what;
        expect_converts(d, what);
    }
}

// RapidJSON's pool fills a 64 KiB chunk before it takes the next, and the
// first region holds three such chunks (each 64 KiB, its header and the
// rounding): the fourth goes to a second region.  A chain of elements,
// each holding the next, asks for nothing but 32-byte blocks, one object
// per level, the innermost array of two and the root object, so the
// number of blocks, and with it the chunk that fills, follows the depth
// exactly.
TEST(CapacityXmlPools, ChunksFillingTheFirstRegion) {
    static_assert(2 * kValue == kMember, "the array of two is a member's size");
    const size_t per_chunk = kChunk / kMember;
    ASSERT_LE(3 * rounded(kChunkHeader + kChunk), Region::kFirstRegionRoom);
    ASSERT_GT(4 * rounded(kChunkHeader + kChunk), Region::kFirstRegionRoom);
    for (size_t chunks : {1, 3}) {
        for (size_t blocks = chunks * per_chunk - 1; blocks <= chunks * per_chunk + 1; ++blocks) {
            const size_t depth = blocks - 2;
            std::string open, close;
            for (size_t i = 0; i < depth; ++i) {
                open += "<a>";
                close += "</a>";
            }
            std::string json_open, json_close;
            for (size_t i = 0; i < depth; ++i) {
                json_open += "{\"a\":";
                json_close += "}";
            }
            const Document d{open + "<b/><b/>" + close, json_open + "{\"b\":[null,null]}" + json_close};
            const std::string what = std::to_string(blocks) + " blocks of 32 bytes";
            const Footprint f = footprint(d.xml);
            EXPECT_EQ(f.chunk_used, blocks * kMember) << what;
            EXPECT_EQ(f.chunk_capacity, (blocks + per_chunk - 1) / per_chunk * kChunk) << what;
            EXPECT_EQ(f.stray_blocks, 0u) << what;
            expect_converts(d, what);
        }
    }
}

// Copied "@name" keys: RapidJSON keeps up to 13 bytes inside the value
// itself; the mapper puts up to 64 together in a buffer on its stack and
// longer ones in a string; and a key whose bytes (with the terminating
// zero) come just under, exactly at or just over a pool chunk's size
// shares a chunk, fills one, or gets one of its own size.  Each length in
// the three places a key is made: an element of attributes only, one with
// a text, and one with a child.
TEST(CapacityXmlPools, AttributeNameLengths) {
    const size_t inline_limit = 13;
    const size_t lengths[] = {11, 12, 13, 14, 62, 63, 64, 65, kChunk - 10, kChunk - 2, kChunk - 1};
    for (size_t length : lengths) {
        const std::string what = "attribute name of " + std::to_string(length) + " bytes";
        const std::string name = std::string(length - 1, 'n') + "\"";
        // Alone: the key, r's one member and the root's.
        const Document alone = document(element(Element{"r", "", {{name, "v"}}, {}}));
        const size_t key = length + 1 <= inline_limit ? 0 : aligned8(length + 2);
        const Footprint f = footprint(alone.xml);
        EXPECT_EQ(f.chunk_used, key + 2 * kMember) << what;
        EXPECT_EQ(f.chunk_capacity, key + 2 * kMember <= kChunk ? kChunk : std::max(key, kChunk) + kChunk) << what;
        EXPECT_EQ(f.stray_blocks, 0u) << what;
        expect_converts(alone, what);
        const Document three = document(element(
            "r", {element(Element{"e", "", {{name, "1"}}, {}}), element(Element{"e", "", {{name, "2"}}, {text("t")}}),
                  element(Element{"e", "", {{name, "3"}, {"o", "4"}}, {element("c")}})}));
        expect_converts(three, what + ", three ways");
    }
}

}  // namespace
