#include "xmlreader/references.h"

#include "xmlreader/parse_error.h"

namespace velmora {

namespace {

constexpr uint32_t kCodeLimit = 0x110000;

[[noreturn]] void fail(const char* message, char* at) { throw parse_error(message, at); }

// Reads the longest digit run; a value past the code-point range is held at
// the limit so that any number of digits still reports as out of range.
uint32_t read_number(char*& p, const xml_bytes::Table& digits, uint32_t base) {
    uint32_t value = 0;
    for (uint8_t d; (d = digits[xml_bytes::byte(p)]) != 0xFF; ++p) {
        value = value * base + d;
        if (value > kCodeLimit) value = kCodeLimit;
    }
    return value;
}

bool follows(const char* p, const char* word) {
    for (; *word; ++p, ++word)
        if (*p != *word) return false;
    return true;
}

}  // namespace

void put_utf8(char*& out, uint32_t code) {
    unsigned char* o = reinterpret_cast<unsigned char*>(out);
    if (code < 0x80) {
        *o++ = static_cast<unsigned char>(code);
    } else if (code < 0x800) {
        *o++ = static_cast<unsigned char>(0xC0 | (code >> 6));
        *o++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *o++ = static_cast<unsigned char>(0xE0 | (code >> 12));
        *o++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else if (code < kCodeLimit) {
        *o++ = static_cast<unsigned char>(0xF0 | (code >> 18));
        *o++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        *o++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else {
        fail("invalid numeric character entity", out);
    }
    out = reinterpret_cast<char*>(o);
}

char* expand_references(char*& cursor, const xml_bytes::Table& stops, char terminator) {
    char* read = cursor;
    // Runs without references are only scanned, never moved.
    while (!stops[xml_bytes::byte(read)]) ++read;
    char* write = read;
    while (*read != 0 && *read != terminator) {
        if (*read != '&') {
            *write++ = *read++;
            continue;
        }
        const char* after = read + 1;
        if (follows(after, "amp;")) {
            *write++ = '&';
            read += 5;
        } else if (follows(after, "lt;")) {
            *write++ = '<';
            read += 4;
        } else if (follows(after, "gt;")) {
            *write++ = '>';
            read += 4;
        } else if (follows(after, "quot;")) {
            *write++ = '"';
            read += 6;
        } else if (follows(after, "apos;")) {
            *write++ = '\'';
            read += 6;
        } else if (*after == '#') {
            char* digits = read + 2;
            uint32_t code = *digits == 'x' ? read_number(++digits, xml_bytes::kHexDigit, 16)
                                           : read_number(digits, xml_bytes::kDecimalDigit, 10);
            put_utf8(write, code);
            if (*digits != ';') fail("expected ;", digits);
            read = digits + 1;
        } else {
            // Not a reference we know: the "&" stays and so does the rest.
            *write++ = *read++;
        }
    }
    cursor = read;
    return write;
}

}  // namespace velmora
