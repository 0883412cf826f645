// The byte replacement tables of the escapers, computed by the compiler.
//
// Being constant data, they exist before any code runs and can be read by
// any number of threads at once: there is nothing to build, guard or free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora {
namespace xmlwriter_detail {

// The longest entry is the attribute form of '"': backslash, "&quot;".
inline constexpr size_t kMaxEntryLength = 7;

struct EscapeEntry {
    char bytes[8];
    uint8_t length;
};

struct EscapeTable {
    EscapeEntry entries[256];
    constexpr const EscapeEntry& operator[](unsigned char c) const { return entries[c]; }
    // The entry of a byte given as a character literal, for the builders.
    constexpr EscapeEntry& of(unsigned char c) { return entries[c]; }
};

constexpr EscapeEntry entry_of(const char* s) {
    EscapeEntry e{};
    uint8_t n = 0;
    while (s[n] != '\0') {
        e.bytes[n] = s[n];
        ++n;
    }
    e.length = n;
    return e;
}

constexpr EscapeEntry byte_entry(unsigned c) {
    EscapeEntry e{};
    e.bytes[0] = static_cast<char>(c);
    e.length = 1;
    return e;
}

constexpr EscapeTable make_json_text_table() {
    EscapeTable t{};
    for (unsigned c = 0; c < 256; ++c) t.entries[c] = byte_entry(c);
    constexpr char kHex[] = "0123456789abcdef";
    for (unsigned c = 0; c < 0x20; ++c) {
        const char form[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15], '\0'};
        t.entries[c] = entry_of(form);
    }
    // The short forms win over the four-digit form for these five.
    t.of('"') = entry_of("\\\"");
    t.of('\\') = entry_of("\\\\");
    t.of('/') = entry_of("\\/");
    t.entries[0x08] = entry_of("\\b");
    t.entries[0x0C] = entry_of("\\f");
    t.entries[0x0A] = entry_of("\\n");
    t.entries[0x0D] = entry_of("\\r");
    t.entries[0x09] = entry_of("\\t");
    return t;
}

// The JSON text form alone leaves '"', '<' and '&' able to break the quoted
// attribute value it is written into, so attribute values go through the
// JSON form and then have those three written as entity references.
constexpr EscapeTable make_attribute_table() {
    EscapeTable json = make_json_text_table();
    EscapeTable t{};
    for (unsigned c = 0; c < 256; ++c) {
        EscapeEntry out{};
        const EscapeEntry& in = json.entries[c];
        for (uint8_t i = 0; i < in.length; ++i) {
            const char* piece = nullptr;
            switch (in.bytes[i]) {
                case '&': piece = "&amp;"; break;
                case '<': piece = "&lt;"; break;
                case '"': piece = "&quot;"; break;
                default: break;
            }
            if (piece) {
                for (; *piece; ++piece) out.bytes[out.length++] = *piece;
            } else {
                out.bytes[out.length++] = in.bytes[i];
            }
        }
        t.entries[c] = out;
    }
    return t;
}

constexpr EscapeTable make_xml_name_table() {
    EscapeTable t{};
    for (unsigned c = 0; c < 256; ++c) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        t.entries[c] = byte_entry(keep ? c : '_');
    }
    return t;
}

constexpr EscapeTable make_markup_table() {
    EscapeTable t{};
    for (unsigned c = 0; c < 256; ++c) t.entries[c] = byte_entry(c);
    t.of('<') = entry_of("&lt;");
    t.of('>') = entry_of("&gt;");
    t.of('&') = entry_of("&amp;");
    // A reader turns a raw CR, and a CR LF, into a line feed, and a file's
    // line ends are CR LF: only a reference keeps the byte.
    t.of('\r') = entry_of("&#13;");
    return t;
}

// Element text bound for a file, whose line ends are CR LF: a line feed
// inside a string is a line end too.
constexpr EscapeTable make_markup_crlf_table() {
    EscapeTable t = make_markup_table();
    t.of('\n') = entry_of("\r\n");
    return t;
}

inline constexpr EscapeTable kJsonTextTable = make_json_text_table();
inline constexpr EscapeTable kAttributeTable = make_attribute_table();
inline constexpr EscapeTable kMarkupCrlfTable = make_markup_crlf_table();
inline constexpr EscapeTable kXmlNameTable = make_xml_name_table();
inline constexpr EscapeTable kMarkupTable = make_markup_table();

// Bounds used to size output before writing it.
inline constexpr size_t kAttributeMaxGrowth = kMaxEntryLength;
inline constexpr size_t kMarkupMaxGrowth = 5;

static_assert(kAttributeTable['"'].length == kMaxEntryLength, "longest entry");
static_assert(kMarkupTable['&'].length == kMarkupMaxGrowth, "longest markup entry");
static_assert(kMarkupTable['\r'].length == kMarkupMaxGrowth, "the CR reference is no longer");

// Copies the table entries of `text` to `out`, which must have room for
// them; returns the end of what was written.
// Most bytes stand for themselves: those runs are copied whole, and only
// the others go through their entry.
inline char* escape_to(const EscapeTable& table, const char* text, size_t n, char* out) {
    // An empty view may have a null pointer, which memcpy must never see.
    if (n == 0) return out;
    const char* run = text;
    const char* const end = text + n;
    for (const char* p = text; p != end; ++p) {
        const EscapeEntry& e = table[static_cast<unsigned char>(*p)];
        if (e.length == 1 && e.bytes[0] == *p) continue;
        const size_t kept = static_cast<size_t>(p - run);
        std::memcpy(out, run, kept);
        out += kept;
        std::memcpy(out, e.bytes, e.length);
        out += e.length;
        run = p + 1;
    }
    const size_t kept = static_cast<size_t>(end - run);
    std::memcpy(out, run, kept);
    return out + kept;
}

}  // namespace xmlwriter_detail
}  // namespace velmora
