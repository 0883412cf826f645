// Finding the first byte of a class in zero-terminated text, sixteen bytes
// at a time where SSE2 is at hand, one at a time through the byte tables
// elsewhere.
//
// A load may take in up to fifteen bytes past the terminating zero: the
// text must be padded behind it (text/text_buffer.h, kTextPadding), as
// every text the parser is given is.  The first load starts at the scan's
// start, every later one is aligned, and a later load is made only when
// the bytes before it held no zero, so the text goes on at least to its
// first byte.
//
// Every class here contains the zero byte, so no scan runs past the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xmlreader/byte_classes.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define VELMORA_XML_SSE2 1
#include <emmintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif
#endif

namespace velmora::xml_scan {

using xml_bytes::Table;

#if VELMORA_XML_SSE2

inline unsigned lowest_bit(unsigned mask) {
#if defined(_MSC_VER) && !defined(__clang__)
    unsigned long index;
    _BitScanForward(&index, mask);
    return static_cast<unsigned>(index);
#else
    return static_cast<unsigned>(__builtin_ctz(mask));
#endif
}

inline __m128i splat(char c) { return _mm_set1_epi8(c); }
inline __m128i equal(__m128i v, char c) { return _mm_cmpeq_epi8(v, splat(c)); }
inline unsigned bits(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// Each class maps sixteen bytes to a mask with bit i set when byte i ends
// the scan.  The name classes are the complements of their tables in
// byte_classes.h; a unit test holds them to that.

// Tab and CR differ only in bit 2.
inline __m128i tab_or_cr(__m128i v) { return equal(_mm_or_si128(v, splat(4)), '\r'); }

struct NotBlank {
    unsigned operator()(__m128i v) const {
        const __m128i blank = _mm_or_si128(_mm_or_si128(equal(v, ' '), equal(v, '\n')), tab_or_cr(v));
        return ~bits(blank) & 0xFFFF;
    }
};

// The zero byte, the run's terminator and "&".
struct RunStop {
    __m128i terminator;
    explicit RunStop(char c) : terminator(splat(c)) {}
    unsigned operator()(__m128i v) const {
        const __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, terminator), equal(v, '&'));
        return bits(_mm_or_si128(stop, equal(v, 0)));
    }
};

// The zero byte and one other.
struct ByteOrZero {
    __m128i wanted;
    explicit ByteOrZero(char c) : wanted(splat(c)) {}
    unsigned operator()(__m128i v) const {
        return bits(_mm_or_si128(_mm_cmpeq_epi8(v, wanted), equal(v, 0)));
    }
};

// The zero byte and the four blanks: 0x00 and 0x20 differ only in bit 5.
inline __m128i zero_or_blank(__m128i v) {
    const __m128i zero_or_space = equal(_mm_and_si128(v, splat(static_cast<char>(0xDF))), 0);
    return _mm_or_si128(_mm_or_si128(zero_or_space, tab_or_cr(v)), equal(v, '\n'));
}

// ">" and "?" differ only in bit 0.
inline __m128i closing(__m128i v) { return equal(_mm_or_si128(v, splat(1)), '?'); }

// The bytes that end an element name: zero, blanks, "/", ":", ">" and "?".
struct ElementNameEnd {
    unsigned operator()(__m128i v) const {
        const __m128i marks = _mm_or_si128(equal(v, '/'), equal(v, ':'));
        return bits(_mm_or_si128(zero_or_blank(v), _mm_or_si128(marks, closing(v))));
    }
};

// As above but for ":", which belongs to a local name.
struct LocalNameEnd {
    unsigned operator()(__m128i v) const {
        return bits(_mm_or_si128(zero_or_blank(v), _mm_or_si128(equal(v, '/'), closing(v))));
    }
};

// The bytes that end an attribute name: zero, blanks, "!", "/", and "<"
// "=" ">" "?", which differ only in their two lowest bits.
struct AttributeNameEnd {
    unsigned operator()(__m128i v) const {
        const __m128i angle = equal(_mm_and_si128(v, splat(static_cast<char>(0xFC))), '<');
        const __m128i marks = _mm_or_si128(equal(v, '!'), equal(v, '/'));
        return bits(_mm_or_si128(zero_or_blank(v), _mm_or_si128(marks, angle)));
    }
};

