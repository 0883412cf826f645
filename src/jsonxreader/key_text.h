// Attribute values as XML reads them (references decoded, each blank a
// space, CR LF one space) and keys as Velmora writes them: JSON string
// content, escapes and all.
#pragma once

#include <cstddef>

#include "jsonxreader/scratch_text.h"
#include "jsonxreader/text_notes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::jsonx_text {

// Whether the n bytes of an attribute value need neither decoding nor
// escaping to be a key: ASCII from 0x20 up without '&', '\\' and '"'.
// Byte by byte, and (plain_key) a short value in one sixteen-byte load,
// for which it must lie in a padded text (text/text_buffer.h).
inline bool plain_key_bytes(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c >= 0x80 || c == '&' || c == '\\' || c == '"') return false;
    }
    return true;
}

inline bool plain_key(const char* p, size_t n) {
#if defined(__SSE2__)
    if (n <= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed, the bytes from 0x80 up are below 0x20 too.
        const __m128i low = _mm_cmplt_epi8(x, _mm_set1_epi8(0x20));
        const __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('&')),
                                                        _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                                           _mm_cmpeq_epi8(x, _mm_set1_epi8('"')));
        const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, marks)));
        return (found & ((1u << n) - 1)) == 0;
    }
#endif
    return plain_key_bytes(p, n);
}


// Appends the decoded value of the n bytes at `value` (an attribute's
// value as written, between its quotes) to `out`.  `notes` null: what the
// value holds goes into no JSON, and nothing is noted.
void decode_attribute(char* value, size_t n, ScratchText& out, TextNotes* notes);

// Appends the JSON string content of the n bytes at p, its escapes
// decoded, to `out`: \" \\ \/ \b \f \n \r \t and \uXXXX (pairs of
// surrogates joined, a lone one written as its three bytes and noted at
// `at`).  False, with `out` partly written, for any other backslash.
bool decode_json_content(const char* p, size_t n, ScratchText& out, TextNotes& notes, const char* at);

}  // namespace velmora::jsonx_text
