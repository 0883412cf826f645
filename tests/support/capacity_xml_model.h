// What XML text maps to, worked out by a plain model of the mapping rules
// rather than by the library, for the tests that drive the XML reader and
// the mapper across their capacities.  Documents are built here from
// elements and texts, and each built piece carries both its XML and the
// JSON the rules give for it, so a test needs no stored fixture.
//
// The rules: an element without attributes maps to null when it has no
// children and to its text when it has exactly one text child.  Otherwise
// it maps to an object: the text first and then the attributes when the
// one child is a text; else the attributes as "@name" members, then one
// member per child key (an element's local name, "#text" for text and
// CDATA) in order of first appearance.  When a child's key was met before
// among the element's children, the first member of that name (attribute
// members included) is removed, the object's last member taking its place,
// and it is appended again as an array holding the new value too.  The
// top-level nodes are members of the root object as they stand, a CDATA
// section under the empty name.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "memory/poisoning.h"
#include "support/block_watch.h"
#include "velmora.h"
#include "support/mapped_json.h"
#include "support/tree_to_json.h"
#include "xmlreader/xml_document.h"

namespace capacity_xml {

// ---- JSON and XML text --------------------------------------------------------

// A JSON string as the compact writer spells it: the quotation mark, the
// reverse solidus and the bytes below 0x20 escaped, the short forms where
// there are some, every other byte as it is.
inline std::string json_string(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "\"";
    out.reserve(s.size() + 2);
    size_t plain = 0;  // the start of the bytes not yet copied
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
        }
    }
    out.append(s, plain, std::string::npos);
    out += '"';
    return out;
}

// Text as XML character data: the two bytes that cannot stand for
// themselves written as references.
inline std::string xml_text(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '<') {
            out += "&lt;";
        } else if (c == '&') {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}

// ---- the model -------------------------------------------------------------------

enum class Kind { Element, Text, Cdata };

// A built node: its key among its siblings, its XML, and the JSON value it
// maps to.
struct Child {
    Kind kind;
    std::string key;
    std::string xml;
    std::string json;
};

struct Attribute {
    std::string name;
    std::string value;
};

struct Element {
    std::string name;    // the local name
    std::string prefix;  // empty: none
    std::vector<Attribute> attributes;
    std::vector<Child> children;
};

