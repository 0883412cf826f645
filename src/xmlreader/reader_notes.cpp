#include "xmlreader/reader_notes.h"

#include <cstdint>

#include "text/utf8.h"
#include "xmlreader/byte_scan.h"

namespace velmora {

namespace {

#if VELMORA_XML_SSE2

// The vector `cur` moved up by N bytes, the last N bytes of `before`
// coming in at its start: what stood N bytes before each byte.
template <int N>
inline __m128i earlier(__m128i cur, __m128i before) {
    return _mm_or_si128(_mm_slli_si128(cur, N), _mm_srli_si128(before, 16 - N));
}

inline __m128i bytes_of(char c) { return _mm_set1_epi8(c); }
inline __m128i below(__m128i v, int c) { return _mm_cmplt_epi8(v, bytes_of(static_cast<char>(c))); }
inline __m128i above(__m128i v, int c) { return _mm_cmpgt_epi8(v, bytes_of(static_cast<char>(c))); }

// Whether [p, end) is well-formed UTF-8 throughout, sixteen bytes at a
// time.  Read as signed bytes, continuation bytes 0x80-0xBF are -128 to
// -65, leads of two bytes from -64, of three from -32, of four from -16.
// A byte must be a continuation exactly where a lead before it asks for
// one; beyond that only the first continuation's range depends on its
// lead (E0, ED, F0, F4), and C0, C1 and F5-FF are no byte's.  False may
// also mean a run that holds one of the leads with a narrower range, which
// the caller then walks byte by byte.  A load may take in up to fifteen
// bytes past `end`, which the text's padding holds; they are masked to
// zero.
bool plain_utf8(const char* p, const char* end) {
    alignas(16) static constexpr unsigned char kKeep[32] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i zero = _mm_setzero_si128();
    __m128i lead2_before = zero, lead3_before = zero, lead4_before = zero;
    __m128i errors = zero;
    for (; p < end; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const size_t left = static_cast<size_t>(end - p);
        if (left < 16) v = _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep + 16 - left)));
        const __m128i high = below(v, 0);
        const __m128i lead2 = _mm_and_si128(high, above(v, -65));
        const __m128i lead3 = _mm_and_si128(high, above(v, -33));
        const __m128i lead4 = _mm_and_si128(high, above(v, -17));
        const __m128i continuation = below(v, -64);
        const __m128i wanted = _mm_or_si128(_mm_or_si128(earlier<1>(lead2, lead2_before), earlier<2>(lead3, lead3_before)),
                                            earlier<3>(lead4, lead4_before));
        errors = _mm_or_si128(errors, _mm_xor_si128(wanted, continuation));
        // C0 and C1 (-64, -63), never in UTF-8; F4 to FF (-12 to -1) and
        // E0, ED and F0, the leads whose second byte has a narrower range
        // (F5 to FF never in UTF-8 either): a run with any of them is left
        // to the byte-wise walk, since all are rare in text.
        const __m128i rare = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, bytes_of(static_cast<char>(0xE0))),
                                                       _mm_cmpeq_epi8(v, bytes_of(static_cast<char>(0xED)))),
                                          _mm_cmpeq_epi8(v, bytes_of(static_cast<char>(0xF0))));
        errors = _mm_or_si128(errors, _mm_or_si128(rare, _mm_and_si128(above(v, -65), below(v, -62))));
        errors = _mm_or_si128(errors, _mm_and_si128(high, above(v, -13)));
        lead2_before = lead2;
        lead3_before = lead3;
        lead4_before = lead4;
    }
    // A lead among the last three bytes of the last block may want
    // continuations past it, where the run has none.
    const unsigned pending = (_mm_movemask_epi8(lead2_before) & 0x8000) | (_mm_movemask_epi8(lead3_before) & 0xC000) |
                             (_mm_movemask_epi8(lead4_before) & 0xE000);
    return (_mm_movemask_epi8(errors) | pending) == 0;
}

#endif

}  // namespace

void ReaderNotes::check_utf8(const char* p, const char* end) {
#if VELMORA_XML_SSE2
    // Nearly every run checked is well-formed: the byte-wise walk that
    // finds each fault is for the others.
    if (plain_utf8(p, end)) return;
#endif
    for (;;) {
        p = utf8_invalid_at(p, end);
        if (p == end) return;
        note(Finding::NotUtf8, p);
        ++p;
    }
}

}  // namespace velmora
