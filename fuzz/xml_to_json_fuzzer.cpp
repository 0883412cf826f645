// XML to JSON through the in-memory API.  Every input gives one of two
// outcomes: a syntax error with one of the parser's nine messages at an
// offset inside the text (the terminating NUL included), or a result that
// RapidJSON reads back as exactly one JSON object.  A text that opens as
// UTF-16 gives what its UTF-8, decoded plainly, gives, its error placed
// in its own bytes; or the plain decoding's refusal, at the same byte.
// The strict mode agrees with the default one where it takes a text, and
// the indented JSON is the compact JSON with blanks outside its strings.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "json_layout_checks.h"
#include "utf16_plain.h"
#include "xml_error_checks.h"
#include "velmora.h"

namespace {

[[noreturn]] void fail(const char* why, const char* detail) {
    std::fprintf(stderr, "xml_to_json invariant broken: %s: %s\n", why, detail);
    std::abort();
}

// The UTF-16 text `data`, converted with `status`, `out` and `error`.
void check_utf16(const fuzz_support::Utf16Plain& plain, velmora_status status, const char* out, size_t out_size,
                 const velmora_xml_error& error) {
    if (!plain.ok) {
        if (status != VELMORA_ERROR_SYNTAX) fail("a UTF-16 fault not refused", plain.message);
        if (std::strcmp(error.message, plain.message) != 0) fail("another message for a UTF-16 fault", error.message);
        if (error.offset != plain.offset) fail("a UTF-16 fault placed elsewhere", error.message);
        return;
    }
    char* utf8_out = nullptr;
    size_t utf8_size = 0;
    velmora_xml_error utf8_error{};
    const velmora_status utf8_status =
        velmora_xml_to_json(plain.utf8.data(), plain.utf8.size(), &utf8_out, &utf8_size, &utf8_error);
    if (status != utf8_status) fail("UTF-16 and its UTF-8 differ in status", velmora_status_text(status));
    if (status == VELMORA_OK && (out_size != utf8_size || std::memcmp(out, utf8_out, out_size) != 0))
        fail("UTF-16 and its UTF-8 differ in their JSON", "");
    velmora_free(utf8_out);
    if (status != VELMORA_ERROR_SYNTAX) return;
    if (const char* wrong = fuzz_support::misplaced_utf16(plain, utf8_error, error)) fail(wrong, error.message);
}

// The strict mode on the same text is never more lenient than the default
// one; a text it takes converts to the default JSON, with nothing to warn
// of; its refusals are fixed messages inside the text.
void check_strict(const char* text, size_t size, size_t text_size, velmora_status status, const char* out,
                  size_t out_size) {
    velmora_options options{};
    options.size = sizeof options;
    options.flags = VELMORA_STRICT;
    velmora_report report{};
    report.size = sizeof report;
    char* strict_out = nullptr;
    size_t strict_size = 0;
    const velmora_status strict = velmora_xml_to_json_ex(text, size, &options, &strict_out, &strict_size, &report);
    if (strict == VELMORA_OK) {
        if (status != VELMORA_OK) fail("strict takes what the default refuses", velmora_status_text(status));
        if (strict_size != out_size || std::memcmp(strict_out, out, out_size) != 0) fail("strict JSON differs", "");
        for (const velmora_warning& w : report.warnings)
            if (w.count) fail("strict takes a text with a warning", "");
    } else if (strict == VELMORA_ERROR_SYNTAX) {
        const velmora_xml_error& e = report.xml_error;
        if (strict_out) fail("strict output on a syntax error", "");
        const size_t length = strnlen(e.message, sizeof e.message);
        if (length == 0 || length > 63) fail("strict message", e.message);
        if (e.offset > text_size) fail("strict offset outside the text", e.message);
    } else if (strict != VELMORA_ERROR_UNFAITHFUL) {
        fail("strict status", velmora_status_text(strict));
    } else if (status != VELMORA_OK && !report.warnings[VELMORA_WARNING_ENCODING].count) {
        // Only an encoding copied unconverted is refused before the parse.
        fail("strict refuses as unfaithful what the default refuses", velmora_status_text(status));
    }
    velmora_free(strict_out);
}

// The compact JSON `out` of the text, against the same text indented (the
// width picked from the text's size).  Deep shapes are left to the compact
// check: their indentation grows with the square of the depth.
void check_indent(const char* text, size_t size, const char* out, size_t out_size) {
    if (fuzz_support::json_depth(out, out_size) > 2000) return;
    velmora_options options{};
    options.size = sizeof options;
    options.indent = fuzz_support::indent_for(size, VELMORA_INDENT_TAB);
    char* pretty = nullptr;
    size_t pretty_size = 0;
    const velmora_status status = velmora_xml_to_json_ex(text, size, &options, &pretty, &pretty_size, nullptr);
    if (status != VELMORA_OK) fail("indented status", velmora_status_text(status));
    if (const char* wrong = fuzz_support::indented_differs(out, out_size, pretty, pretty_size)) fail(wrong, "");
    velmora_free(pretty);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz_support::Utf16Plain plain = fuzz_support::plain_utf16(data, size, false);
    if (plain.utf16) {
        char* out = nullptr;
        size_t out_size = 0;
        velmora_xml_error error{};
        const velmora_status status =
            velmora_xml_to_json(reinterpret_cast<const char*>(data), size, &out, &out_size, &error);
        check_utf16(plain, status, out, out_size, error);
        velmora_free(out);
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, size);
    const size_t text_size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;

    char* out = nullptr;
    size_t out_size = 0;
    velmora_xml_error error;
    std::memset(&error, 0x55, sizeof error);
    const velmora_status status = velmora_xml_to_json(text, size, &out, &out_size, &error);
    check_strict(text, size, text_size, status, out, out_size);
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
    check_indent(text, size, out, out_size);
    velmora_free(out);
    return 0;
}