inline bool all_blank(const std::string& s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

// The parser drops a text of blanks only, and two texts in a row would
// read back as one: the builders refuse both rather than model them.
inline Child text(const std::string& s) {
    EXPECT_FALSE(all_blank(s)) << "a text of blanks maps to nothing";
    return {Kind::Text, "#text", xml_text(s), json_string(s)};
}

inline Child cdata(const std::string& s) {
    EXPECT_EQ(s.find("]]>"), std::string::npos);
    return {Kind::Cdata, "#text", "<![CDATA[" + s + "]]>", json_string(s)};
}

inline std::string qualified(const Element& e) { return e.prefix.empty() ? e.name : e.prefix + ":" + e.name; }

inline std::string xml_of(const Element& e) {
    std::string out = "<" + qualified(e);
    for (const Attribute& a : e.attributes) {
        EXPECT_EQ(a.value.find_first_of("'&<"), std::string::npos);
        out += " " + a.name + "='" + a.value + "'";
    }
    if (e.children.empty()) return out + "/>";
    out += ">";
    for (size_t i = 0; i < e.children.size(); ++i) {
        if (i && e.children[i].kind == Kind::Text) {
            EXPECT_NE(e.children[i - 1].kind, Kind::Text);
        }
        out += e.children[i].xml;
    }
    return out + "</" + qualified(e) + ">";
}

// The members of an object by the rules above, written out.  Members are
// found by name through an index of their positions, so that the model
// stays linear for the widest elements.
inline std::string members_of(const Element& e) {
    struct Member {
        std::string key;
        std::vector<const std::string*> values;
        bool array;
    };
    std::vector<std::string> attribute_values;
    attribute_values.reserve(e.attributes.size());
    std::vector<Member> members;
    std::unordered_map<std::string, std::set<size_t>> where;  // key -> positions
    for (const Attribute& a : e.attributes) {
        attribute_values.push_back(json_string(a.value));
        where["@" + a.name].insert(members.size());
        members.push_back({"@" + a.name, {&attribute_values.back()}, false});
    }
    std::unordered_set<std::string> met;  // child keys only
    for (const Child& c : e.children) {
        if (met.insert(c.key).second) {
            where[c.key].insert(members.size());
            members.push_back({c.key, {&c.json}, false});
            continue;
        }
        std::set<size_t>& positions = where[c.key];
        const size_t at = *positions.begin();
        const size_t last = members.size() - 1;
        Member moved = std::move(members[at]);
        moved.values.push_back(&c.json);
        moved.array = true;
        positions.erase(at);
        if (at != last) {
            members[at] = std::move(members[last]);
            std::set<size_t>& of_last = where[members[at].key];
            of_last.erase(last);
            of_last.insert(at);
        }
        members.pop_back();
        where[c.key].insert(members.size());
        members.push_back(std::move(moved));
    }
    std::string out = "{";
    for (size_t m = 0; m < members.size(); ++m) {
        if (m) out += ',';
        out += json_string(members[m].key) + ":";
        if (!members[m].array) {
            out += *members[m].values[0];
            continue;
        }
        out += '[';
        for (size_t v = 0; v < members[m].values.size(); ++v) {
            if (v) out += ',';
            out += *members[m].values[v];
        }
        out += ']';
    }
    return out + "}";
}

inline std::string json_of(const Element& e) {
    const bool one_text = e.children.size() == 1 && e.children[0].kind == Kind::Text;
    if (e.attributes.empty()) {
        if (e.children.empty()) return "null";
        if (one_text) return e.children[0].json;
    } else if (one_text) {
        Element attributes_only = {e.name, e.prefix, e.attributes, {}};
        return "{\"#text\":" + e.children[0].json + "," + members_of(attributes_only).substr(1);
    }
    return members_of(e);
}

inline Child element(const Element& e) { return {Kind::Element, e.name, xml_of(e), json_of(e)}; }

// An element named `name` holding `children` only.
inline Child element(const std::string& name, std::vector<Child> children = {}) {
    return element(Element{name, "", {}, std::move(children)});
}

struct Document {
    std::string xml;
    std::string json;
};

inline Document document(const std::vector<Child>& top) {
    Document d{"", "{"};
    for (size_t i = 0; i < top.size(); ++i) {
        EXPECT_NE(top[i].kind, Kind::Text) << "text cannot stand at the top";
        d.xml += top[i].xml;
        if (i) d.json += ',';
        d.json += json_string(top[i].kind == Kind::Element ? top[i].key : "") + ":" + top[i].json;
    }
    d.json += "}";
    return d;
}

inline Document document(const Child& root) { return document(std::vector<Child>{root}); }

// ---- running the library ------------------------------------------------------------

struct Converted {
    velmora_status status;
    std::string json;  // on success
};

// Through the in-memory export.
inline Converted convert(const std::string& xml) {
    char* out = nullptr;
    size_t size = 0;
    velmora_xml_error error{};
    Converted c{velmora_xml_to_json(xml.data(), xml.size(), &out, &size, &error), ""};
    if (c.status == VELMORA_OK) c.json.assign(out, size);
    if (c.status == VELMORA_ERROR_SYNTAX) c.json = std::string(error.message) + " @" + std::to_string(error.offset);
    velmora_free(out);
    return c;
}

// Under the address sanitizer: whether the `size` bytes at `p` lie inside
// the room of one region, the heap block the region allocator took for
// it (its header, then the room, then its slack).  This holds the
// allocator to its regions whatever its own poisoning does.  Bytes of the program's
// own constants (a name the mapper writes, like "#text") are no pool's.
inline bool inside_a_region(const void* p, size_t size) {
#if defined(VELMORA_POISONING)
    void* block = nullptr;
    size_t block_size = 0;
    char name[16];
    const char* kind = __asan_locate_address(const_cast<void*>(p), name, sizeof name, &block, &block_size);
    if (kind && std::string(kind) == "global") return true;
    if (!kind || std::string(kind) != "heap" || !block) return false;
    const char* room = static_cast<const char*>(block) + velmora::RegionAllocator::kHeader;
    const char* end = static_cast<const char*>(block) + block_size - velmora::RegionAllocator::kSlack;
    const char* q = static_cast<const char*>(p);
    return q >= room && q + size <= end;
#else
    (void)p;
    (void)size;
    return true;
#endif
}

// The blocks of the JSON document's pool: every object's members, every
// array's elements and every string copied into it (not one inside its
// value, nor one pointing into the text from `text` to `text_end`).
// Returns how many do not lie inside a region's room.
inline size_t stray_pool_blocks(const velmora::MappedValue& root, const char* text, const char* text_end) {
    using Value = velmora::MappedValue;
    size_t stray = 0;
    const char* passed = nullptr;  // the last string found good: names repeat
    auto check_string = [&](const Value& v) {
        const char* s = v.GetString();
        const char* self = reinterpret_cast<const char*>(&v);
        if ((s >= self && s < self + sizeof v) || (s >= text && s < text_end) || s == passed) return;
        if (inside_a_region(s, v.GetStringLength() + 1)) {
            passed = s;
        } else {
            ++stray;
        }
    };
    std::vector<const Value*> pending{&root};
    while (!pending.empty()) {
        const Value& v = *pending.back();
        pending.pop_back();
        if (v.IsString()) {
            check_string(v);
        } else if (v.IsObject() && v.MemberCount()) {
            if (!inside_a_region(&*v.MemberBegin(), v.MemberCount() * sizeof(*v.MemberBegin()))) ++stray;
            for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
                check_string(m->name);
                pending.push_back(&m->value);
            }
        } else if (v.IsArray() && v.Size()) {
            if (!inside_a_region(&*v.Begin(), v.Size() * sizeof(Value))) ++stray;
            for (auto e = v.Begin(); e != v.End(); ++e) pending.push_back(&*e);
        }
    }
    return stray;
}

