// The limits of the batch's progress line, each crossed one step below, at
// and one step above: the 24 cells of the bar, the switch from seconds to
// minutes to hours at 99.5 of each, the unit and decimal switches of a byte
// count, and the cut at 79 columns.
#include <gtest/gtest.h>

#include <string>

#include "report_text.h"

using namespace velmora_cli;

namespace {

constexpr size_t kCells = 24;

// The bar for `done` of `total`: a cell is filled once the share done
// reaches it; an empty batch shows a full bar.
std::string model_bar(size_t done, size_t total) {
    size_t filled = 0;
    while (filled < kCells && (total == 0 || (filled + 1) * total <= done * kCells)) ++filled;
    return "[" + std::string(filled, '#') + std::string(kCells - filled, '.') + "] ";
}

TEST(CapacityIoReport, BarCells) {
    const struct {
        size_t done, total;
    } cases[] = {
        // 1000 / 24 = 41.67: the first cell fills at 42.
        {41, 1000}, {42, 1000}, {43, 1000},
        // 11 of 12 cells at 500; the last cell only when all is done.
        {499, 1000}, {500, 1000}, {501, 1000}, {999, 1000}, {1000, 1000},
        {23, 24}, {24, 24}, {0, 0}, {1, 25}, {2, 25},
    };
    for (const auto& c : cases) {
        const std::string line = progress_line(c.done, c.total, 0, 0, 0.0);
        EXPECT_EQ(line, model_bar(c.done, c.total) + std::to_string(c.done) + "/" + std::to_string(c.total) + " files")
            << c.done << "/" << c.total;
    }
}

// One file of two done in 100 seconds at 1000 bytes a second, more than
// 1 % of the bytes: the time left is the bytes left in milliseconds.
TEST(CapacityIoReport, TimeLeftUnits) {
    const struct {
        uint64_t bytes_left;
        const char* left;
    } cases[] = {
        {99499, "99 s left"},       {99500, "2 min left"},     {99501, "2 min left"},
        {5969999, "99 min left"},   {5970000, "2 h left"},     {5970001, "2 h left"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(progress_line(1, 2, 100000, 100000 + c.bytes_left, 100.0),
                  model_bar(1, 2) + "1/2 files  1.0 kB/s  " + c.left)
            << c.bytes_left;
    }
}

TEST(CapacityIoReport, ByteUnits) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {999, "999 B"},          {1000, "1.0 kB"},        {1001, "1.0 kB"},
        {9949, "9.9 kB"},        {9950, "10 kB"},         {9951, "10 kB"},
        {999499, "999 kB"},      {999500, "1.0 MB"},      {999501, "1.0 MB"},
        {999499999, "999 MB"},   {999500000, "1.0 GB"},   {999500001, "1.0 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_bytes(c.bytes), c.text) << c.bytes;
}

// Lines of 78, 79 and 80 columns before the cut: the total's digits make
// the length (done has 11 digits, the rest takes 55 columns).
TEST(CapacityIoReport, CutAtSeventyNineColumns) {
    for (size_t total_digits : {12u, 13u, 14u}) {
        const size_t done = 10000000000;  // 11 digits
        const size_t total = std::stoull("1" + std::string(total_digits - 1, '0'));
        const std::string full = model_bar(done, total) + std::to_string(done) + "/" + std::to_string(total) +
                                 " files  1.0 kB/s  99 s left";
        ASSERT_EQ(full.size(), 66 + total_digits);
        EXPECT_EQ(progress_line(done, total, 1000, 100000, 1.0), full.substr(0, 79)) << full.size() << " columns";
    }
}

}  // namespace
