// Many files at once: `velmora json2xml|xml2json [-o DIR] [-j N] [-r] INPUT...`.
#pragma once

#include "options.h"

namespace velmora_cli {

// Converts every planned file over a pool of threads, shows progress on a
// terminal, and reports each failure and then the summary.  Returns the
// exit status: 0 when all converted, 1 when any failed.
int run_batch(const Options& options);

}  // namespace velmora_cli
