// What the JSONx targets hold every reading of a text to, whatever the
// text: through velmora_jsonx_to_json it is either refused (a syntax error
// with a short fixed message at a byte of the text, its line and column
// that byte's) or read into JSON that RapidJSON takes whole, compact (no
// blank outside its strings), valid UTF-8 unless the report warned of
// bytes that are not; the strict reading never takes a text the default
// one refuses or warns of, and gives the same JSON where it takes one; the
// indented reading is the compact one with blanks outside its strings.
//
// Each target defines fuzz_support::fail, which reports a broken
// invariant and aborts.
#pragma once

#include <rapidjson/reader.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "json_layout_checks.h"
#include "velmora.h"
#include "xml_error_checks.h"

namespace fuzz_support {

[[noreturn]] void fail(const char* why, const char* detail);

// One call of velmora_jsonx_to_json and what it gave; the output is
// released with the reading.
struct Reading {
    velmora_status status = VELMORA_ERROR_INTERNAL;
    char* out = nullptr;
    size_t size = 0;
    velmora_report report;

    Reading(const char* text, size_t text_size, const velmora_options& options) {
        std::memset(&report, 0x55, sizeof report);
        report.size = sizeof report;
        status = velmora_jsonx_to_json(text, text_size, &options, &out, &size, &report);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    ~Reading() { velmora_free(out); }

    size_t warned(int kind) const { return report.warnings[kind].count; }
    size_t warnings() const {
        size_t n = 0;
        for (const velmora_warning& w : report.warnings) n += w.count;
        return n;
    }
};

// The bytes the memory call reads: up to the first NUL.
inline size_t text_length(const char* text, size_t size) {
    const void* nul = std::memchr(text, 0, size);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
}

inline void check_refusal(const Reading& r, const char* text, size_t text_size, bool placed_in_text) {
    const velmora_xml_error& e = r.report.xml_error;
    if (r.out) fail("output on a refusal", e.message);
    const size_t length = strnlen(e.message, sizeof e.message);
    if (length == 0 || length >= sizeof e.message) fail("refusal message empty or not terminated", "");
    if (e.offset > text_size) fail("refusal offset outside the text", e.message);
    if (!placed_in_text) return;
    if (byte_at(text, text_size, e.line, e.column) != e.offset) fail("refusal line and column not those of its offset", e.message);
}

inline void check_json(const Reading& r) {
    if (!r.out || r.out[r.size] != '\0') fail("result missing or not NUL-terminated", "");
    if (blank_outside_strings(r.out, r.size)) fail("a blank outside the strings of compact JSON", r.out);
    // RapidJSON's stream would end at a NUL: JSON writes it escaped.
    if (std::memchr(r.out, 0, r.size)) fail("a raw NUL in the result", r.out);
    // Iterative: JSON nested a million deep is a result too.  Numbers as
    // strings: a number is written as its text, beyond a double's range too.
    // No tree: the reader's events are dropped.
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag;
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> ignore;
    rapidjson::StringStream in(r.out);
    const bool utf8 = !r.warned(VELMORA_WARNING_NOT_UTF8) && !r.warned(VELMORA_WARNING_SURROGATE) &&
                      !r.warned(VELMORA_WARNING_ENCODING);
    const rapidjson::ParseResult result = utf8 ? reader.Parse<kFlags | rapidjson::kParseValidateEncodingFlag>(in, ignore)
                                               : reader.Parse<kFlags>(in, ignore);
    if (result.IsError()) fail("result is not JSON", rapidjson::GetParseError_En(result.Code()));
}

// The strict reading against the default one, `plain`.
inline void check_strict(const char* text, size_t size, size_t text_size, velmora_options options,
                         const Reading& plain, bool placed_in_text) {
    options.flags |= VELMORA_STRICT;
    const Reading strict(text, size, options);
    switch (strict.status) {
        case VELMORA_OK:
            if (plain.status != VELMORA_OK) fail("strict takes what the default refuses", velmora_status_text(plain.status));
            if (plain.warnings() || strict.warnings()) fail("strict takes a text with a warning", "");
            if (strict.size != plain.size || std::memcmp(strict.out, plain.out, plain.size) != 0)
                fail("strict JSON differs", "");
            break;
        case VELMORA_ERROR_SYNTAX:
            check_refusal(strict, text, text_size, placed_in_text);
            break;
        case VELMORA_ERROR_UNFAITHFUL:
            if (strict.out) fail("strict output on an unfaithful text", "");
            // Only an encoding copied unconverted is refused before the read.
            if (plain.status == VELMORA_OK ? !plain.warnings() : !strict.warned(VELMORA_WARNING_ENCODING))
                fail("strict refuses as unfaithful what the default takes without a warning or refuses",
                     velmora_status_text(plain.status));
            break;
        default:
            fail("strict status", velmora_status_text(strict.status));
    }
}

// The deepest nesting of a text's elements, as XML reads them: comments,
// CDATA sections, processing instructions and declarations skipped, quoted
// attribute values passed over, an empty-element tag opening nothing.
inline size_t markup_depth(const char* text, size_t size) {
    const std::string_view t(text, size);
    size_t depth = 0, deepest = 0;
    const auto past = [&](size_t from, std::string_view end) {
        const size_t at = t.find(end, from);
        return at == std::string_view::npos ? size : at + end.size();
    };
    for (size_t i = t.find('<'); i < size; i = t.find('<', i)) {
        if (t.compare(i, 4, "<!--") == 0) {
            i = past(i + 4, "-->");
        } else if (t.compare(i, 9, "<![CDATA[") == 0) {
            i = past(i + 9, "]]>");
        } else if (t.compare(i, 2, "<?") == 0) {
            i = past(i + 2, "?>");
        } else if (t.compare(i, 2, "<!") == 0) {
            i = past(i + 2, ">");
        } else if (t.compare(i, 2, "</") == 0) {
            if (depth) --depth;
            i = past(i + 2, ">");
        } else {
            char quote = 0;
            size_t k = i + 1;
            for (; k < size; ++k) {
                const char c = t[k];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>' || c == '<') {
                    break;
                }
            }
            if (k >= size || t[k] == '<' || t[k - 1] != '/') deepest = std::max(deepest, ++depth);
            i = k;
        }
    }
    return deepest;
}

// The indented reading against the compact one, `plain`.  Deep results
// are left to the compact checks: their indentation grows with the square
// of the depth (and a refusal is found only after the indented JSON up to
// it is made).
inline void check_indent(const char* text, size_t size, velmora_options options, const Reading& plain) {
    constexpr size_t kDeepest = 2000;
    if (plain.status == VELMORA_OK ? json_depth(plain.out, plain.size) > kDeepest
                                   : markup_depth(text, size) > kDeepest)
        return;
    options.indent = indent_for(size, VELMORA_INDENT_TAB);
    const Reading pretty(text, size, options);
    if (pretty.status != plain.status) fail("indented status differs", velmora_status_text(pretty.status));
    if (plain.status == VELMORA_OK) {
        if (const char* wrong = indented_differs(plain.out, plain.size, pretty.out, pretty.size)) fail(wrong, "");
    } else if (pretty.report.xml_error.offset != plain.report.xml_error.offset ||
               std::strcmp(pretty.report.xml_error.message, plain.report.xml_error.message) != 0) {
        fail("indented refusal differs", pretty.report.xml_error.message);
    }
}

// Every check on the default reading `plain` of `text` with `options`.
// `text_size`: the bytes a refusal may point at.  `placed_in_text`: the
// text is read as the caller's bytes (not UTF-16, whose refusals the
// target checks against its UTF-8's), so a refusal's line and column
// count them.  `modes`: the strict and indented readings too.
inline void check_reading(const char* text, size_t size, size_t text_size, const velmora_options& options,
                          const Reading& plain, bool placed_in_text, bool modes = true) {
    if (plain.status == VELMORA_ERROR_SYNTAX) {
        check_refusal(plain, text, text_size, placed_in_text);
    } else if (plain.status == VELMORA_OK) {
        check_json(plain);
    } else {
        fail("status", velmora_status_text(plain.status));
    }
    if (!modes) return;
    check_strict(text, size, text_size, options, plain, placed_in_text);
    check_indent(text, size, options, plain);
}

}  // namespace fuzz_support
