// Which files a batch converts and where each result goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

namespace velmora_cli {

struct Job {
    std::string input;
    std::string output;
    uint64_t bytes = 0;    // the input's size when the list was made
    std::string refusal;   // set when the file must not be converted, with the reason
};

struct Plan {
    std::vector<Job> jobs;
    std::vector<std::string> notes;  // warnings that are no failure, e.g. an empty folder
};

// The operands in order; a folder (with -r) gives its files of the
// command's extension in sorted order, their subfolders repeated under the
// output folder.  A folder without -r, an output that would replace its
// input and a second job for the same output are refused.
Plan plan_batch(const Options& options);

}  // namespace velmora_cli
