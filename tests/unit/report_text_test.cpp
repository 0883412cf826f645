// The batch's progress and summary lines.
#include <gtest/gtest.h>

#include <string>

#include "report_text.h"

using namespace velmora_cli;

// Units step by 1000, with one decimal below ten and whole numbers from there on. The unit is
// settled on the rounded value: 999499 stays "999 kB", while 999500 would round to 1000 kB and so
// reads "1.0 MB".
TEST(ReportText, Bytes) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},           {999, "999 B"},        {1000, "1.0 kB"},          {1049, "1.0 kB"},
        {9949, "9.9 kB"},     {9950, "10 kB"},       {412000000, "412 MB"},     {999499, "999 kB"},
        {999500, "1.0 MB"},   {1500000000, "1.5 GB"}, {UINT64_MAX, "18 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_bytes(c.bytes), c.text) << c.bytes;
}

// The converted and failed counts are printed even at zero; skipped, replaced and warned appear
// only when they are not.
TEST(ReportText, Summary) {
    const struct {
        // Filled by position: converted, failed, skipped, replaced, warned. Rows with four values
        // leave the last at zero, so the order of the fields matters here.
        Tally tally;
        uint64_t bytes;
        double seconds;
        const char* line;
    } cases[] = {
        {{1200, 3, 0, 0}, 412000000, 1.94, "1200 converted, 3 failed, 412 MB in 1.9 s"},
        {{0, 0, 0, 0}, 0, 0, "0 converted, 0 failed, 0 B in 0.0 s"},
        {{318, 0, 3, 12}, 354000, 0.01, "318 converted, 0 failed, 3 skipped, 12 replaced, 354 kB in 0.0 s"},
        {{0, 0, 5, 0}, 0, 0, "0 converted, 0 failed, 5 skipped, 0 B in 0.0 s"},
        {{2, 1, 0, 2}, 10, 0.26, "2 converted, 1 failed, 2 replaced, 10 B in 0.3 s"},
        {{318, 0, 3, 12, 5}, 354000, 0.01, "318 converted, 0 failed, 3 skipped, 12 replaced, 5 warned, 354 kB in 0.0 s"},
        {{7, 2, 0, 0, 7}, 999, 1.0, "7 converted, 2 failed, 7 warned, 999 B in 1.0 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(summary_line(c.tally, c.bytes, c.seconds), c.line);
}

// The bar has 24 cells and follows the files, not the bytes: 3 of 4 files fill 18 even with no
// bytes counted. At zero seconds there is no rate to show, and a finished batch shows no time
// left.
TEST(ReportText, Progress) {
    const struct {
        size_t done, total;
        uint64_t bytes_done, bytes_total;
        double seconds;
        const char* line;
    } cases[] = {
        {0, 4, 0, 4000, 0.0, "[........................] 0/4 files"},
        {1, 4, 1000, 4000, 0.5, "[######..................] 1/4 files  2.0 kB/s"},
        {3, 4, 0, 0, 3.0, "[##################......] 3/4 files  0 B/s  1 s left"},
        {4, 4, 4000, 4000, 2.0, "[########################] 4/4 files  2.0 kB/s"},
        {1, 1000, 1000, 1000000000, 1.0, "[........................] 1/1000 files  1.0 kB/s"},
        {10, 1000, 1000000, 100000000, 1.0, "[........................] 10/1000 files  1.0 MB/s  99 s left"},
        {10, 1000, 1000000, 200000000, 1.0, "[........................] 10/1000 files  1.0 MB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(progress_line(c.done, c.total, c.bytes_done, c.bytes_total, c.seconds), c.line) << c.done;
    // The line stays within 79 characters even for nine-digit counts and a rate of about 9e27
    // bytes a second, far past what 64 bits hold.
    EXPECT_LE(progress_line(123456789, 987654321, UINT64_MAX / 2, UINT64_MAX, 1e-9).size(), 79u);
}

// The time left is a guess from the rate so far, shown only once a second
// has passed and 1 % of the bytes are done (rounded up: 11 of 1001).
TEST(ReportText, TimeLeftOnlyOnceSettled) {
    const struct {
        uint64_t bytes_done, bytes_total;
        double seconds;
        // What follows the bar and the count, which are the same for every case.
        const char* tail;
    } cases[] = {
        {1000, 100000, 0.999, "1.0 kB/s"},         {1000, 100000, 1.0, "1.0 kB/s  99 s left"},
        {999, 100000, 1.0, "999 B/s"},             {10, 1001, 1.0, "10 B/s"},
        {11, 1001, 1.0, "11 B/s  90 s left"},      {0, 0, 0.999, "0 B/s"},
        {0, 0, 1.0, "0 B/s  3 s left"},
    };
    // With bytes to go by, 11 of 1001 in one second leaves 990 at 11 B/s, so 90 s. With a byte
    // total of zero the files serve instead: one of four in 1 s leaves 3 s.
    for (const auto& c : cases) {
        EXPECT_EQ(progress_line(1, 4, c.bytes_done, c.bytes_total, c.seconds),
                  std::string("[######..................] 1/4 files  ") + c.tail)
            << c.bytes_done << " of " << c.bytes_total << " in " << c.seconds << " s";
    }
}