// What a conversion uses on its way, which the output cannot show: the
// heap blocks the tree's pool took beyond its built-in area, and the bytes
// the JSON document's pool holds in its chunks and has handed out.  The
// tests use these to make sure that an input crosses the capacity it is
// meant to cross.  Under the address sanitizer also the pool's blocks
// found outside the regions' rooms, which must be none.  (Reading and
// mapping only: the output is the export's to show.)
struct Footprint {
    size_t node_blocks = 0;
    size_t chunk_capacity = 0;
    size_t chunk_used = 0;
    size_t stray_blocks = 0;
};

inline Footprint footprint(std::string xml) {
    Footprint f;
    auto tree = std::make_unique<velmora::XmlDocument>();
    velmora::BlockWatch watch;
    watch.taken = [](void* context, const char*, size_t) { ++*static_cast<size_t*>(context); };
    watch.context = &f.node_blocks;
    const velmora::WatchBlocks watching(watch);
    // The reader's sixteen-byte scans may look past the terminator; the
    // library's text buffers keep zero bytes there, and so does this copy.
    const size_t length = xml.size();
    xml.append(16, '\0');
    // Sized from the text, as the conversions do.
    tree->pool().expect_text(length);
    tree->parse(&xml[0]);
    velmora::MappedDocument json;
    velmora::map_document(*tree, json);
    f.chunk_capacity = json.GetAllocator().Capacity();
    f.chunk_used = json.GetAllocator().Size();
    f.stray_blocks = stray_pool_blocks(json, xml.data(), xml.data() + length + 1);
    return f;
}

// Checks a document through the export against the model; long texts are
// not printed whole.
inline void expect_converts(const Document& d, const std::string& what) {
    const Converted c = convert(d.xml);
    ASSERT_EQ(c.status, VELMORA_OK) << what << ": " << c.json.substr(0, 200);
    if (c.json == d.json) return;
    size_t at = 0;
    while (at < c.json.size() && at < d.json.size() && c.json[at] == d.json[at]) ++at;
    ADD_FAILURE() << what << ": output differs from byte " << at << " (sizes " << c.json.size() << ", "
                  << d.json.size() << "): got ..." << c.json.substr(at < 40 ? 0 : at - 40, 100) << "... wanted ..."
                  << d.json.substr(at < 40 ? 0 : at - 40, 100) << "...";
}

// A small fixed-seed generator, so that every run builds the same inputs.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    size_t below(size_t n) { return n ? next() % n : 0; }
};

}  // namespace capacity_xml
