// The page warmer's helper thread: what it makes resident, seen through
// mincore(2) in memory mapped for the test with small pages, so that
// residency is exact to the page.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "memory/page_warmer.h"

namespace velmora {
namespace {

constexpr size_t kPage = 4096;

// Fresh anonymous memory of `size` bytes, no page of it resident yet.
struct Mapping {
    explicit Mapping(size_t n) : size(n) {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
#if defined(MADV_NOHUGEPAGE)
        if (data) ::madvise(data, size, MADV_NOHUGEPAGE);
#endif
    }
    ~Mapping() {
        if (data) ::munmap(data, size);
    }
    // Which of its pages are resident.
    std::vector<bool> resident() const {
        std::vector<unsigned char> pages(size / kPage);
        std::vector<bool> in(pages.size());
        if (::mincore(data, size, pages.data()) != 0) return in;
        for (size_t i = 0; i < pages.size(); ++i) in[i] = pages[i] & 1;
        return in;
    }
    char* data;
    size_t size;
};

#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif

// Whether this kernel makes pages resident on request at all.
bool can_populate() {
    Mapping probe(kPage);
    return probe.data && ::madvise(probe.data, kPage, MADV_POPULATE_WRITE) == 0;
}

// The first page that is not resident, or the page count.
size_t resident_prefix(const std::vector<bool>& pages) {
    size_t n = 0;
    while (n < pages.size() && pages[n]) ++n;
    return n;
}

size_t resident_count(const std::vector<bool>& pages) {
    size_t n = 0;
    for (const bool in : pages) n += in;
    return n;
}

// Requests ending a page before, at and a page past one chunk and two,
// given in one go or as growing requests (a smaller one among them changes
// nothing): the pages they cover are resident, none past them.
TEST(PageWarmer, WarmsWhatIsAskedAndNothingPast) {
    if (!can_populate()) GTEST_SKIP() << "the kernel makes no pages resident on request";
    const size_t chunk = PageWarmer::kChunk;
    for (const size_t end : {chunk - kPage, chunk, chunk + kPage, 2 * chunk - kPage, 2 * chunk, 2 * chunk + kPage}) {
        for (const bool in_steps : {false, true}) {
            SCOPED_TRACE(testing::Message() << end << (in_steps ? " in steps" : " at once"));
            Mapping m(3 * chunk);
            ASSERT_NE(m.data, nullptr);
            PageWarmer warmer;
            ASSERT_TRUE(warmer.start());
            EXPECT_TRUE(warmer.running());
            if (in_steps) {
                warmer.warm(m.data, m.data + end / 3);
                warmer.warm(m.data, m.data + end / 2);
                warmer.warm(m.data, m.data + end / 4);
            }
            warmer.warm(m.data, m.data + end);
            warmer.finish();
            EXPECT_FALSE(warmer.running());
            const std::vector<bool> pages = m.resident();
            EXPECT_EQ(resident_prefix(pages), end / kPage);
            EXPECT_EQ(resident_count(pages), end / kPage);
        }
    }
}

// A request with another beginning replaces the one before: the new
// region is warmed whole, and nothing past the end of either.
TEST(PageWarmer, ANewBeginningReplacesTheRequest) {
    if (!can_populate()) GTEST_SKIP() << "the kernel makes no pages resident on request";
    const size_t chunk = PageWarmer::kChunk;
    Mapping m(8 * chunk);
    ASSERT_NE(m.data, nullptr);
    PageWarmer warmer;
    ASSERT_TRUE(warmer.start());
    warmer.warm(m.data, m.data + 3 * chunk);
    char* second = m.data + 4 * chunk;
    warmer.warm(second, second + chunk + kPage);
    warmer.finish();
    const std::vector<bool> pages = m.resident();
    const size_t first_pages = 3 * chunk / kPage;
    const size_t second_from = 4 * chunk / kPage;
    for (size_t i = second_from; i < second_from + (chunk + kPage) / kPage; ++i) EXPECT_TRUE(pages[i]) << i;
    for (size_t i = first_pages; i < second_from; ++i) EXPECT_FALSE(pages[i]) << i;
    for (size_t i = second_from + (chunk + kPage) / kPage; i < pages.size(); ++i) EXPECT_FALSE(pages[i]) << i;
}

// Stopped at once, started again, stopped without a request, destroyed
// while running: the helper always ends, and the memory asked for may be
// unmapped once stop() returns.
TEST(PageWarmer, StopsAtAnyPoint) {
    const size_t chunk = PageWarmer::kChunk;
    for (int round = 0; round < 3; ++round) {
        Mapping m(16 * chunk);
        ASSERT_NE(m.data, nullptr);
        PageWarmer warmer;
        ASSERT_TRUE(warmer.start());
        EXPECT_TRUE(warmer.start());  // already running
        if (round != 1) warmer.warm(m.data, m.data + m.size);
        if (round != 2) {
            warmer.stop();
            EXPECT_FALSE(warmer.running());
            warmer.stop();
            // Nothing happens without the helper.
            warmer.warm(m.data, m.data + m.size);
            warmer.finish();
        }
        // Round 2: the destructor stops it.
    }
}

}  // namespace
}  // namespace velmora
