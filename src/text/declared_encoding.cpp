/*
 * Finds the encoding an XML declaration names and turns single-byte text into UTF-8. The
 * declaration scan hands the quoted name to a lookup over alias lists, and its result says where
 * the name stands in the text. For the 8-bit encodings one table each, built at compile time,
 * gives every byte's UTF-8 length and bytes. Measuring, transcoding and mapping an output offset
 * back all take their lengths from the same table, so they agree byte for byte. Measuring comes
 * first: it refuses bytes without a character and gives the size the transcoder's output needs.
 */
#include "text/declared_encoding.h"

#include <cstdint>
#include <cstring>

namespace velmora {

namespace {

// ---- the declaration -------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Folds ASCII letters only, whatever the locale; bytes from 0x80 up pass unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// `name` points into the text and has no NUL of its own, so the sizes must match before any byte
// is compared.
bool same_name(const char* name, size_t size, const char* known) {
    const size_t n = std::strlen(known);
    if (n != size) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(name[i]) != lower(known[i])) return false;
    return true;
}

// `known` must end with a null pointer, the only thing that stops the loop.
bool named_one_of(const char* name, size_t size, const char* const* known) {
    for (; *known; ++known)
        if (same_name(name, size, *known)) return true;
    return false;
}

// The registered names and aliases of each, and the spellings in common
// use beside them.
const char* const kUtf8Names[] = {"UTF-8", "UTF8", "csUTF8", nullptr};
const char* const kUtf16Names[] = {"UTF-16", "UTF-16LE", "UTF-16BE", "UTF16", "csUTF16", "csUTF16LE", "csUTF16BE",
                                   nullptr};
const char* const kLatin1Names[] = {"ISO-8859-1", "ISO_8859-1", "ISO_8859-1:1987", "iso-ir-100", "latin1", "l1",
                                    "IBM819",     "CP819",      "csISOLatin1",     "ISO8859-1",  "latin-1", nullptr};
const char* const kAsciiNames[] = {"US-ASCII", "ASCII",   "ANSI_X3.4-1968", "ANSI_X3.4-1986", "iso-ir-6", "ISO_646.irv:1991",
                                   "ISO646-US", "us",     "IBM367",         "cp367",          "csASCII",  nullptr};
const char* const kWindows1252Names[] = {"windows-1252", "cp1252", "cswindows1252", nullptr};

}  // namespace

// No spelling stands in two lists, so the order of the tests does not affect the result. An empty
// name matches nothing and gives Other.
DeclaredEncoding encoding_named(const char* name, size_t size) {
    if (named_one_of(name, size, kUtf8Names)) return DeclaredEncoding::Utf8;
    if (named_one_of(name, size, kUtf16Names)) return DeclaredEncoding::Utf16;
    if (named_one_of(name, size, kLatin1Names)) return DeclaredEncoding::Latin1;
    if (named_one_of(name, size, kAsciiNames)) return DeclaredEncoding::Ascii;
    if (named_one_of(name, size, kWindows1252Names)) return DeclaredEncoding::Windows1252;
    return DeclaredEncoding::Other;
}

// The pseudo-attributes are read one by one (version, encoding,
// standalone, in whatever order and spacing) until the encoding, the "?>"
// or anything that is not one: a declaration the reader then refuses or
// skips has named no encoding that matters.
EncodingDeclaration read_encoding_declaration(const char* text, size_t size) {
    EncodingDeclaration found;
    // The size test comes first so that the six indexed bytes exist. Requiring a blank at text[5]
    // keeps out other targets such as "<?xml-stylesheet".
    if (size < 6 || text[0] != '<' || text[1] != '?' || lower(text[2]) != 'x' || lower(text[3]) != 'm' ||
        lower(text[4]) != 'l' || !is_blank(text[5]))
        return found;
    const char* p = text + 6;
    const char* const end = text + size;
    const auto skip_blanks = [&] {
        while (p < end && is_blank(*p)) ++p;
    };
    for (;;) {
        skip_blanks();
        const char* name = p;
        while (p < end && *p != '=' && *p != '?' && *p != '>' && *p != 0 && !is_blank(*p)) ++p;
        const size_t name_size = static_cast<size_t>(p - name);
        // An empty name covers both the "?>" and the end of the text.
        if (name_size == 0) return found;
        skip_blanks();
        if (p == end || *p != '=') return found;
        ++p;
        skip_blanks();
        if (p == end || (*p != '"' && *p != '\'')) return found;
        const char quote = *p++;
        const char* value = p;
        while (p < end && *p != quote && *p != 0) ++p;
        // A value cut off by a NUL or the end of the text names nothing, so `found` still says
        // None.
        if (p == end || *p != quote) return found;
        // The attribute's name is matched in exact case, unlike its value. In <?xml
        // encoding="l1"?> the value begins at offset 16 with size 2, and the result is Latin1.
        if (name_size == 8 && std::memcmp(name, "encoding", 8) == 0) {
            found.name_offset = static_cast<size_t>(value - text);
            found.name_size = static_cast<size_t>(p - value);
            found.encoding = encoding_named(value, found.name_size);
            return found;
        }
        // Steps over the closing quote, so the next round starts behind this value.
        ++p;
    }
}

