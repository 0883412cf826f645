// The batch's lines for people: the progress bar and the summary.  Pure
// functions of their numbers, so that they can be checked without a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora_cli {

// Decimal units, as file managers show them: "512 B", "1.5 kB", "412 MB".
std::string format_bytes(uint64_t bytes);

// What a batch's files came to.  `converted` counts the replaced too.
struct Tally {
    size_t converted = 0;
    size_t failed = 0;
    size_t skipped = 0;   // -n: the output existed and was kept
    size_t replaced = 0;  // converted over an output that existed
    size_t warned = 0;    // converted with a warning (header-only included)
};

// "1200 converted, 3 failed, 412 MB in 1.9 s": converted and failed always,
// then those of skipped, replaced and warned that are not zero, in that
// order: "318 converted, 0 failed, 3 skipped, 12 replaced, 5 warned, 354 kB
// in 0.0 s".
std::string summary_line(const Tally& tally, uint64_t bytes, double seconds);

// "[#######.............]  120/1200 files  45 MB/s  3 s left", at most 79
// columns; the rate is left out until something is done, the time left
// until a second has passed and 1 % of the bytes are done.
std::string progress_line(size_t done, size_t total, uint64_t bytes_done, uint64_t bytes_total, double seconds);

}  // namespace velmora_cli
