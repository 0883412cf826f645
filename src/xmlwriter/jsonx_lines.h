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
#include <cstring>
#include <string_view>

#include "json/json_value.h"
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
        p = escape_to(kAttributeTable, name.data(), name.size(), p + 7);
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

// Writes the line of leaf `v` named `name` (empty in arrays) at `depth`, or
// returns false, having written nothing, when the line could be long: the
// general writer then takes it.
inline bool write_jsonx_leaf(TextSink& sink, bool crlf, uint64_t depth, std::string_view name, const JsonValue& v) {
    const JsonType type = v.type();
    const bool is_string = type == JsonType::String;
    if (depth > kRawLineLimit || name.size() > kRawLineLimit || (is_string && v.count() > kRawLineLimit))
        return false;
    const uint64_t text_bound = is_string ? v.count() * kMarkupMaxGrowth : kNumberTextMax;
    // The pieces and the slack of their fixed-size copies.
    const uint64_t bound = depth + name.size() * kAttributeMaxGrowth + text_bound + 64;
    if (bound > kRawLineLimit) return false;
    sink.reserve(static_cast<size_t>(bound));
    const JsonxTags& tags = kJsonxTags[static_cast<uint32_t>(type) & 7];
    char* p = start_jsonx_line(sink.cursor, depth, tags, name);
    switch (type) {
        case JsonType::Number:
            *p++ = '>';
            p += format_number(v.number, p);
            break;
        case JsonType::String: {
            *p++ = '>';
            RawOut out{p};
            write_markup(out, v.string(), crlf);
            p = out.p;
            break;
        }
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
