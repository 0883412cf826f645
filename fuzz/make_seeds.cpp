// Writes the large-shape seeds of the fuzz targets into OUT/TARGET/:
//   fuzz_seeds OUT
// The byte-level targets get documents at the sizes where the library's
// pools, regions and sort change gear (an element with 16,384 children
// overran the mapper's first region once); the shape targets get programs
// that describe the same shapes.  Everything is made here at run time, so
// that no large file is kept in the tree.  No seed is above 1 MiB + 4 KiB,
// the byte-level targets' default -max_len.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shape_program.h"

namespace {

// Set once by main before the first generator runs; write() reads it to build each path, so no
// generator may be called earlier.
std::string out_dir;

// Makes OUT/TARGET on demand and writes one seed there. The result of mkdir is not looked at,
// because the directory usually exists already; a real failure shows when the file is opened.
// Writing by size in binary mode keeps NUL bytes and line ends as they are. A second seed of the
// same name in a target replaces the first.
void write(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::string dir = out_dir + "/" + target;
    ::mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // The fclose belongs to the test: buffered bytes may reach the disk only there, so a full disk
    // can first show at that point. The order matters too, as fclose must come after the size
    // comparison. A failure ends the whole run with status 1, leaving the seeds already written.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// ---- XML documents ----------------------------------------------------------

std::string children(size_t n, const char* child = "<a/>") { return "<r>" + repeat(child, n) + "</r>"; }

// The index in each name keeps the attributes distinct, since XML forbids the same attribute twice
// in one tag: attributes(2) gives <r a0="v" a1="v"/>.
std::string attributes(size_t n) {
    std::string s = "<r";
    for (size_t i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=\"v\"";
    return s + "/>";
}

// n children over m names, in an order that scatters the repeats.
std::string scattered(size_t n, size_t m) {
    std::string s = "<r>";
    // The product is taken before the remainder. 7919 is prime and does not divide 5000, so with m
    // = 5000 every 5000 steps visit each name once, in the order 0, 2919, 838 and so on; 20000
    // children then use each name four times, never side by side.
    for (size_t i = 0; i < n; ++i) s += "<c" + std::to_string(i * 7919 % m) + "/>";
    return s + "</r>";
}

// Children in blocks of one name, the three names n0, n1 and n2 taking turns. runs(5000, 12) gives
// 60000 children in which each name returns in four separate blocks, so equal names are partly
// adjacent and partly far apart.
std::string runs(size_t length, size_t count) {
    std::string s = "<r>";
    for (size_t k = 0; k < count; ++k) s += repeat("<n" + std::to_string(k % 3) + "/>", length);
    return s + "</r>";
}

// Seven bytes a level and one of text, so a depth of 100000 makes 700001 bytes.
std::string deep_xml(size_t d) { return repeat("<a>", d) + "x" + repeat("</a>", d); }

// A text in UTF-16, in either byte order, after a byte-order mark when
// asked: the markup in ASCII with CR LF, U+011A, U+0D0A and a surrogate
// pair in it, U+001A after the root.
std::string utf16_document(bool big_endian, bool mark) {
    std::string out;
    // Appends one 16-bit code unit, high byte first when big-endian: 0x011A becomes 01 1A, or 1A
    // 01 in the other order. It does not split larger code points, so a character above U+FFFF
    // must be passed as its two surrogates.
    const auto unit = [&](uint32_t u) {
        out += static_cast<char>(big_endian ? u >> 8 : u & 0xFF);
        out += static_cast<char>(big_endian ? u & 0xFF : u >> 8);
    };
    // Passing the mark through unit() stores it in the document's own order, FE FF or FF FE, which
    // is what tells the two apart.
    if (mark) unit(0xFEFF);
    for (char c : std::string("<r a='x'>\r\n<b>")) unit(static_cast<unsigned char>(c));
    // U+011A holds the byte 1A and U+0D0A the bytes 0D 0A, so code that looks at bytes instead of
    // units would see a SUB or a line end here. The last two units are the pair for U+1F600.
    for (uint32_t u : {0x11Au, 0xD0Au, 0xD83Du, 0xDE00u}) unit(u);
    // The escape \x1A ends at '<', which is no hex digit. That '<' opens a tag that is never
    // finished, so it matters whether reading goes on past U+001A.
    for (char c : std::string("</b></r>\r\n\x1A<")) unit(static_cast<unsigned char>(c));
    return out;
}

// With `all` false only the first seven documents are written, the short set main gives to
// file_frame; the long set goes to xml_to_json.
void xml_documents(const std::string& target, bool all) {
    write(target, "utf16_le_mark.xml", utf16_document(false, true));
    write(target, "utf16_be.xml", utf16_document(true, false));
    write(target, "children_16384.xml", children(16384));
    write(target, "children_16385.xml", children(16385));
    write(target, "attributes_8200.xml", attributes(8200));
    // Thousands of elements side by side with no enclosing root, which standard XML does not allow
    // in a document.
    write(target, "top_level_8200.xml", repeat("<e/>", 8200));
    write(target, "long_attribute_name_300k.xml", "<r " + std::string(300000, 'n') + "=\"v\"/>");
    if (!all) return;
    // Together with the 16384 and 16385 above, this puts a document just below, at and just above
    // the boundary.
    write(target, "children_16383.xml", children(16383));
    write(target, "children_65536.xml", children(65536));
    // Four bytes a child and seven for the root make 1048583 bytes, seven over 1 MiB; a longer
    // child name would break the size limit.
    write(target, "children_262144.xml", children(262144));
    write(target, "children_with_text_20000.xml", children(20000, "<a>t</a>"));
    write(target, "attributes_65536.xml", attributes(65536));
    write(target, "top_level_100000.xml", repeat("<e/>", 100000));
    write(target, "same_name_runs.xml", runs(5000, 12));
    write(target, "scattered_20000_over_5000.xml", scattered(20000, 5000));
    write(target, "long_element_name_300k.xml", "<" + std::string(300000, 'e') + "/>");
    write(target, "long_prefix_300k.xml", "<" + std::string(300000, 'p') + ":e/>");
    // Each repeat is 20 bytes, so 52000 of them give 1040000. Change the text and the count
    // together to stay under the limit.
    write(target, "text_1m.xml", "<r>" + repeat("text &amp; &#x4E2D; ", 52000) + "</r>");
    write(target, "attribute_value_1m.xml", "<r a=\"" + repeat("v&lt;", 209000) + "\"/>");
    write(target, "deep_100000.xml", deep_xml(100000));
    write(target, "cdata_1m.xml", "<r><![CDATA[" + std::string(1 << 20, 'c') + "]]></r>");
}

// ---- JSON documents ---------------------------------------------------------

std::string object(size_t n, const std::string& prefix = "k") {
    std::string s = "{";
    // Key numbers fall while values rise, so members do not come in key order: object(3) is
    // {"k3":0,"k2":1,"k1":2}. All keys are distinct.
    for (size_t i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + prefix + std::to_string(n - i) + "\":" + std::to_string(i);
    return s + "}";
}

// Each value is the member's index, which shows which of the repeated members survived. With n =
// 10000 and m = 100 each key comes 100 times, and k0 is last given the value 9900.
std::string repeated_keys(size_t n, size_t m) {
    std::string s = "{";
    for (size_t i = 0; i < n; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i * 7919 % m) + "\":" + std::to_string(i);
    return s + "}";
}

std::string numbers(size_t n) {
    std::string s = "[";
    // The remainder keeps the integer part below 1000003, at most seven digits and mostly six.
    // With ".5" and the comma that is about nine bytes a number, which is why 110000 of them fit
    // under the size limit.
    for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::to_string(i * 2654435761u % 1000003) + ".5";
    return s + "]";
}

void json_documents(const std::string& target, bool all) {
    write(target, "object_65.json", object(65));
    write(target, "object_4097.json", object(4097));
    write(target, "string_1m.json", "[\"" + std::string(1 << 20, 's') + "\"]");
    // Each of the 64 objects brings a comma after it, so the empty object at the end is needed to
    // keep the array free of a trailing comma.
    write(target, "nested_objects_64_in_array.json", "[" + repeat(object(64) + ",", 64) + "{}]");
    if (!all) return;
    write(target, "object_63.json", object(63));
    write(target, "object_64.json", object(64));
    write(target, "object_4096.json", object(4096));
    write(target, "object_65537.json", object(65537));
    // Keys that agree on their first eight bytes and more.
    write(target, "object_shared_prefix_5000.json", object(5000, "prefix__prefix__"));
    write(target, "repeated_keys_10000_over_100.json", repeated_keys(10000, 100));
    write(target, "key_1m.json", "{\"" + std::string(1 << 20, 'k') + "\":1}");
    // A repeat is ten bytes, 655360 in all. It mixes JSON escapes that must be decoded with & and
    // <, which must in turn be escaped in XML.
    write(target, "escapes_1m.json", "[\"" + repeat("\\u00e9\\n&<", 1 << 16) + "\"]");
    write(target, "numbers_110000.json", numbers(110000));
    write(target, "deep_4000.json", repeat("[", 4000) + repeat("]", 4000));
    write(target, "deep_objects_4000.json", repeat("{\"a\":", 4000) + "1" + repeat("}", 4000));
}

// ---- JSONx documents --------------------------------------------------------

const std::string kJsonxNamespace = "http://www.ibm.com/xmlns/prod/2009/jsonx";
const std::string kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// An object of n numbers named k<i % m>, members in the order i * 7919
// (scattered, with repeats when m < n), in one of the four dialects:
// 0 JSONx, 1 jelement, 2 jelement-value, 3 named.
std::string jsonx_object(size_t n, size_t m, unsigned dialect, size_t stride = 1) {
    std::string s = kXmlDeclaration;
    // Dialects 1 and 2 share a root element and differ only in their members. The closing tag is
    // chosen separately at the end of the function, so a change to a root here must be made there
    // too.
    switch (dialect) {
        case 0: s += "<json:object xmlns:json=\"" + kJsonxNamespace + "\">\n"; break;
        case 3: s += "<JsonItem type=\"json:object\">\n"; break;
        default: s += "<j son=\"o\">\n"; break;
    }
    for (size_t i = 0; i < n; ++i) {
        // With stride 7919 and m = 5000, members 0 and 5000 are both k0, with the values 0 and
        // 5000, so the value tells the copies apart.
        const std::string key = "k" + std::to_string(i * stride % m), value = std::to_string(i);
        switch (dialect) {
            case 0: s += "\t<json:number name=\"" + key + "\">" + value + "</json:number>\n"; break;
            case 1: s += "\t<j son=\"n:" + key + "\">" + value + "</j>\n"; break;
            // The value stands twice, as an attribute named after the key and as text: member 0 is
            // <j son="n:k0" k0="0">0</j>.
            case 2: s += "\t<j son=\"n:" + key + "\" " + key + "=\"" + value + "\">" + value + "</j>\n"; break;
            // The key serves as the element's name as well, which works because the leading "k"
            // makes it a legal XML name; a key that starts with a digit would not be one.
            default: s += "\t<" + key + " type=\"json:number\" name=\"" + key + "\">" + value + "</" + key + ">\n"; break;
        }
    }
    return s + (dialect == 0 ? "</json:object>\n" : dialect == 3 ? "</JsonItem>\n" : "</j>\n");
}

// `body` goes in unescaped, so callers can place markup, references or broken bytes in it.
// `attributes` follows straight after a closing quote and must therefore begin with a blank.
std::string jsonx_root(const std::string& element, const std::string& body, const std::string& attributes = "") {
    return kXmlDeclaration + "<json:" + element + " xmlns:json=\"" + kJsonxNamespace + "\"" + attributes + ">" + body +
           "</json:" + element + ">";
}

void jsonx_documents() {
    const char* t = "jsonx_to_json";
    for (unsigned dialect = 0; dialect < 4; ++dialect) {
        const std::string d = std::to_string(dialect);
        write(t, "object_4097_dialect" + d + ".xml", jsonx_object(4097, 4097, dialect));
        write(t, "object_10000_over_5000_scattered_dialect" + d + ".xml", jsonx_object(10000, 5000, dialect, 7919));
    }
    write(t, "object_16383.xml", jsonx_object(16383, 16383, 0));
    write(t, "object_16385.xml", jsonx_object(16385, 16385, 0));
    // Each of the 100 keys comes 200 times, widely spread.
    write(t, "object_20000_over_100_scattered.xml", jsonx_object(20000, 100, 0, 7919));
    // The prefix "a" keeps the deep ones under 1 MiB.
    const std::string short_root = "<a:array xmlns:a=\"" + kJsonxNamespace + "\">";
    // Nine bytes an element, 900000 for all; with the prefix "json" the same array would need
    // 1200000 and pass the limit.
    write(t, "array_100000_nulls.xml", short_root + repeat("<a:null/>", 100000) + "</a:array>");
    // The root is the first of the 50000 levels, hence one opening tag fewer than closing tags in
    // the repeats. The same holds for the objects below, whose root also carries no name because
    // it is nobody's member.
    write(t, "deep_50000.xml", short_root + repeat("<a:array>", 49999) + repeat("</a:array>", 50000));
    write(t, "deep_objects_30000.xml", "<a:object xmlns:a=\"" + kJsonxNamespace + "\">" +
                                           repeat("<a:object name=\"a\">", 29999) + repeat("</a:object>", 30000));
    write(t, "deep_jelement_50000.xml", repeat("<j son=\"a\">", 50000) + repeat("</j>", 50000));
    write(t, "string_1m.xml", jsonx_root("string", std::string(1 << 20, 's')));
    write(t, "string_1m_blanks.xml", jsonx_root("string", repeat(" \t\r\n", 1 << 18)));
    // One string value cut up by references, comments and CDATA sections, so its text must be
    // gathered from many pieces. The chunk ends in a backslash and a quote, both of which JSON has
    // to escape.
    write(t, "string_1m_split.xml",
          jsonx_root("string", repeat("text &amp; &#x4E2D;<!-- c --><![CDATA[<&>]]>&#10;\\\"", 20000)));
    // Raw control bytes, references to characters XML 1.0 forbids, the byte FF, which never occurs
    // in UTF-8, and C3, a lead byte with no continuation byte after it.
    write(t, "string_controls.xml", jsonx_root("string", repeat("\x01\x1f&#x1;&#xFFFE;\xFF\xC3", 40000)));
    // The name is escaped in two layers. Its backslash pairs with the quote only once &quot; has
    // been resolved, so the XML references must be undone before the JSON escapes are read.
    write(t, "name_300k.xml",
          jsonx_root("object", "<json:null name=\"" + repeat("a\\&quot;&lt;&#x4E2D;\\u00e9\\/", 20000) + "\"/>"));
    write(t, "numbers_30000.xml",
          jsonx_root("array", repeat("<json:number> -12.5e+3 </json:number><json:number>0</json:number>", 15000)));
    write(t, "number_1m_digits.xml", jsonx_root("number", "0." + std::string(1 << 20, '7')));
    // A byte-order mark, CR LF line ends, a DOCTYPE and a processing instruction around elements
    // that have no prefix and belong to JSONx through the default namespace alone. The names a and
    // b each come 4000 times in the one object.
    write(t, "default_namespace_crlf.xml",
          "\xEF\xBB\xBF<?xml version='1.0'?>\r\n<!DOCTYPE object>\r\n<object xmlns=\"" + kJsonxNamespace + "\">\r\n" +
              repeat("<string name='a'> x </string>\r\n<?pi?>\r\n<boolean name=\"b\">true</boolean>\r\n", 4000) +
              "</object>\r\n");
    // The xsi prefix is declared once on the root through the `attributes` argument, while p is
    // declared again in every element.
    write(t, "foreign_attributes_8200.xml",
          jsonx_root("array", repeat("<json:string a=\"1\" xsi:type=\"t\" xmlns:p=\"urn:p\">v</json:string>", 8200),
                     " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""));
    // Every child binds its own prefix b to the namespace the root calls a, so the elements can be
    // matched by namespace but not by prefix.
    write(t, "many_prefixes_8200.xml",
          "<a:array xmlns:a=\"" + kJsonxNamespace + "\">" +
              repeat("<b:string xmlns:b=\"" + kJsonxNamespace + "\">x</b:string>", 8200) + "</a:array>");
}

// ---- Programs for the shape targets -----------------------------------------

using shape::put_byte;
using shape::put_count;
using shape::put_repeat;

// Builds a program byte by byte. Every method appends to p and returns the builder, so the order
// of a chain is the order of the bytes, and an operand left out or added shifts the meaning of
// everything after it.
struct XmlProgram {
    std::string p;
    explicit XmlProgram(uint64_t budget, unsigned prolog = 0) {
        put_byte(p, shape::budget_byte(budget));
        put_byte(p, prolog);
    }
    // alphabet 0 is all 'a', 1 lowercase, 2 mixed, 3 multi-byte; prefix adds "pN:".
    XmlProgram& name(uint64_t length, unsigned alphabet = 1, bool prefix = false, unsigned seed = 1) {
        // The prefix flag is bit 2, so the alphabet must stay within 0 to 3.
        put_byte(p, alphabet | (prefix ? 4 : 0));
        put_count(p, length);
        put_byte(p, seed);
        return *this;
    }
    XmlProgram& text(uint64_t length, unsigned alphabet = 0, unsigned seed = 1) {
        put_byte(p, alphabet);
        put_count(p, length);
        put_byte(p, seed);
        return *this;
    }
    XmlProgram& op(unsigned code) {
        put_byte(p, code);
        return *this;
    }
    XmlProgram& count(uint64_t v) {
        put_count(p, v);
        return *this;
    }
    XmlProgram& byte(unsigned v) {
        put_byte(p, v);
        return *this;
    }
    // The operations, operands in the documented order.
    XmlProgram& open(uint64_t attrs = 0) { return op(0).name(3).count(attrs).name(2).text(1); }
    XmlProgram& close() { return op(1); }
    // m is the number of distinct names and n the number of children. The child's name is written
    // before both counts although its length is the last parameter here.
    XmlProgram& gather(uint64_t m, uint64_t n, unsigned style = 0, uint64_t child_length = 1) {
        return op(2).name(4).name(child_length, 0).count(m).count(n).byte(style);
    }
    XmlProgram& siblings(uint64_t n, uint64_t name_length = 1, unsigned style = 0) {
        return op(3).name(name_length, 0).count(n).byte(style);
    }
    // The value's alphabet and length are passed in the opposite order to text(), which takes the
    // length first.
    XmlProgram& attrs(uint64_t n, uint64_t name_length = 1, unsigned value_alphabet = 0, uint64_t value_length = 1) {
        return op(4).name(2).name(name_length, 1).count(n).text(value_length, value_alphabet).byte(0);
    }
    XmlProgram& text_op(uint64_t length, unsigned alphabet) { return op(5).name(2).text(length, alphabet); }
    XmlProgram& deep(uint64_t d, uint64_t leaf_length = 1) { return op(6).name(1, 0).count(d).text(leaf_length); }
    XmlProgram& misc(unsigned kind, uint64_t length) { return op(7).byte(kind).count(length).byte(3); }
    XmlProgram& corrupt(unsigned form) { return op(9).byte(form).count(8); }
    // body_ops says how many of the operations that follow belong to the body. Nothing checks it
    // against the chain, so adding or removing a call in the body means changing it too.
    XmlProgram& repeat(uint64_t n, unsigned body_ops) {
        put_repeat(p, n, body_ops);
        return *this;
    }
};

// Each budget leaves room above the shape it goes with: a million siblings of four bytes need
// about 4 MB and get 16 MiB. Raise the budget when enlarging a shape.
void xml_programs() {
    const uint64_t mb = 1 << 20;
    const char* t = "xml_shapes";
    write(t, "gather_16384_same_name", XmlProgram(mb).gather(1, 16384).p);
    write(t, "gather_16383_same_name", XmlProgram(mb).gather(1, 16383, 1).p);
    write(t, "gather_16385_same_name", XmlProgram(mb).gather(1, 16385, 2).p);
    write(t, "gather_262144_same_name", XmlProgram(4 * mb).gather(1, 262144).p);
    write(t, "gather_20000_over_5000_scattered", XmlProgram(mb).gather(5000, 20000, 8).p);
    write(t, "gather_65536_distinct", XmlProgram(4 * mb).gather(65536, 65536).p);
    write(t, "attrs_8200", XmlProgram(mb).attrs(8200).p);
    write(t, "attrs_65536", XmlProgram(4 * mb).attrs(65536).p);
    write(t, "top_level_8200", XmlProgram(mb).siblings(8200).p);
    write(t, "top_level_1000000", XmlProgram(16 * mb).siblings(1000000).p);
    write(t, "attribute_name_300k", XmlProgram(mb).attrs(1, 300000).p);
    write(t, "element_name_300k", XmlProgram(mb).siblings(1, 300000).p);
    write(t, "text_1m_references", XmlProgram(4 * mb).text_op(mb, 1).p);
    write(t, "text_4m", XmlProgram(16 * mb).text_op(4 * mb, 0).p);
    write(t, "deep_100000", XmlProgram(mb).deep(100000).p);
    write(t, "deep_1000000", XmlProgram(16 * mb).deep(1000000).p);
    write(t, "runs_in_elements", XmlProgram(4 * mb).repeat(1000, 3).open().siblings(16).close().p);
    // The outer repeat is given one body operation, the inner repeat; the inner one is given two,
    // siblings and misc.
    write(t, "nested_repeats", XmlProgram(16 * mb, 7).open(3).repeat(64, 1).repeat(64, 2).siblings(4, 2).misc(0, 10).p);
    write(t, "cdata_and_comments_1m", XmlProgram(4 * mb).open().misc(2, mb).misc(0, mb).close().p);
    write(t, "fault_after_16384", XmlProgram(mb).open().siblings(16384).corrupt(0).p);
    write(t, "unclosed_after_1m_text", XmlProgram(4 * mb).open().text_op(mb, 3).corrupt(5).p);
}

// Works like XmlProgram, for the programs that write JSON. The budget byte must come first and the
// root byte second, since jsonx_shapes reads them in that order before anything else.
struct JsonProgram {
    std::string p;
    // format: 0 JSONx, 1 JElement, 2 JElement with values, 3 named.
    // jsonx_shapes reads bits 4-7 of the second byte too: `extra`.
    JsonProgram(uint64_t budget, bool array_root, unsigned format = 0, unsigned extra = 0) {
        put_byte(p, shape::budget_byte(budget));
        // Bit 0 is the array root, bits 1-2 the dialect and bits 4-7 `extra`. Dialect 3 with extra
        // 8 and an object root gives 6 + 128 = 0x86. A format above 3 would spill into bit 3, an
        // extra above 15 out of the byte.
        put_byte(p, (array_root ? 1 : 0) | format << 1 | extra << 4);
    }
    // alphabet 0 plain, 1 markup, 2 escapes, 3 non-XML characters.
    JsonProgram& text(uint64_t length, unsigned alphabet = 0, bool single = false, unsigned seed = 1) {
        put_byte(p, alphabet | (single ? 4 : 0));
        put_count(p, length);
        put_byte(p, seed);
        return *this;
    }
    JsonProgram& op(unsigned code) {
        put_byte(p, code);
        return *this;
    }
    JsonProgram& count(uint64_t v) {
        put_count(p, v);
        return *this;
    }
    JsonProgram& byte(unsigned v) {
        put_byte(p, v);
        return *this;
    }
    JsonProgram& object() { return op(0).text(1); }
    JsonProgram& array() { return op(1).text(1); }
    JsonProgram& close() { return op(2).byte(0); }
    JsonProgram& numbers(uint64_t n, unsigned form = 0, uint64_t digits = 3) {
        return op(3).text(1).count(n).byte(form).count(digits).byte(5);
    }
    JsonProgram& strings(uint64_t n, uint64_t length, unsigned alphabet = 0) {
        return op(4).text(1).count(n).text(length, alphabet);
    }
    // m distinct keys over n members. As in gather(), the key's text is written before the counts,
    // whatever the order of the parameters.
    JsonProgram& members(uint64_t m, uint64_t n, uint64_t key_length = 2, unsigned stride = 0) {
        return op(6).text(1).text(key_length).count(m).count(n).byte(0).byte(stride);
    }
    JsonProgram& deep(uint64_t d, unsigned kind = 0) { return op(7).text(1).count(d).byte(kind).byte(1); }
    JsonProgram& corrupt(unsigned form) { return op(9).byte(form); }
    JsonProgram& repeat(uint64_t n, unsigned body_ops) {
        put_repeat(p, n, body_ops);
        return *this;
    }
};

void json_programs() {
    const uint64_t mb = 1 << 20;
    const char* t = "json_shapes";
    write(t, "members_63", JsonProgram(mb, false).members(63, 63).p);
    write(t, "members_64", JsonProgram(mb, false).members(64, 64).p);
    write(t, "members_65", JsonProgram(mb, false).members(65, 65).p);
    write(t, "members_4096", JsonProgram(mb, false).members(4096, 4096, 2, 1).p);
    write(t, "members_4097", JsonProgram(mb, true).members(4097, 4097, 2, 2).p);
    write(t, "members_100000", JsonProgram(16 * mb, false).members(100000, 100000).p);
    write(t, "members_10000_over_100_keys", JsonProgram(mb, false).members(100, 10000, 2, 1).p);
    write(t, "members_shared_16_byte_prefix", JsonProgram(4 * mb, false).members(5000, 5000, 16).p);
    write(t, "string_1m", JsonProgram(4 * mb, true).strings(1, mb).p);
    write(t, "string_4m_escapes", JsonProgram(64 * mb, true, 1).strings(1, 4 * mb, 2).p);
    // Spells out the operands of numbers() by hand, because that helper fixes the key at a length
    // of one and this seed needs a key of 1 MiB. The operands must keep the same order as there.
    write(t, "key_1m", JsonProgram(4 * mb, false).op(3).text(mb).count(1).byte(0).count(1).byte(0).p);
    write(t, "numbers_200000", JsonProgram(16 * mb, true).numbers(200000, 2, 12).p);
    write(t, "number_1m_digits", JsonProgram(4 * mb, true).numbers(1, 2, mb).p);
    write(t, "deep_4000", JsonProgram(mb, true).deep(4000).p);
    write(t, "deep_16000_alternating", JsonProgram(64 * mb, true).deep(16000, 2).p);
    write(t, "named_65_members", JsonProgram(mb, false, 3).members(65, 65).p);
    write(t, "jelement_value_8200", JsonProgram(mb, false, 2).members(8200, 8200).p);
    write(t, "repeated_objects", JsonProgram(16 * mb, true).repeat(1000, 3).object().numbers(70, 0, 5).close().p);
    write(t, "fault_after_4097", JsonProgram(mb, false).members(4097, 4097).corrupt(0).p);
    write(t, "truncated_after_1m", JsonProgram(4 * mb, true).strings(1, mb).array().corrupt(3).p);
}

// The jsonx_shapes programs: the same shapes in every dialect and number
// mode (extra bits 0-1), the dialect told or detected (bit 2), and a few
// with a mutation (bit 3: one mutation of the given kind and place).
void jsonx_programs() {
    const uint64_t mb = 1 << 20;
    const char* t = "jsonx_shapes";
    for (unsigned format = 0; format < 4; ++format) {
        // Three modes are enough: the target reads the value 3 of these bits as source, the same
        // as 2.
        for (unsigned mode = 0; mode < 3; ++mode) {
            const std::string tag = "_dialect" + std::to_string(format) + "_mode" + std::to_string(mode);
            // Dialects 1 and 3 are told to the reading, 0 and 2 are left to detection. Format 1
            // with mode 2 gives extra 6.
            const unsigned extra = mode | (format & 1) << 2;
            write(t, "members_65" + tag, JsonProgram(mb, false, format, extra).members(65, 65).p);
            write(t, "numbers_every_form" + tag,
                  JsonProgram(mb, true, format, extra)
                      .numbers(40, 0, 17).numbers(40, 1, 300).numbers(40, 2, 30).numbers(40, 3, 20)
                      .numbers(10, 4).numbers(10, 5).numbers(4, 6, 330).numbers(10, 7).p);
            write(t, "strings_every_alphabet" + tag,
                  JsonProgram(mb, false, format, extra)
                      .strings(20, 300, 0).strings(20, 300, 1).strings(20, 300, 2).strings(3, 4000, 0).p);
        }
    }
    // The target skips the round trip when json2xml warns of characters XML cannot carry, so
    // alphabet 3 is kept out of the seeds above and gets this one of its own.
    write(t, "strings_not_xml", JsonProgram(mb, false, 0, 2).strings(5, 100, 3).strings(5, 100, 2).p);
    write(t, "members_16385", JsonProgram(4 * mb, false, 0, 2).members(16385, 16385, 2, 1).p);
    write(t, "members_10000_over_100_keys", JsonProgram(mb, false, 0, 1).members(100, 10000, 2, 1).p);
    write(t, "string_1m_blanks", JsonProgram(4 * mb, true, 1, 2).strings(1, mb, 0).p);
    write(t, "string_4m_escapes", JsonProgram(64 * mb, true, 0, 1).strings(1, 4 * mb, 2).p);
    write(t, "key_1m", JsonProgram(4 * mb, false, 0, 2).op(3).text(mb, 1).count(1).byte(0).count(1).byte(0).p);
    write(t, "numbers_200000", JsonProgram(16 * mb, true, 0, 2).numbers(200000, 3, 12).p);
    write(t, "deep_16000_alternating", JsonProgram(64 * mb, true, 1, 0).deep(16000, 2).p);
    write(t, "repeated_objects", JsonProgram(16 * mb, true, 2, 1).repeat(1000, 3).object().numbers(70, 0, 5).close().p);
    write(t, "header_only", JsonProgram(mb, false).members(10, 10).corrupt(1).p);
    for (unsigned kind = 0; kind < 6; ++kind) {
        // Extra 8 sets bit 7 of the root byte, which makes the target read mutations before the
        // operations; the dialect is detected and the number mode is fixed16.
        JsonProgram m(mb, false, kind % 4, 8);
        // These bytes must stand right after the root byte, in the order read_mutations takes
        // them. The 0 asks for one mutation (1 + 0 % 4), then come the kind, a position just past
        // the middle (share 0x8000 + kind * 40), a length of 3 and the token. Kind 1 thus picks
        // token 7 and inserts <json:null/> about halfway through the XML.
        m.byte(0).byte(kind).byte(0x80).byte(kind * 40).count(3).byte(kind * 7);
        write(t, "mutated_kind" + std::to_string(kind), m.members(300, 300).strings(10, 50, 1).p);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    // OUT itself is made next, before any write(), because mkdir creates a single level; its
    // parent directory must already exist.
    out_dir = argv[1];
    ::mkdir(out_dir.c_str(), 0755);
    xml_documents("xml_to_json", true);
    // file_frame receives the short sets of both XML and JSON documents in one directory; their
    // file extensions keep the names apart.
    xml_documents("file_frame", false);
    json_documents("json_to_xml", true);
    json_documents("file_frame", false);
    xml_programs();
    json_programs();
    jsonx_documents();
    jsonx_programs();
    return 0;
}
