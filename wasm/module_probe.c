/* What the package's JavaScript reads of the module besides the API: the
 * bytes its allocator has handed out and not taken back (the tests show
 * with it that a conversion returns every byte it took), and where the
 * fields of the option and report structures lie, so that the wrapper
 * never counts them out by hand. */
#include <malloc.h>
#include <stddef.h>

#include <emscripten/emscripten.h>

#include "velmora.h"

EMSCRIPTEN_KEEPALIVE size_t velmora_wasm_heap_in_use(void) { return (size_t)mallinfo().uordblks; }

/* The sizes and offsets, in the order api.js names them (LAYOUT there). */
static const size_t kLayout[] = {
    sizeof(velmora_options),
    offsetof(velmora_options, format),
    offsetof(velmora_options, flags),
    offsetof(velmora_options, numbers),
    offsetof(velmora_options, encoding),
    offsetof(velmora_options, indent),
    sizeof(velmora_report),
    offsetof(velmora_report, xml_error),
    offsetof(velmora_report, json),
    offsetof(velmora_report, warnings),
    offsetof(velmora_report, reason),
    sizeof(velmora_warning),
    VELMORA_WARNING_SLOTS,
    offsetof(velmora_xml_error, offset),
    offsetof(velmora_json_report, key),
    sizeof(velmora_json_report),
    offsetof(velmora_options, names),
};

/* The n-th entry of kLayout; 0 past its end. */
EMSCRIPTEN_KEEPALIVE size_t velmora_wasm_layout(int n) {
    return n >= 0 && (size_t)n < sizeof kLayout / sizeof kLayout[0] ? kLayout[n] : 0;
}
