#include "xmlreader/references.h"

#include <cstring>

#include "text/utf8.h"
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

// What a named reference decodes to, and its length with "&" and ";".
struct Named {
    char byte;
    int length;  // 0: not one of the five
};

// The five names differ in their first letters, but for "amp" and "apos".
Named named_reference(const char* after) {
    switch (*after) {
        case 'a':
            if (follows(after + 1, "mp;")) return {'&', 5};
            if (follows(after + 1, "pos;")) return {'\'', 6};
            break;
        case 'l':
            if (follows(after + 1, "t;")) return {'<', 4};
            break;
        case 'g':
            if (follows(after + 1, "t;")) return {'>', 4};
            break;
        case 'q':
            if (follows(after + 1, "uot;")) return {'"', 6};
            break;
        default:
            break;
    }
    return {0, 0};
}

// Whether the "&" before `after` starts what reads as an entity
// reference, a name and ";", rather than a stray "&".
bool entity_shaped(const char* after) {
    const auto name_byte = [](unsigned c, bool first) {
        if (c >= 0x80 || c == '_' || c == ':' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
        return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
    };
    if (!name_byte(xml_bytes::byte(after), true)) return false;
    const char* p = after + 1;
    while (name_byte(xml_bytes::byte(p), false)) ++p;
    return *p == ';';
}

}  // namespace

char* decode_references(char*& cursor, char terminator, ReaderNotes& notes) {
    char* read = cursor;
    char* write = read;
    while (*read == '&') {
        const char* after = read + 1;
        const Named named = named_reference(after);
        if (named.length) {
            *write++ = named.byte;
            read += named.length;
        } else if (*after == '#') {
            char* digits = read + 2;
            uint32_t code = *digits == 'x' ? read_number(++digits, xml_bytes::kHexDigit, 16)
                                           : read_number(digits, xml_bytes::kDecimalDigit, 10);
            // The fault is reported where the value would go, and located
            // at its "&", which the text's reader can find.
            if (code >= kCodeLimit) throw parse_error("invalid numeric character entity", write, read);
            // A zero byte ends the value for its readers; a surrogate
            // written as UTF-8 is not UTF-8.
            if (code == 0) notes.note(Finding::ValueCut, read);
            if (code >= 0xD800 && code <= 0xDFFF) notes.note(Finding::Surrogate, read);
            write = put_utf8(write, code);
            if (*digits != ';') fail("expected ;", digits);
            read = digits + 1;
        } else {
            // Not a reference we know: the "&" stays and so does the rest.
            if (entity_shaped(after)) notes.note(Finding::Entity, read);
            *write++ = *read++;
        }
        // References often follow one another; a vector scan would only
        // find the next "&" at once.
        if (*read == '&' || *read == 0 || *read == terminator) continue;
        // The plain bytes up to the next stop move down as one piece.
        unsigned high = xml_bytes::byte(read) & 0x80;
        char* stop = xml_scan::run_end(read + 1, terminator, high);
        if (high) notes.check_utf8(read, stop);
        const size_t plain = static_cast<size_t>(stop - read);
        if (plain) std::memmove(write, read, plain);
        write += plain;
        read = stop;
    }
    cursor = read;
    return write;
}

}  // namespace velmora
