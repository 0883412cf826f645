/* Bytes the module's allocator has handed out and not taken back.  The
 * package's tests read it to show that a conversion returns every byte it
 * took; nothing else needs it. */
#include <malloc.h>
#include <stddef.h>

#include <emscripten/emscripten.h>

EMSCRIPTEN_KEEPALIVE size_t velmora_wasm_heap_in_use(void) { return (size_t)mallinfo().uordblks; }
