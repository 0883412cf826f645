// A string's text as JSON: the bytes of an element's text copied into the
// output with the JSON escapes, line ends read as XML reads them (CR LF
// and a lone CR as LF), up to the "<" or "&" or end of text that stops
// the run.  The bytes that stop the copy are the same for the sixteen-byte
// path and its byte-at-a-time twin: '<', '&', '"', '\\' and every byte
// below 0x20.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jsonxreader/json_escape.h"
#include "jsonxreader/text_notes.h"
#include "text/text_sink.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::jsonx_text {

// Handles a stop byte that is not the end of the run: returns the byte
// after it, or null when `p` ends the run ('<', '&', NUL).
inline char* copy_stop(char* p, TextSink& sink, TextNotes& notes) {
    const unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
        case '<':
        case '&':
        case 0: return nullptr;
        case '\r':
            jsonx_out::put_escape(sink, '\n');
            return p + (p[1] == '\n' ? 2 : 1);
        default:
            if (foreign_control(c)) notes.note(Finding::XmlCharacter, p);
            jsonx_out::put_escape(sink, c);
            return p + 1;
    }
}

// Where a piece cut at `p` ends: before the continuation bytes of a
// UTF-8 sequence cut there (at most three, none before `run`), so that the
// sequence is checked whole with the next piece.
inline char* piece_end(char* run, char* p) {
    for (int i = 0; i < 3 && p > run && (static_cast<unsigned char>(*p) & 0xC0) == 0x80; ++i) --p;
    return p;
}

// Byte-at-a-time: which bytes stop the copy.
struct TextStops {
    bool stops[256];
};

constexpr TextStops make_text_stops() {
    TextStops t{};
    for (unsigned c = 0; c < 0x20; ++c) t.stops[c] = true;
    t.stops[static_cast<unsigned char>('<')] = true;
    t.stops[static_cast<unsigned char>('&')] = true;
    t.stops[static_cast<unsigned char>('"')] = true;
    t.stops[static_cast<unsigned char>('\\')] = true;
    return t;
}

inline constexpr TextStops kTextStops = make_text_stops();

// The twin: copies the text at `p` and returns where it stopped ('<',
// '&' or the NUL), or a byte from `limit` on, within a run of plain
// bytes, so that a long text lets its caller look at the cancel flag.
inline char* copy_text_plain(char* p, const char* limit, TextSink& sink, TextNotes& notes) {
    for (;;) {
        char* run = p;
        bool high = false;
        while (!kTextStops.stops[static_cast<unsigned char>(*p)]) {
            high |= static_cast<unsigned char>(*p) >= 0x80;
            ++p;
            if (p >= limit) {
                p = piece_end(run, p);
                if (high) notes.check_high(run, p);
                sink.append(run, static_cast<size_t>(p - run));
                return p;
            }
        }
        if (high) notes.check_high(run, p);
        sink.append(run, static_cast<size_t>(p - run));
        char* next = copy_stop(p, sink, notes);
        if (!next) return p;
        p = next;
    }
}

#if defined(__SSE2__)
inline unsigned text_stop_bytes(__m128i x) {
    const __m128i last_control = _mm_set1_epi8(0x1F);
    const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, last_control), last_control);
    const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('<')), _mm_cmpeq_epi8(x, _mm_set1_epi8('&')));
    const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), control)));
}
#endif

// Sixteen bytes at a time, each block stored whole into the sink and
// kept up to its first stop.  The text must be padded behind its NUL
// (text/text_buffer.h, kTextPadding): the NUL stops every scan, so no load
// starts past it.  As the twin, it may return a plain byte at or past
// `limit`; which one may differ.
inline char* copy_text(char* p, const char* limit, TextSink& sink, TextNotes& notes) {
#if defined(__SSE2__)
    for (;;) {
        char* run = p;
        unsigned high = 0;
        for (;;) {
            if (p >= limit) {
                char* const end = piece_end(run, p);
                sink.cursor -= p - end;
                if (high) notes.check_high(run, end);
                return end;
            }
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const unsigned mask = text_stop_bytes(x);
            sink.reserve(16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sink.cursor), x);
            if (mask) {
                const unsigned n = static_cast<unsigned>(__builtin_ctz(mask));
                high |= static_cast<unsigned>(_mm_movemask_epi8(x)) & ((1u << n) - 1);
                sink.cursor += n;
                p += n;
                break;
            }
            high |= static_cast<unsigned>(_mm_movemask_epi8(x));
            sink.cursor += 16;
            p += 16;
        }
        if (high) notes.check_high(run, p);
        char* next = copy_stop(p, sink, notes);
        if (!next) return p;
        p = next;
    }
#else
    return copy_text_plain(p, limit, sink, notes);
#endif
}

// Decoded or CDATA bytes [p, end) as JSON (line ends read as XML reads
// them, raw controls noted); for the rarer pieces of a string.
inline void copy_piece(const char* p, const char* end, TextSink& sink, TextNotes& notes) {
    for (;;) {
        const char* run = p;
        bool high = false;
        while (p != end && jsonx_out::kEscapes.entries[static_cast<unsigned char>(*p)].length == 0) {
            high |= static_cast<unsigned char>(*p) >= 0x80;
            ++p;
        }
        if (high) notes.check_high(run, p);
        sink.append(run, static_cast<size_t>(p - run));
        if (p == end) return;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r') {
            jsonx_out::put_escape(sink, '\n');
            p += (p + 1 != end && p[1] == '\n') ? 2 : 1;
            continue;
        }
        if (foreign_control(c)) notes.note(Finding::XmlCharacter, p);
        jsonx_out::put_escape(sink, c);
        ++p;
    }
}

}  // namespace velmora::jsonx_text
