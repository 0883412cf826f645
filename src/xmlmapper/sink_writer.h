// RapidJSON's compact and indenting writers over a TextSink, with the
// allocator they take their level stack from.
//
// The writer's output stream is the sink itself, so the text is written
// once, where it ends up, instead of into a string buffer that is then
// copied on.
#pragma once

#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

// The sink's string scan below specialises Writer::ScanWriteUnescapedString,
// a private member of RapidJSON 1.1's Writer, and reads its os_ member: a
// RapidJSON whose Writer differs must be looked at, not built against.
#if !defined(RAPIDJSON_MAJOR_VERSION) || RAPIDJSON_MAJOR_VERSION != 1 || RAPIDJSON_MINOR_VERSION != 1
#error "sink_writer.h specialises a private member of RapidJSON 1.1's Writer; this RapidJSON is another version (Debian: rapidjson-dev 1.1)"
#endif

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "text/text_sink.h"

namespace velmora {

// RapidJSON's own CrtAllocator hands a failed malloc back as null, and the
// writer's stack uses that pointer unchecked, so running out of memory
// would crash the host.  CheckedAllocator throws std::bad_alloc instead,
// which the conversion frame turns into VELMORA_ERROR_MEMORY.
struct CheckedAllocator {
    static const bool kNeedFree = true;
    void* Malloc(size_t size) {
        if (!size) return nullptr;
        void* p = std::malloc(size);
        if (!p) throw std::bad_alloc();
        return p;
    }
    void* Realloc(void* p, size_t, size_t new_size) {
        if (new_size == 0) {
            std::free(p);
            return nullptr;
        }
        void* q = std::realloc(p, new_size);
        if (!q) throw std::bad_alloc();
        return q;
    }
    static void Free(void* p) { std::free(p); }
};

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

using SinkWriter = rapidjson::Writer<SinkStream, rapidjson::UTF8<>, rapidjson::UTF8<>, CheckedAllocator>;
// One member or element per line, "k": v, {} and [] when empty; strings
// go through the compact writer's own code (its base), byte for byte.
using SinkPrettyWriter = rapidjson::PrettyWriter<SinkStream, rapidjson::UTF8<>, rapidjson::UTF8<>, CheckedAllocator>;

}  // namespace velmora

#if defined(__SSE2__)
#include <emmintrin.h>

namespace velmora {
namespace sink_scan {

// Bit i set where byte i needs an escape: a quotation mark, a reverse
// solidus or a byte below 0x20.
inline unsigned special_bytes(__m128i x) {
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, last_control), last_control);
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))), control);
    return static_cast<unsigned>(_mm_movemask_epi8(special));
}

}  // namespace sink_scan
}  // namespace velmora

// The writer copies the bytes of a string that need no escape one at a
// time, unless told how to find them faster for its output stream.  This
// is that for the sink: sixteen bytes at a time, up to the first
// quotation mark, reverse solidus or control byte.  Each step stores all
// sixteen bytes into reserved room and keeps those before the first
// special byte; the writer's own loop escapes that byte and calls back.
// A step near the string's end takes in up to fifteen bytes past it, and
// masks them off: every name and string given to this writer must be
// followed by fifteen readable bytes, as those in a padded text are
// (text/text_buffer.h, kTextPadding), and the keys the mapping builds.
namespace rapidjson {
template <>
inline bool Writer<velmora::SinkStream, UTF8<>, UTF8<>, velmora::CheckedAllocator>::ScanWriteUnescapedString(
    StringStream& is, size_t length) {
    const char* p = is.src_;
    const char* const end = is.head_ + length;
    velmora::TextSink& sink = *os_->sink;
    while (p < end) {
        const size_t left = static_cast<size_t>(end - p);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned mask = velmora::sink_scan::special_bytes(x);
        if (left < 16) mask |= 1u << left;  // the string's end stops the run too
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