// The first byte at or after `p` whose mask bit is set.
template <class Class>
inline char* find(char* p, const Class& ends) {
    constexpr uintptr_t kWidth = 16;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const unsigned first = ends(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (first) return p + lowest_bit(first);
    for (uintptr_t block = (at + kWidth) & ~(kWidth - 1);; block += kWidth) {
        const unsigned mask = ends(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
        if (mask) return p + (block - at) + lowest_bit(mask);
    }
}

// As find, and sets bits in `high` when a byte from 0x80 up lies in the
// run before the stop: the readers check such runs as UTF-8, and most runs
// have none.
template <class Class>
inline char* find_noting_high(char* p, const Class& ends, unsigned& high) {
    constexpr uintptr_t kWidth = 16;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned first = ends(head);
    // first ^ (first - 1): the stop's bit and those below it; the stop
    // byte itself is below 0x80.
    if (first) {
        high |= bits(head) & (first ^ (first - 1));
        return p + lowest_bit(first);
    }
    unsigned seen = bits(head);
    for (uintptr_t block = (at + kWidth) & ~(kWidth - 1);; block += kWidth) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
        const unsigned mask = ends(v);
        if (mask) {
            high |= seen | (bits(v) & (mask ^ (mask - 1)));
            return p + (block - at) + lowest_bit(mask);
        }
        seen |= bits(v);
    }
}

inline char* skip_blanks(char* p) { return find(p, NotBlank()); }

// True when the `n` bytes at p are those at q; false also when n is above
// 16, where the caller scans.  Both runs lie in a padded text, up to their
// first difference at least.
inline bool same_short_run(const char* p, const char* q, size_t n) {
    if (n > 16) return false;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const unsigned wanted = (1u << n) - 1;
    return (bits(_mm_cmpeq_epi8(a, b)) & wanted) == wanted;
}

inline char* run_end(char* p, char terminator) { return find(p, RunStop(terminator)); }

inline char* find_byte_or_zero(char* p, char c) { return find(p, ByteOrZero(c)); }

inline char* element_name_end(char* p) { return find(p, ElementNameEnd()); }
inline char* local_name_end(char* p) { return find(p, LocalNameEnd()); }
inline char* attribute_name_end(char* p) { return find(p, AttributeNameEnd()); }

inline char* run_end(char* p, char terminator, unsigned& high) {
    return find_noting_high(p, RunStop(terminator), high);
}
inline char* find_byte_or_zero(char* p, char c, unsigned& high) { return find_noting_high(p, ByteOrZero(c), high); }
inline char* element_name_end(char* p, unsigned& high) { return find_noting_high(p, ElementNameEnd(), high); }
inline char* local_name_end(char* p, unsigned& high) { return find_noting_high(p, LocalNameEnd(), high); }
inline char* attribute_name_end(char* p, unsigned& high) { return find_noting_high(p, AttributeNameEnd(), high); }

#else

inline char* skip_blanks(char* p) {
    while (xml_bytes::in(xml_bytes::kWhitespace, p)) ++p;
    return p;
}

inline char* run_end(char* p, char terminator) {
    while (*p != 0 && *p != terminator && *p != '&') ++p;
    return p;
}

inline char* find_byte_or_zero(char* p, char c) {
    while (*p != 0 && *p != c) ++p;
    return p;
}

inline bool same_short_run(const char* p, const char* q, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

inline char* members_end(char* p, const Table& members) {
    while (xml_bytes::in(members, p)) ++p;
    return p;
}

inline char* element_name_end(char* p) { return members_end(p, xml_bytes::kElementName); }
inline char* local_name_end(char* p) { return members_end(p, xml_bytes::kLocalName); }
inline char* attribute_name_end(char* p) { return members_end(p, xml_bytes::kAttributeName); }

// The scans above that also set bits in `high` when a byte from 0x80 up
// lies in the run before the stop.
inline char* run_end(char* p, char terminator, unsigned& high) {
    for (; *p != 0 && *p != terminator && *p != '&'; ++p) high |= xml_bytes::byte(p) & 0x80;
    return p;
}

inline char* find_byte_or_zero(char* p, char c, unsigned& high) {
    for (; *p != 0 && *p != c; ++p) high |= xml_bytes::byte(p) & 0x80;
    return p;
}

inline char* members_end(char* p, const Table& members, unsigned& high) {
    for (; xml_bytes::in(members, p); ++p) high |= xml_bytes::byte(p) & 0x80;
    return p;
}

inline char* element_name_end(char* p, unsigned& high) { return members_end(p, xml_bytes::kElementName, high); }
inline char* local_name_end(char* p, unsigned& high) { return members_end(p, xml_bytes::kLocalName, high); }
inline char* attribute_name_end(char* p, unsigned& high) { return members_end(p, xml_bytes::kAttributeName, high); }

#endif

}  // namespace velmora::xml_scan
