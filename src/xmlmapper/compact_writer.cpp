// The document's own Accept() recurses once per level; this walk keeps its
// open containers on the heap and drives the same compact writer.
//
// The writer's output stream is the sink itself, so the text is written
// once, where it ends up, instead of into a string buffer that is then
// copied on.
#include <rapidjson/writer.h>

// The sink's string scan below specialises Writer::ScanWriteUnescapedString,
// a private member of RapidJSON 1.1's Writer, and reads its os_ member: a
// RapidJSON whose Writer differs must be looked at, not built against.
#if !defined(RAPIDJSON_MAJOR_VERSION) || RAPIDJSON_MAJOR_VERSION != 1 || RAPIDJSON_MINOR_VERSION != 1
#error "compact_writer.cpp specialises a private member of RapidJSON 1.1's Writer; this RapidJSON is another version (Debian: rapidjson-dev 1.1)"
#endif

#include <cstdint>
#include <cstring>
#include <vector>

#include "memory/page_reads.h"
#include "xmlmapper/tree_to_json.h"

namespace velmora {

// An output stream over a TextSink.  Every byte is checked against the
// window, so a reservation never has to cover a whole string: the file
// sink's window is bounded, and an escaped string may be six times its
// length.
struct SinkStream {
    typedef char Ch;
    TextSink* sink;

    void Put(char c) { sink->put(c); }
    void Flush() {}
};

// Since every byte is checked, the writer's reservations (up to six times
// a string's length) are not passed on.
inline void PutReserve(SinkStream&, size_t) {}
inline void PutUnsafe(SinkStream& stream, char c) { stream.sink->put(c); }

}  // namespace velmora

#if defined(__SSE2__)
#include <emmintrin.h>

namespace velmora {
namespace {

// Bit i set where byte i needs an escape: a quotation mark, a reverse
// solidus or a byte below 0x20.
inline unsigned special_bytes(__m128i x) {
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, last_control), last_control);
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))), control);
    return static_cast<unsigned>(_mm_movemask_epi8(special));
}

}  // namespace
}  // namespace velmora

// The writer copies the bytes of a string that need no escape one at a
// time, unless told how to find them faster for its output stream.  This
// is that for the sink: sixteen bytes at a time, up to the first
// quotation mark, reverse solidus or control byte.  Each step stores all
// sixteen bytes into reserved room and keeps those before the first
// special byte; the writer's own loop escapes that byte and calls back.
namespace rapidjson {
template <>
VELMORA_READS_PAST_END inline bool Writer<velmora::SinkStream, UTF8<>, UTF8<>, velmora::CheckedAllocator>::ScanWriteUnescapedString(
    StringStream& is, size_t length) {
    const char* p = is.src_;
    const char* const end = is.head_ + length;
    velmora::TextSink& sink = *os_->sink;
    while (p < end) {
        const size_t left = static_cast<size_t>(end - p);
        unsigned mask;
        __m128i x;
        if (left >= 16 || velmora::sixteen_on_one_page(p)) {  // bytes past the string are masked off
            x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            mask = velmora::special_bytes(x);
            if (left < 16) mask |= 1u << left;  // the string's end stops the run too
        } else {
            // The string's last bytes lie at the end of a page: gathered
            // one by one so that nothing past the string is read.
            alignas(16) char tail[16] = {};
            std::memcpy(tail, p, left);
            x = _mm_load_si128(reinterpret_cast<const __m128i*>(tail));
            mask = velmora::special_bytes(x) | (1u << left);
        }
        const size_t plain = mask ? static_cast<size_t>(__builtin_ctz(mask)) : 16;
        sink.reserve(16);
        if (sink.room() >= 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.cursor), x);
            sink.cursor += plain;
        } else {
            sink.append(p, plain);  // a sink whose window is narrower
        }
        p += plain;
        if (plain < 16) break;
    }
    is.src_ = p;
    return p < end;
}
}  // namespace rapidjson
#endif

namespace velmora {

namespace {

constexpr rapidjson::SizeType kStringsAhead = 4;

}  // namespace

void write_compact(const MappedValue& root, TextSink& sink) {
    using Value = MappedValue;
    SinkStream stream{&sink};
    rapidjson::Writer<SinkStream, rapidjson::UTF8<>, rapidjson::UTF8<>, CheckedAllocator> writer(stream);
    struct Open {
        const Value* container;
        rapidjson::SizeType next;
    };
    std::vector<Open> open;
    // The mapping produces objects, arrays, strings and null only.
    auto start = [&](const Value& v) {
        if (v.IsObject()) {
            writer.StartObject();
            open.push_back({&v, 0});
        } else if (v.IsArray()) {
            writer.StartArray();
            open.push_back({&v, 0});
        } else if (v.IsString()) {
            writer.String(v.GetString(), v.GetStringLength());
        } else {
            writer.Null();
        }
    };
    start(root);
    while (!open.empty()) {
        Open& top = open.back();
        const Value& c = *top.container;
        if (c.IsObject()) {
            if (top.next == c.MemberCount()) {
                writer.EndObject(c.MemberCount());
                open.pop_back();
                continue;
            }
            // The strings of a large object lie anywhere in the text: the
            // ones a few members on are fetched while this one is written.
            if (top.next + kStringsAhead < c.MemberCount()) {
                const Value::Member& later = c.MemberBegin()[top.next + kStringsAhead];
                __builtin_prefetch(later.name.GetString());
                if (later.value.IsString()) __builtin_prefetch(later.value.GetString());
            }
            const Value::Member& m = c.MemberBegin()[top.next++];
            writer.Key(m.name.GetString(), m.name.GetStringLength());
            start(m.value);  // `top` is not used past this
        } else {
            if (top.next == c.Size()) {
                writer.EndArray(c.Size());
                open.pop_back();
                continue;
            }
            if (top.next + kStringsAhead < c.Size() && c[top.next + kStringsAhead].IsString())
                __builtin_prefetch(c[top.next + kStringsAhead].GetString());
            start(c[top.next++]);
        }
    }
}

}  // namespace velmora
