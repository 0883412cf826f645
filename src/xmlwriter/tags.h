// Start and end tags of every dialect, written into either output kind.
#pragma once

#include <cstddef>
#include <string_view>

#include "json/json_value.h"
#include "xmlwriter/escape_tables.h"
#include "xmlwriter/markup_out.h"
#include "xmlwriter/xml_format.h"

namespace velmora {
namespace xmlwriter_detail {

// The views refer to string literals, so they stay valid after type_names returns. The type
// attribute carries its own leading space and can follow the element name directly.
struct TypeNames {
    std::string_view element;     // JSONx element name
    std::string_view end_tag;     // JSONx end tag
    std::string_view named_type;  // NamedElement type attribute
};

// Takes the letters of type_letter; '0' and any letter not listed give the null names.
constexpr TypeNames type_names(char letter) {
    switch (letter) {
        case 'n': return {"json:number", "</json:number>", " type=\"json:number\""};
        case 's': return {"json:string", "</json:string>", " type=\"json:string\""};
        case 'b': return {"json:boolean", "</json:boolean>", " type=\"json:boolean\""};
        case 'a': return {"json:array", "</json:array>", " type=\"json:array\""};
        case 'o': return {"json:object", "</json:object>", " type=\"json:object\""};
        default: return {"json:null", "</json:null>", " type=\"json:null\""};
    }
}

// The letter '0' also tells write_leaf to close the start tag in place and write no end tag. Kinds
// not listed get it too, in step with describe_leaf, which leaves their text empty.
constexpr char type_letter(JsonType type) {
    switch (type) {
        case JsonType::Number: return 'n';
        case JsonType::String: return 's';
        case JsonType::Boolean: return 'b';
        case JsonType::Array: return 'a';
        case JsonType::Object: return 'o';
        default: return '0';
    }
}

// Used for array items, the root and members whose key is empty, in the start and the end tag
// alike.
inline constexpr std::string_view kUnnamedElement = "JsonItem";

// Upper bounds of the tag sizes, for reserving a line before writing it
// through RawOut.  Names pass through the attribute table (at most
// kAttributeMaxGrowth bytes per byte) and, in two dialects, once more
// through the XML name table (one byte per byte).
inline constexpr size_t kOpenTagFixedMax = 64;
// The longest fixed end tag, that of a JSONx boolean, takes 15 bytes; names are counted apart.
inline constexpr size_t kCloseTagFixedMax = 16;
// Covers the start tag alone. NamedElement repeats the name in its end tag, for which write_leaf
// adds one more byte per name byte.
inline constexpr size_t kNameOpenTagGrowth = kAttributeMaxGrowth + 1;

// Fixed text added here has to stay within kOpenTagFixedMax, because callers reserve by that
// bound. The present peak is 30 bytes, for a named boolean in NamedElement: 2 for the angle
// brackets, 20 for the type attribute and 8 around the name.
template <class Out>
void write_open_tag(Out& out, XmlFormat format, char letter, std::string_view name,
                    std::string_view extra_attributes, std::string_view value_text) {
    out.byte('<');
    switch (format) {
        case XmlFormat::JElement:
        case XmlFormat::JElementWithValue:
            out.bytes("j son=\"", 7);
            out.byte(letter);
            if (!name.empty()) {
                out.byte(':');
                out.escaped(kAttributeTable, name);
            }
            out.byte('"');
            // The key is written a second time as an attribute name, so a member "a" holding true
            // gives son="b:a" a="true". Without a name there is nothing to call the attribute, and
            // it is left out.
            if (format == XmlFormat::JElementWithValue && !name.empty()) {
                out.byte(' ');
                out.escaped(kXmlNameTable, name);
                out.bytes("=\"", 2);
                out.escaped(kAttributeTable, value_text);
                out.byte('"');
            }
            break;
        case XmlFormat::NamedElement:
            if (name.empty()) {
                out.bytes(kUnnamedElement);
            } else {
                out.escaped(kXmlNameTable, name);
            }
            out.bytes(type_names(letter).named_type);
            // The element name has been through the XML name table, so the key is given again here
            // with attribute escaping only.
            if (!name.empty()) {
                out.bytes(" name=\"", 7);
                out.escaped(kAttributeTable, name);
                out.byte('"');
            }
            break;
        case XmlFormat::Jsonx:
        default:  // a value outside the enumeration writes JSONx
            out.bytes(type_names(letter).element);
            if (!name.empty()) {
                out.bytes(" name=\"", 7);
                out.escaped(kAttributeTable, name);
                out.byte('"');
            }
            break;
    }
    // Copied unescaped, so the caller supplies finished attribute text with its own leading space.
    // It has to come last: for a null, write_leaf passes " /" here to make the tag close itself.
    out.bytes(extra_attributes);
    out.byte('>');
}

// Needs the format, letter and name given to the start tag, or the two will not match. JSONx
// depends on the letter, NamedElement on the name, and the JElement dialects on neither.
template <class Out>
void write_close_tag(Out& out, XmlFormat format, char letter, std::string_view name) {
    switch (format) {
        case XmlFormat::JElement:
        case XmlFormat::JElementWithValue:
            out.bytes("</j>", 4);
            break;
        case XmlFormat::NamedElement:
            out.bytes("</", 2);
            if (name.empty()) {
                out.bytes(kUnnamedElement);
            } else {
                out.escaped(kXmlNameTable, name);
            }
            out.byte('>');
            break;
        case XmlFormat::Jsonx:
        default:
            out.bytes(type_names(letter).end_tag);
            break;
    }
}

}  // namespace xmlwriter_detail
}  // namespace velmora
