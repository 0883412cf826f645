// Windows and WebAssembly: no page warmer.  Pages are not made resident
// ahead of use on Windows (populate_pages does nothing there), and the
// WebAssembly module runs without threads; start() refuses, and the
// owners fill their blocks as they would without a helper.
#include "memory/page_warmer.h"

namespace velmora {

struct PageWarmer::State {};

bool PageWarmer::start() { return false; }
void PageWarmer::warm(char*, char*) {}
void PageWarmer::finish() {}
void PageWarmer::stop() {}

}  // namespace velmora