// ---- the 8-bit encodings ---------------------------------------------------

namespace {

// Each byte's UTF-8: its length (0 for a byte without a character) and
// bytes.
struct ByteTable {
    // Three bytes are enough, since no character in these encodings lies above U+FFFF.
    unsigned char length[256];
    unsigned char utf8[256][3];
};

// windows-1252 at 0x80 to 0x9F; 0 where it assigns nothing.  From 0xA0 up
// it is ISO-8859-1.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// 0xFFFFFFFF marks a byte without a character, which ends up with length 0. In windows-1252 byte
// 0x80 is U+20AC and becomes E2 82 AC; in ISO-8859-1 byte 0xE9 is its own code point and becomes
// C3 A9.
constexpr ByteTable make_table(DeclaredEncoding encoding) {
    ByteTable t{};
    for (unsigned b = 0; b < 256; ++b) {
        uint32_t c = b;
        if (b >= 0x80 && encoding == DeclaredEncoding::Ascii) c = 0xFFFFFFFF;
        if (b >= 0x80 && b < 0xA0 && encoding == DeclaredEncoding::Windows1252)
            c = kWindows1252High[b - 0x80] ? kWindows1252High[b - 0x80] : 0xFFFFFFFF;
        if (c == 0xFFFFFFFF) {
            t.length[b] = 0;
        } else if (c < 0x80) {
            t.length[b] = 1;
            t.utf8[b][0] = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            t.length[b] = 2;
            t.utf8[b][0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            t.utf8[b][1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            t.length[b] = 3;
            t.utf8[b][0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            t.utf8[b][1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            t.utf8[b][2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    return t;
}

constexpr ByteTable kLatin1 = make_table(DeclaredEncoding::Latin1);
constexpr ByteTable kAscii = make_table(DeclaredEncoding::Ascii);
constexpr ByteTable kWindows1252 = make_table(DeclaredEncoding::Windows1252);

// Every value but Ascii and Windows1252 lands on the Latin1 table, so the caller must have settled
// that the text is in an 8-bit encoding.
const ByteTable& table_of(DeclaredEncoding encoding) {
    switch (encoding) {
        case DeclaredEncoding::Ascii: return kAscii;
        case DeclaredEncoding::Windows1252: return kWindows1252;
        default: return kLatin1;
    }
}

}  // namespace

// Only one of the two results is written: `utf8_size` on success, `bad` on failure.
bool measure_in_utf8(DeclaredEncoding encoding, const char* text, size_t size, size_t& utf8_size, size_t& bad) {
    const ByteTable& table = table_of(encoding);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // Each byte gives at most three, so a text of up to a third of the
    // address space cannot overflow the sum.
    uint64_t total = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned length = table.length[p[i]];
        if (length == 0) {
            bad = i;
            return false;
        }
        total += length;
    }
    // Where size_t is narrower than 64 bits the sum may not fit it. `bad` is then `size`, which no
    // real byte offset can equal.
    if (static_cast<uint64_t>(static_cast<size_t>(total)) != total) {
        bad = size;
        return false;
    }
    utf8_size = static_cast<size_t>(total);
    return true;
}

// Nothing here checks the room at `out`. The output can run ahead of the input, so it must not be
// written over text still to be read.
char* transcode_to_utf8(DeclaredEncoding encoding, const char* text, size_t size, char* out) {
    const ByteTable& table = table_of(encoding);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < size; ++i) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            *out++ = static_cast<char>(b);
            continue;
        }
        const unsigned length = table.length[b];
        for (unsigned k = 0; k < length; ++k) *out++ = static_cast<char>(table.utf8[b][k]);
    }
    return out;
}

// Walks from the start on each call. For the Latin1 bytes 61 E9 62 the running sums are 1, 3 and
// 4: target 0 gives byte 0, targets 1 and 2 give byte 1, target 3 gives byte 2, and target 4 gives
// `size`.
size_t byte_of_output(DeclaredEncoding encoding, const char* text, size_t size, size_t target) {
    const ByteTable& table = table_of(encoding);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t written = 0;
    for (size_t i = 0; i < size; ++i) {
        written += table.length[p[i]];
        if (target < written) return i;
    }
    return size;
}

size_t count_high_bytes(const char* text, size_t size, size_t& first) {
    size_t count = 0;
    // Stays `size` when no high byte is found.
    first = size;
    for (size_t i = 0; i < size; ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) continue;
        if (count == 0) first = i;
        ++count;
    }
    return count;
}

}  // namespace velmora
