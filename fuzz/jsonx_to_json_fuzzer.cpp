// JSONx to JSON through the in-memory API, over any bytes: every reading
// is held to jsonx_checks.h (a refusal placed in the text, or JSON that
// RapidJSON takes; strict never more lenient than the default; indented
// the compact JSON with blanks).  A text that opens as UTF-16 gives what
// its UTF-8, decoded plainly, gives, its refusal placed in its own bytes;
// or the plain decoding's refusal, at the same byte.
//
// The options come from the input's size, so that every mutation can
// change them: the names mode (bit 0), the dialect read (bits 1-3: 1 to 4
// forced, else detected) and the encoding mode (bits 4-5: 3 is
// "declared", else "as is").
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "jsonx_checks.h"
#include "utf16_plain.h"
#include "velmora.h"

namespace fuzz_support {

[[noreturn]] void fail(const char* why, const char* detail) {
    std::fprintf(stderr, "jsonx_to_json invariant broken: %s: %.200s\n", why, detail);
    std::abort();
}

}  // namespace fuzz_support

namespace {

using fuzz_support::fail;
using fuzz_support::Reading;

velmora_options options_for(size_t size) {
    velmora_options options;
    std::memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.names = size & 1 ? VELMORA_NAMES_PLAIN : VELMORA_NAMES_JSON;
    const size_t format = (size >> 1) & 7;
    options.format = static_cast<velmora_xml_format>(format <= 4 ? format : 0);
    options.encoding = ((size >> 4) & 3) == 3 ? VELMORA_ENCODING_DECLARED : VELMORA_ENCODING_AS_IS;
    return options;
}

// The UTF-16 text `data` against its plain decoding.
void check_utf16(const fuzz_support::Utf16Plain& plain, const char* text, size_t size, velmora_options options) {
    options.encoding = VELMORA_ENCODING_AS_IS;
    const Reading wide(text, size, options);
    fuzz_support::check_reading(text, size, size, options, wide, false);
    if (!plain.ok) {
        if (wide.status != VELMORA_ERROR_SYNTAX) fail("a UTF-16 fault not refused", plain.message);
        if (std::strcmp(wide.report.xml_error.message, plain.message) != 0)
            fail("another message for a UTF-16 fault", wide.report.xml_error.message);
        if (wide.report.xml_error.offset != plain.offset) fail("a UTF-16 fault placed elsewhere", plain.message);
        return;
    }
    const Reading narrow(plain.utf8.data(), plain.utf8.size(), options);
    if (wide.status != narrow.status) fail("UTF-16 and its UTF-8 differ in status", velmora_status_text(wide.status));
    if (wide.status == VELMORA_OK && (wide.size != narrow.size || std::memcmp(wide.out, narrow.out, wide.size) != 0))
        fail("UTF-16 and its UTF-8 differ in their JSON", "");
    if (wide.status != VELMORA_ERROR_SYNTAX) return;
    if (const char* wrong = fuzz_support::misplaced_utf16(plain, narrow.report.xml_error, wide.report.xml_error))
        fail(wrong, wide.report.xml_error.message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const velmora_options options = options_for(size);
    const fuzz_support::Utf16Plain plain = fuzz_support::plain_utf16(data, size, false);
    if (plain.utf16) {
        check_utf16(plain, text, size, options);
        return 0;
    }
    const Reading reading(text, size, options);
    fuzz_support::check_reading(text, size, fuzz_support::text_length(text, size), options, reading, true);
    return 0;
}
