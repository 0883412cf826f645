// XML to JSON through the in-memory API.  Every input gives one of two
// outcomes: a syntax error with one of the parser's nine messages at an
// offset inside the text (the terminating NUL included), or a result that
// RapidJSON reads back as exactly one JSON object.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xml_error_checks.h"
#include "velmora.h"

namespace {

[[noreturn]] void fail(const char* why, const char* detail) {
    std::fprintf(stderr, "xml_to_json invariant broken: %s: %s\n", why, detail);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, size);
    const size_t text_size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;

    char* out = nullptr;
    size_t out_size = 0;
    velmora_xml_error error;
    std::memset(&error, 0x55, sizeof error);
    const velmora_status status = velmora_xml_to_json(text, size, &out, &out_size, &error);
    if (status == VELMORA_ERROR_SYNTAX) {
        if (out) fail("output on a syntax error", "");
        if (std::memchr(error.message, 0, sizeof error.message) == nullptr) fail("message not terminated", "");
        if (!fuzz_support::known_message(error.message)) fail("unknown message", error.message);
        if (error.offset > text_size) fail("offset outside the text", error.message);
        if (const char* wrong = fuzz_support::misplaced(text, text_size, error)) fail(wrong, error.message);
        return 0;
    }
    if (status != VELMORA_OK) fail("status", velmora_status_text(status));
    if (!out || out[out_size] != '\0') fail("result not NUL-terminated", "");

    rapidjson::Document doc;
    // Iterative: a megabyte of start tags nests the result 300,000 deep.
    doc.Parse<rapidjson::kParseIterativeFlag>(out, out_size);
    if (doc.HasParseError()) fail("result is not JSON", rapidjson::GetParseError_En(doc.GetParseError()));
    if (!doc.IsObject()) fail("result is not an object", out);
    velmora_free(out);
    return 0;
}
