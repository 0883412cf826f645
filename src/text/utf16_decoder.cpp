#include "text/utf16_decoder.h"

#include <cstdint>

#include "text/utf8.h"

namespace velmora {

namespace {

size_t utf8_length(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

bool is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Four code units as one word, each in 16 bits with its low byte first,
// whatever the machine's byte order.
inline uint64_t four_units_low_first(const unsigned char* p, bool big_endian) {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= uint64_t{p[k]} << (8 * k);
    if (!big_endian) return v;
    return ((v >> 8) & 0x00FF00FF00FF00FFu) | ((v << 8) & 0xFF00FF00FF00FF00u);
}
bool is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

TextForm sniff_text_form(const char* p, size_t size, size_t& skip) {
    skip = 0;
    if (size < 2) return TextForm::Bytes;
    const auto b0 = static_cast<unsigned char>(p[0]);
    const auto b1 = static_cast<unsigned char>(p[1]);
    if (b0 == 0xFF && b1 == 0xFE) {
        if (size >= 4 && p[2] == 0 && p[3] == 0) return TextForm::Utf32;
        skip = 2;
        return TextForm::Utf16Le;
    }
    if (b0 == 0xFE && b1 == 0xFF) {
        skip = 2;
        return TextForm::Utf16Be;
    }
    if (b0 == '<' && b1 == 0) return TextForm::Utf16Le;
    if (b0 == 0 && b1 == '<') return TextForm::Utf16Be;
    return TextForm::Bytes;
}

size_t utf16_output_bound(size_t size) {
    const size_t units = size / 2;
    return units > (SIZE_MAX - 64) / 3 ? SIZE_MAX : units * 3;
}

Utf16Decoder::Utf16Decoder(Utf16Rules rules, size_t start) : rules_(rules), at_(start), end_at_(start) {}

SourcePosition Utf16Decoder::position(size_t at) const {
    SourcePosition p;
    p.offset = at;
    p.line = line_;
    p.column = at - line_start_ + 1;
    return p;
}

bool Utf16Decoder::fail(const char* message, size_t at) {
    error_ = message;
    error_at_ = position(at);
    end_at_ = at;
    return false;
}

// One character decoded, at caller's offset `at`, the next one at `next`.
inline void Utf16Decoder::emit(uint32_t c, size_t at, size_t next, char*& w) {
    const size_t length = utf8_length(c);
    if (watching_ && !found_ && target_ < written_ + length) {
        found_ = true;
        found_at_ = position(at);
    }
    if (w) w = put_utf8(w, c);
    written_ += length;
    if (c == '\n') {
        ++line_;
        line_start_ = next;
    }
}

// The frame's rules, on a character: false once the text has ended.
inline bool Utf16Decoder::character(uint32_t c, size_t at, size_t next, char*& w) {
    if (cr_) {
        cr_ = false;
        // CR LF reads as the one LF at the CR's place; the next line
        // starts behind the LF.
        if (c == '\n') {
            emit('\n', cr_at_, next, w);
            return true;
        }
        emit('\r', cr_at_, cr_at_ + 2, w);
    }
    if (c == 0 || (rules_.file && c == 0x1A)) {
        ended_ = true;
        end_at_ = at;
        return false;
    }
    if (rules_.file && c == '\r') {
        cr_ = true;
        cr_at_ = at;
        return true;
    }
    emit(c, at, next, w);
    return true;
}

// One code unit at caller's offset `at`: false once the text has ended or
// failed.
inline bool Utf16Decoder::unit(uint32_t u, size_t at, char*& w) {
    if (high_) {
        high_ = false;
        if (!is_low_surrogate(u)) return fail("unpaired surrogate", high_at_);
        const uint32_t c = 0x10000 + ((high_unit_ - 0xD800) << 10) + (u - 0xDC00);
        return character(c, high_at_, at + 2, w);
    }
    if (is_high_surrogate(u)) {
        high_ = true;
        high_unit_ = u;
        high_at_ = at;
        return true;
    }
    if (is_low_surrogate(u)) return fail("unpaired surrogate", at);
    return character(u, at, at + 2, w);
}

size_t Utf16Decoder::feed(const unsigned char* p, size_t n, char* out) {
    const uint64_t before = written_;
    char* w = out;
    const unsigned char* const end = p + n;
    if (stopped()) return 0;
    if (half_ && p < end) {
        half_ = false;
        const uint32_t u = rules_.big_endian ? (uint32_t{half_byte_} << 8) | *p : half_byte_ | (uint32_t{*p} << 8);
        ++p;
        ++at_;
        if (!unit(u, at_ - 2, w)) return static_cast<size_t>(written_ - before);
    }
    const bool big = rules_.big_endian;
    while (end - p >= 2) {
        // Runs of printable ASCII, four code units at a time, while
        // nothing is held back and nothing watched.
        if (w && !high_ && !cr_ && !watching_) {
            while (end - p >= 8) {
                const uint64_t v = four_units_low_first(p, big);
                // Each unit's high byte zero, its low byte 0x20 to 0x7F.
                if ((v & 0xFF80FF80FF80FF80u) != 0 ||
                    ((v + 0x00E000E000E000E0u) & 0x0100010001000100u) != 0x0100010001000100u)
                    break;
                w[0] = static_cast<char>(v);
                w[1] = static_cast<char>(v >> 16);
                w[2] = static_cast<char>(v >> 32);
                w[3] = static_cast<char>(v >> 48);
                w += 4;
                written_ += 4;
                p += 8;
                at_ += 8;
            }
            if (end - p < 2) break;
        }
        const uint32_t u = big ? (uint32_t{p[0]} << 8) | p[1] : p[0] | (uint32_t{p[1]} << 8);
        // Most characters of most texts: printable ASCII, with nothing
        // held back, written at once (not while watching, which looks at
        // every character).
        if (u - 0x20 < 0x60 && w && !high_ && !cr_ && !watching_) {
            *w++ = static_cast<char>(u);
            ++written_;
        } else if (!unit(u, at_, w)) {
            return static_cast<size_t>(written_ - before);
        }
        p += 2;
        at_ += 2;
    }
    if (p < end) {
        half_ = true;
        half_byte_ = *p;
        ++at_;
    }
    end_at_ = at_;
    return static_cast<size_t>(written_ - before);
}

size_t Utf16Decoder::finish(char* out) {
    if (stopped()) return 0;
    if (high_) return fail("unpaired surrogate", high_at_), 0;
    if (half_) return fail("incomplete UTF-16 character", at_ - 1), 0;
    const uint64_t before = written_;
    char* w = out;
    if (cr_) {
        cr_ = false;
        emit('\r', cr_at_, cr_at_ + 2, w);
    }
    end_at_ = at_;
    return static_cast<size_t>(written_ - before);
}

}  // namespace velmora
