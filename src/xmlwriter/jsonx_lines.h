// The lines of JSONx, the dialect nearly every conversion writes, by a path
// of their own for the lines inside the root.
//
// Large documents are mostly leaves and small containers, so their lines
// are the bulk of the work: here the tags come from one table and are
// copied in fixed-size pieces, and numbers are formatted straight into the
// output.  The room
// is reserved once with some slack, so the fixed-size copies may write
// past the end of a piece and let the next one overwrite the excess.  The
// bytes are those of the general writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/json_value.h"
#include "json/shortest_digits.h"
#include "text/text_sink.h"
#include "xmlwriter/escape_tables.h"
#include "xmlwriter/markup_out.h"
#include "xmlwriter/number_text.h"
#include "xmlwriter/tags.h"

namespace velmora {
namespace xmlwriter_detail {

// Lines up to this size are reserved whole and written without further
// checks; longer ones (long keys or strings, deep indentation) go piece by
// piece, so no sink is ever asked for an outsized window.
inline constexpr uint64_t kRawLineLimit = 4096;

struct JsonxTags {
    char open[16];   // "<json:number", zero-padded
    char close[16];  // "</json:number>", zero-padded
    uint8_t open_length;
    uint8_t close_length;
};

constexpr JsonxTags make_jsonx_tags(JsonType type) {
    JsonxTags tags{};
    const TypeNames names = type_names(type_letter(type));
    tags.open[0] = '<';
    for (size_t i = 0; i < names.element.size(); ++i) tags.open[i + 1] = names.element[i];
    tags.open_length = static_cast<uint8_t>(names.element.size() + 1);
    for (size_t i = 0; i < names.end_tag.size(); ++i) tags.close[i] = names.end_tag[i];
    tags.close_length = static_cast<uint8_t>(names.end_tag.size());
    return tags;
}

// By JsonType; unknown types write null.
inline constexpr JsonxTags kJsonxTags[8] = {
    make_jsonx_tags(JsonType::Number), make_jsonx_tags(JsonType::String), make_jsonx_tags(JsonType::Boolean),
    make_jsonx_tags(JsonType::Null),   make_jsonx_tags(JsonType::Array),  make_jsonx_tags(JsonType::Object),
    make_jsonx_tags(JsonType::Null),   make_jsonx_tags(JsonType::Null),
};

static_assert(make_jsonx_tags(JsonType::Boolean).close_length <= 16, "tags fit their copies");

// Texts of a line (names and strings) mostly need no escape at all: such
// a text is copied sixteen bytes at a time, found plain by comparing the
// sixteen at once, instead of byte by byte through its table.  The bytes
// that do need their entry, the same as the tables' (a test compares
// them for every byte): in element text '<', '>', '&', CR and, for CR LF
// line ends, LF; in a name attribute every byte below 0x20, '"', '\\',
// '/', '&' and '<'.
#if defined(__SSE2__)
inline unsigned escaped_bytes(__m128i x, bool attribute, bool crlf) {
    const auto is = [x](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    __m128i found = _mm_or_si128(is('<'), is('&'));
    if (attribute) {
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
        found = _mm_or_si128(found, _mm_or_si128(_mm_or_si128(control, is('"')), _mm_or_si128(is('\\'), is('/'))));
    } else {
        found = _mm_or_si128(found, _mm_or_si128(is('>'), is('\r')));
        if (crlf) found = _mm_or_si128(found, is('\n'));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(found));
}
#endif

// Whether copy_if_plain copies at all: without SSE2 it always declines.
#if defined(__SSE2__)
inline constexpr bool kCopiesPlainTexts = true;
#else
inline constexpr bool kCopiesPlainTexts = false;
#endif

// Copies the n bytes of `text` to `out` when none of them needs its entry
// (see escaped_bytes) and returns the end of the copy, or returns null
// having written nothing past out + n + 16.  `out` has room for n + 16
// bytes.  A text shorter than sixteen is read sixteen bytes at once: it
// must be followed by fifteen readable bytes, as every name and string is
// that lies in a padded text (text/text_buffer.h, kTextPadding); only its
// own bytes decide.
inline char* copy_if_plain(char* out, const char* text, size_t n, bool attribute, bool crlf) {
    if (n == 0) return out;
#if defined(__SSE2__)
    if (n < 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        if (escaped_bytes(x, attribute, crlf) & ((1u << n) - 1)) return nullptr;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
        return out + n;
    }
    // Sixteen at a time, the last sixteen overlapping the ones before.
    for (size_t i = 0;; i += 16) {
        if (i > n - 16) i = n - 16;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (escaped_bytes(x, attribute, crlf)) return nullptr;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), x);
        if (i == n - 16) return out + n;
    }
#else
    (void)text;
    (void)attribute;
    (void)crlf;
    return nullptr;
#endif
}

inline constexpr char kSixteenTabs[16] = {'\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
                                          '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};

// The indentation and the start tag up to its attributes; the room is
// reserved.
inline char* start_jsonx_line(char* p, uint64_t depth, const JsonxTags& tags, std::string_view name) {
    if (depth <= 16) {
        std::memcpy(p, kSixteenTabs, 16);
    } else {
        std::memset(p, '\t', static_cast<size_t>(depth));
    }
    p += depth;
    std::memcpy(p, tags.open, 16);
    p += tags.open_length;
    if (!name.empty()) {
        std::memcpy(p, " name=\"", 7);
        char* const copied = copy_if_plain(p + 7, name.data(), name.size(), true, false);
        p = copied ? copied : escape_to(kAttributeTable, name.data(), name.size(), p + 7);
        *p++ = '"';
    }
    return p;
}

inline char* end_jsonx_line(char* p, bool crlf) {
    *p = '\r';
    p += crlf;
    *p++ = '\n';
    return p;
}

// The start tag line of a container below the root (which alone may carry
// extra attributes), or false, having written nothing, when it could be
// long.
inline bool write_jsonx_open_line(TextSink& sink, bool crlf, uint64_t depth, std::string_view name,
                                  JsonType type) {
    if (depth > kRawLineLimit || name.size() > kRawLineLimit) return false;
    const uint64_t bound = depth + name.size() * kAttributeMaxGrowth + 64;
    if (bound > kRawLineLimit) return false;
    sink.reserve(static_cast<size_t>(bound));
    char* p = start_jsonx_line(sink.cursor, depth, kJsonxTags[static_cast<uint32_t>(type) & 7], name);
    *p++ = '>';
    sink.cursor = end_jsonx_line(p, crlf);
    return true;
}

// The end tag line of a container, or false, having written nothing.
inline bool write_jsonx_close_line(TextSink& sink, bool crlf, uint64_t depth, JsonType type) {
    if (depth > kRawLineLimit - 64) return false;
    sink.reserve(static_cast<size_t>(depth + 64));
    char* p = sink.cursor;
    if (depth <= 16) {
        std::memcpy(p, kSixteenTabs, 16);
    } else {
        std::memset(p, '\t', static_cast<size_t>(depth));
    }
    p += depth;
    const JsonxTags& tags = kJsonxTags[static_cast<uint32_t>(type) & 7];
    std::memcpy(p, tags.close, 16);
    sink.cursor = end_jsonx_line(p + tags.close_length, crlf);
    return true;
}

// A string's element text; `p` has room for it however it expands, and 16
// bytes more.  Kept out of the line writer, so that the lines of numbers,
// written in the same loop, stay inside it.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline char* write_jsonx_string_text(char* p, std::string_view text, bool crlf) {
    if (char* const copied = copy_if_plain(p, text.data(), text.size(), false, crlf)) return copied;
    RawOut out{p};
    write_markup(out, text, crlf);
    return out.p;
}

// A number's element text under a mode other than the default, or kept as
// written; `p` has room for kNumberTextMax bytes and the number's text.
// Kept out of the line writer, as strings are.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline char* write_jsonx_number_text(char* p, const JsonValue& v, NumberMode numbers) {
    const std::string_view text = number_value_text(v, numbers, p);
    if (text.data() != p) std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// Writes the line of leaf `v` named `name` (empty in arrays) at `depth`, or
// returns false, having written nothing, when the line could be long: the
// general writer then takes it.  `numbers` as in render_document.
// Inlined where it is called: the loop over an array's leaves runs it for
// every number of a large document.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool write_jsonx_leaf(TextSink& sink, bool crlf, uint64_t depth, std::string_view name, const JsonValue& v,
                             NumberMode numbers) {
    const JsonType type = v.type();
    const bool is_string = type == JsonType::String;
    // The length of a string, or of a number kept as written (only under
    // Source); a number's count means something else in the other modes.
    const uint64_t text_length = is_string || numbers == NumberMode::Source ? v.count() : 0;
    if (depth > kRawLineLimit || name.size() > kRawLineLimit || text_length > kRawLineLimit) return false;
    const uint64_t text_bound = is_string ? text_length * kMarkupMaxGrowth : kNumberTextMax + text_length;
    // The pieces and the slack of their fixed-size copies.
    const uint64_t bound = depth + name.size() * kAttributeMaxGrowth + text_bound + 64;
    if (bound > kRawLineLimit) return false;
    sink.reserve(static_cast<size_t>(bound));
    const JsonxTags& tags = kJsonxTags[static_cast<uint32_t>(type) & 7];
    char* p = start_jsonx_line(sink.cursor, depth, tags, name);
    switch (type) {
        case JsonType::Number:
            *p++ = '>';
            if (numbers == NumberMode::Fixed16 && v.meta == static_cast<uint64_t>(JsonType::Number)) {
                p += format_number(v.number, p);
            } else if (numbers == NumberMode::Fixed16 && v.number_has_sixteen()) {
                // Rounded while it was read: only laid out here.
                p += format_sixteen(std::signbit(v.number), v.sixteen_digits(),
                                    decimal::decimal_exponent_estimate(v.number) + v.sixteen_upper(), p);
            } else {
                p = write_jsonx_number_text(p, v, numbers);
            }
            break;
        case JsonType::String:
            *p++ = '>';
            p = write_jsonx_string_text(p, v.string(), crlf);
            break;
        case JsonType::Boolean:
            if (v.boolean) {
                std::memcpy(p, ">true", 5);
                p += 5;
            } else {
                std::memcpy(p, ">false", 6);
                p += 6;
            }
            break;
        default:
            // No end tag: the start tag closes itself.
            std::memcpy(p, " />", 3);
            sink.cursor = end_jsonx_line(p + 3, crlf);
            return true;
    }
    std::memcpy(p, tags.close, 16);
    sink.cursor = end_jsonx_line(p + tags.close_length, crlf);
    return true;
}

}  // namespace xmlwriter_detail
}  // namespace velmora
