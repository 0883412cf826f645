// JSON string escaping as the XML-to-JSON output writes it: '"' and '\\'
// and every byte below 0x20 escaped (\b \t \n \f \r, the others as
// \u00XX with upper-case hex digits), every other byte as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "text/text_sink.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::jsonx_out {

struct Escape {
    char bytes[6];
    uint8_t length;  // 0: the byte stands for itself
};

struct EscapeTable {
    Escape entries[256];
};

constexpr EscapeTable make_escape_table() {
    EscapeTable t{};
    constexpr char kHex[] = "0123456789ABCDEF";
    for (unsigned c = 0; c < 0x20; ++c) t.entries[c] = {{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]}, 6};
    t.entries[0x08] = {{'\\', 'b'}, 2};
    t.entries[0x09] = {{'\\', 't'}, 2};
    t.entries[0x0A] = {{'\\', 'n'}, 2};
    t.entries[0x0C] = {{'\\', 'f'}, 2};
    t.entries[0x0D] = {{'\\', 'r'}, 2};
    t.entries[static_cast<unsigned char>('"')] = {{'\\', '"'}, 2};
    t.entries[static_cast<unsigned char>('\\')] = {{'\\', '\\'}, 2};
    return t;
}

inline constexpr EscapeTable kEscapes = make_escape_table();

// Writes the escape of one byte that needs one.
inline void put_escape(TextSink& sink, unsigned char c) {
    const Escape& e = kEscapes.entries[c];
    sink.reserve(6);
    std::memcpy(sink.cursor, e.bytes, 6);
    sink.cursor += e.length;
}

// The plain twin: byte by byte through the table.
inline void write_escaped_plain(TextSink& sink, const char* p, size_t n) {
    const char* run = p;
    const char* const end = p + n;
    for (; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (kEscapes.entries[c].length == 0) continue;
        sink.append(run, static_cast<size_t>(p - run));
        put_escape(sink, c);
        run = p + 1;
    }
    sink.append(run, static_cast<size_t>(end - run));
}

#if defined(__SSE2__)
// Bit i set where byte i needs an escape.
inline unsigned escaped_bytes(__m128i x) {
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, last_control), last_control);
    const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
}
#endif

// Sixteen bytes at a time: every load may take in up to fifteen bytes
// past p + n, which must be readable (a padded text, text/text_buffer.h
// kTextPadding, or a scratch buffer with that much room behind).
inline void write_escaped(TextSink& sink, const char* p, size_t n) {
#if defined(__SSE2__)
    const char* const end = p + n;
    while (p < end) {
        const size_t left = static_cast<size_t>(end - p);
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        unsigned mask = escaped_bytes(x);
        if (left < 16) mask |= 1u << left;
        const size_t plain = mask ? static_cast<size_t>(__builtin_ctz(mask)) : 16;
        sink.reserve(16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.cursor), x);
        sink.cursor += plain;
        p += plain;
        if (plain < 16 && p < end) put_escape(sink, static_cast<unsigned char>(*p++));
    }
#else
    write_escaped_plain(sink, p, n);
#endif
}

}  // namespace velmora::jsonx_out
