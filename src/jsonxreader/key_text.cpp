/*
 * Turns text as written into the bytes it stands for, in two independent passes:
 * decode_attribute() for XML and decode_json_content() for JSON escapes. Both copy plain runs
 * whole, then handle the byte that stopped the run, and append to the caller's buffer without
 * clearing it. The second reports failure by returning false; the first throws, through
 * decode_reference(), on a bad reference.
 */
#include "jsonxreader/key_text.h"

#include <cstdint>

#include "jsonxreader/references.h"
#include "text/utf8.h"
#include "xmlreader/byte_classes.h"

namespace velmora::jsonx_text {

void decode_attribute(char* value, size_t n, ScratchText& out, TextNotes* notes) {
    char* p = value;
    char* const end = value + n;
    while (p != end) {
        char* run = p;
        bool high = false;
        while (p != end && *p != '&' && static_cast<unsigned char>(*p) >= 0x20) {
            high |= static_cast<unsigned char>(*p) >= 0x80;
            ++p;
        }
        if (high && notes) notes->check_high(run, p);
        out.append(run, static_cast<size_t>(p - run));
        if (p == end) return;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '&') {
            // decode_reference() needs notes to write to, so with `notes` null its findings land
            // in a throwaway.
            Findings ignored;
            TextNotes quiet{ignored, value};
            size_t written = 0;
            // A decoded character goes straight to `out` and is not looked at again: a literal
            // line feed becomes a space, while a character reference to one stays a line feed.
            p = decode_reference(p, out.room(4), written, notes ? *notes : quiet);
            out.commit(written);
        } else if (c == '\r') {
            out.put(' ');
            p += (p + 1 != end && p[1] == '\n') ? 2 : 1;
        } else if (c == '\t' || c == '\n') {
            out.put(' ');
            ++p;
        } else {
            if (notes) notes->note(Finding::XmlCharacter, p);
            out.put(static_cast<char>(c));
            ++p;
        }
    }
}

namespace {

// The four hex digits at p, or -1.
long hex4(const char* p, const char* end) {
    if (end - p < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t d = xml_bytes::kHexDigit[static_cast<unsigned char>(p[i])];
        if (d == 0xFF) return -1;
        value = value * 16 + d;
    }
    return value;
}

}  // namespace

bool decode_json_content(const char* p, size_t n, ScratchText& out, TextNotes& notes, const char* at) {
    const char* const end = p + n;
    while (p != end) {
        const char* run = p;
        while (p != end && *p != '\\') ++p;
        out.append(run, static_cast<size_t>(p - run));
        if (p == end) return true;
        if (++p == end) return false;
        char c = *p++;
        switch (c) {
            case '"':
            case '\\':
            case '/': break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'u': {
                long code = hex4(p, end);
                if (code < 0) return false;
                p += 4;
                if (code >= 0xD800 && code <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                    const long low = hex4(p + 2, end);
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        p += 6;
                    }
                }
                if (code >= 0xD800 && code <= 0xDFFF) notes.note(Finding::Surrogate, at);
                char* w = out.room(4);
                out.commit(static_cast<size_t>(put_utf8(w, static_cast<uint32_t>(code)) - w));
                // The bytes are already out; going on to the put() below would add the letter u as
                // well.
                continue;
            }
            default: return false;
        }
        out.put(c);
    }
    return true;
}

}  // namespace velmora::jsonx_text
