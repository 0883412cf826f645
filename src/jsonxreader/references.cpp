/*
 * Decodes one reference per call and checks bytes from 0x80 up. decode_reference() tries the
 * predefined names by their first letter, then a character number; what matches neither goes on to
 * the end, which only chooses the error to throw. A character that is merely doubtful goes to
 * TextNotes and reading goes on, while a throw ends the call with no result.
 */
#include "jsonxreader/references.h"

#include <cstdint>
#include <cstring>

#include "jsonxreader/refusals.h"
#include "text/utf8.h"
#include "xmlreader/byte_classes.h"
#include "xmlreader/parse_error.h"

namespace velmora::jsonx_text {

namespace {

// One past the last code point, so that it can also mark a number that is too large.
constexpr uint32_t kCodeLimit = 0x110000;

bool follows(const char* p, const char* word) { return std::strncmp(p, word, std::strlen(word)) == 0; }

// The bytes of an entity's name: letters, '_', ':' and every byte from
// 0x80 up first, digits, '-' and '.' too after.
bool name_byte(unsigned c, bool first) {
    if (c >= 0x80 || c == '_' || c == ':' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
    return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

}  // namespace

char* decode_reference(char* amp, char* out, size_t& written, TextNotes& notes) {
    char* p = amp + 1;
    written = 1;
    switch (*p) {
        case 'l':
            // The semicolon is part of the match, so "&ltx;" fails here and is refused below as an
            // undeclared entity.
            if (follows(p, "lt;")) return *out = '<', p + 3;
            break;
        case 'g':
            if (follows(p, "gt;")) return *out = '>', p + 3;
            break;
        case 'a':
            if (follows(p, "amp;")) return *out = '&', p + 4;
            if (follows(p, "apos;")) return *out = '\'', p + 5;
            break;
        case 'q':
            if (follows(p, "quot;")) return *out = '"', p + 5;
            break;
        case '#': {
            ++p;
            const bool hex = *p == 'x';
            if (hex) ++p;
            const xml_bytes::Table& digits = hex ? xml_bytes::kHexDigit : xml_bytes::kDecimalDigit;
            const uint32_t base = hex ? 16 : 10;
            char* const first = p;
            uint32_t code = 0;
            for (uint8_t d; (d = digits[xml_bytes::byte(p)]) != 0xFF; ++p) {
                code = code * base + d;
                // Held at the limit, code cannot wrap round to a valid value however many digits
                // follow: 0x110000 * 16 + 15 still fits 32 bits.
                if (code > kCodeLimit) code = kCodeLimit;
            }
            if (p == first) throw parse_error(jsonx_refusal::kReferenceDigits, p);
            if (*p != ';') throw parse_error(jsonx_refusal::kExpectedSemicolon, p);
            if (code >= kCodeLimit) throw parse_error(jsonx_refusal::kReferenceRange, amp);
            notes.check_code(code, amp);
            written = static_cast<size_t>(put_utf8(out, code) - out);
            return p + 1;
        }
        default:
            break;
    }
    // Anything else after "&": a name and ";" is an entity never declared;
    // an "&" that no name follows is no reference at all.
    if (!name_byte(xml_bytes::byte(p), true)) throw parse_error(jsonx_refusal::kBareAmpersand, amp);
    char* q = p + 1;
    while (name_byte(xml_bytes::byte(q), false)) ++q;
    if (*q != ';') throw parse_error(jsonx_refusal::kExpectedSemicolon, q);
    throw parse_error(jsonx_refusal::kUndeclaredEntity, amp);
}

void TextNotes::check_high(const char* p, const char* end) {
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            ++p;
            continue;
        }
        const size_t length = utf8_sequence_length(p, end);
        if (!length) {
            note(Finding::NotUtf8, p);
            // One byte on, so that a sequence starting right after the bad byte is still seen.
            ++p;
            continue;
        }
        // EF BF BE and EF BF BF, that is U+FFFE and U+FFFF: masking off the last bit takes both.
        if (length == 3 && c == 0xEF && static_cast<unsigned char>(p[1]) == 0xBF &&
            (static_cast<unsigned char>(p[2]) & 0xFE) == 0xBE)
            note(Finding::XmlCharacter, p);
        p += length;
    }
}

}  // namespace velmora::jsonx_text
