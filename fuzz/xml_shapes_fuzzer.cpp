// XML to JSON over documents described, not given: the input is a program
// in the language of shape_program.h that writes a well-formed XML text
// (or one with a single deliberate fault), sized by counts that reach a
// million children, attributes or nesting levels and lengths of 4 MiB.
//
// The text goes through velmora_xml_to_json.  A text without a fault must
// convert (VELMORA_OK) to a result that RapidJSON reads back as one object
// with one member per top-level element, in document order; for the
// elements the program wrote as a whole shape, the member is checked
// against what the shape implies (see Expect).  A text with a fault must be
// refused with VELMORA_ERROR_SYNTAX, one of the parser's messages, at an
// offset no earlier than the fault.
//
// Operations (opcode = byte % 16; operands follow in this order):
//   0, 11  open      name, count A, attribute stem name, value: an element
//                    with A attributes is opened
//   1, 12  close     the innermost open element is closed (none: nothing)
//   2, 13  gather    wrapper name, child stem name, count M, count N, style:
//                    an element with N empty children over M names, child
//                    i named stem_((i*stride) mod M)
//   3, 15  siblings  name, count N, style: N empty elements of one name
//   4, 14  attrs     wrapper name, attribute stem name, count N, value,
//                    style: an element with N attributes stem_0..stem_N-1
//   5      text      wrapper name, text: text here (wrapped in an element
//                    of that name at the top level)
//   6      deep      name, count D, text: D nested elements of one name,
//                    the text innermost
//   7      misc      kind, count L, seed: a comment, processing
//                    instruction, CDATA section or run of blanks of L bytes
//   8      repeat    count N, body length K-1: the next K operations N times
//   9      corrupt   form, count L: one fault, and the text ends there
//   10     end       the program ends; open elements are closed
// name:  flags (alphabet = f & 3, a prefix when f & 4), count L, seed
// value, text:  alphabet, count L, seed
// The program's first byte picks the byte budget, the second the prolog
// (bit 0 XML declaration, 1 byte-order mark, 2 DOCTYPE, 3 leading blanks).
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shape_program.h"
#include "xml_error_checks.h"
#include "velmora.h"

namespace {

using shape::Hash;
using shape::Lcg;
using shape::Program;

// Elements and attributes of one document: beyond a few million the tree
// and its JSON alone outgrow the fuzzer's memory limit under ASan.
constexpr uint64_t kMaxNodes = uint64_t{1} << 20;
constexpr uint64_t kMaxSteps = uint64_t{1} << 22;

shape::Settings settings;

std::string current_doc_head;

[[noreturn]] void fail(const char* why, const std::string& detail) {
    std::fprintf(stderr, "xml_shapes invariant broken: %s: %.*s\n--- document head ---\n%s\n", why,
                 static_cast<int>(detail.size() < 2048 ? detail.size() : 2048), detail.c_str(),
                 current_doc_head.c_str());
    std::abort();
}

std::string decimal(uint64_t v) { return std::to_string(v); }

uint64_t gcd(uint64_t a, uint64_t b) {
    while (b) {
        const uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// A name as written in a tag and the member name it gives.
struct Name {
    std::string full;   // prefix:local or local
    size_t local = 0;   // where the local part starts
    std::string key() const { return full.substr(local); }
};

struct Unit {
    const char* source;  // as written in the document
    const char* value;   // what it stands for
};

// Text alphabets; each unit is a piece of source and its decoded bytes.
constexpr Unit kPlainText[] = {{"a", "a"}, {"b", "b"}, {"q", "q"}, {"Z", "Z"}, {"0", "0"}, {" ", " "},
                               {"xyz", "xyz"}, {"7", "7"}};
constexpr Unit kReferenceText[] = {{"&amp;", "&"},     {"&lt;", "<"},          {"&gt;", ">"},
                                   {"&quot;", "\""},   {"&apos;", "'"},        {"&#65;", "A"},
                                   {"&#xE9;", "\xC3\xA9"}, {"&#x4E2D;", "\xE4\xB8\xAD"},
                                   {"&#x1F600;", "\xF0\x9F\x98\x80"}, {">", ">"}, {"\"", "\""},
                                   {"'", "'"}, {"\xC3\xA9", "\xC3\xA9"}, {"k", "k"}, {" ", " "}, {"&#123;", "{"}};
constexpr Unit kBlankText[] = {{" ", " "}, {"\t", "\t"}, {"\n", "\n"}, {"  ", "  "}, {" ", " "}, {"\n ", "\n "},
                               {"\t\t", "\t\t"}, {"x", "x"}};
constexpr Unit kJsonSpecialText[] = {{"\"", "\""}, {"\\", "\\"}, {"/", "/"}, {"&#1;", "\x01"}, {"&#31;", "\x1F"},
                                     {"\x7F", "\x7F"}, {"&#x2028;", "\xE2\x80\xA8"}, {"\x01", "\x01"},
                                     {"\\u0041", "\\u0041"}, {"b", "b"}};
// Attribute values: no raw quotes (either kind may delimit) and no raw
// blanks other than the space, which the reader might normalise.
constexpr Unit kPlainValue[] = {{"v", "v"}, {"w", "w"}, {" ", " "}, {"1", "1"}, {"value", "value"}};
constexpr Unit kReferenceValue[] = {{"&amp;", "&"},  {"&lt;", "<"},       {"&gt;", ">"},  {"&quot;", "\""},
                                    {"&apos;", "'"}, {"&#10;", "\n"},     {"&#x9;", "\t"}, {">", ">"},
                                    {"\xE4\xB8\xAD", "\xE4\xB8\xAD"}, {"&#xE9;", "\xC3\xA9"}, {"\\", "\\"},
                                    {"x", "x"}};

struct Alphabet {
    const Unit* units;
    size_t count;
};
template <size_t N>
constexpr Alphabet alphabet(const Unit (&units)[N]) {
    return {units, N};
}
constexpr Alphabet kTextAlphabets[] = {alphabet(kPlainText), alphabet(kReferenceText), alphabet(kBlankText),
                                       alphabet(kJsonSpecialText)};
constexpr Alphabet kValueAlphabets[] = {alphabet(kPlainValue), alphabet(kReferenceValue)};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What one top-level element must become in the result.
struct Expect {
    enum class Kind : uint8_t { Any, Null, Gather, Attrs, Text, Deep };
    Kind kind = Kind::Any;
    std::string key;
    uint64_t repeat = 1;  // Null: that many members alike, in a row
    // Gather: children stem_k over M names; Attrs: attributes @stem_i.
    std::string stem;
    uint64_t m = 0, n = 0, stride = 1;
    // Attrs: every value; Text and Deep: the text (none or blank: null).
    Hash text;
    bool has_text = false;
};

class XmlShapes {
public:
    XmlShapes(Program& program, uint64_t budget) : p_(program), budget_(budget) {}

    std::string doc;
    std::vector<Expect> top;
    bool corrupt = false;
    size_t corrupt_at = 0;

    void prolog() {
        const uint8_t flags = p_.byte();
        if (flags & 2) doc += "\xEF\xBB\xBF";
        if (flags & 1) doc += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        if (flags & 4) doc += "<!DOCTYPE r [\n<!ENTITY e \"v\">\n<!ELEMENT r ANY>\n<!ATTLIST r a CDATA #IMPLIED>\n]>\n";
        if (flags & 8) doc += " \n\t ";
    }

    // Operands are made before an operation knows how much of it fits, so
    // their bytes count too: a repetition of operations that write
    // nothing must not run for minutes.
    bool stopped() const { return stopped_ || made_ > 4 * budget_; }

    void step(uint8_t op) {
        switch (op) {
            case 0: case 11: open(); break;
            case 1: case 12: close(); break;
            case 2: case 13: gather(); break;
            case 3: case 15: siblings(); break;
            case 4: case 14: attrs(); break;
            case 5: text_op(); break;
            case 6: deep(); break;
            case 7: misc(); break;
            case 9: make_corrupt(); break;
            case 10: stopped_ = true; break;
            default: break;
        }
    }

    void finish() {
        if (corrupt) return;
        while (!open_.empty()) {
            doc += "</";
            doc += open_.back();
            doc += '>';
            open_.pop_back();
        }
    }

private:
    uint64_t room() const { return budget_ > doc.size() ? budget_ - doc.size() : 0; }
    void spent() {
        if (doc.size() >= budget_) stopped_ = true;
    }
    // n items of `each` bytes and `nodes` nodes each, as many as still fit.
    // (A cut means the budget is spent: the program ends after this.)
    uint64_t fit(uint64_t n, uint64_t each, uint64_t nodes) {
        const uint64_t by_room = room() / (each ? each : 1);
        const uint64_t by_nodes = nodes ? nodes_left_ / nodes : n;
        const uint64_t most = by_room < by_nodes ? by_room : by_nodes;
        if (n > most) {
            n = most;
            stopped_ = true;
        }
        return n;
    }
    uint64_t length(uint64_t floor) {
        uint64_t ceiling = room() / 2;
        if (ceiling > shape::kMaxLength) ceiling = shape::kMaxLength;
        const uint64_t l = p_.count(ceiling);
        return l < floor ? floor : l;
    }

    Name name() {
        const uint8_t flags = p_.byte();
        const uint64_t l = length(1);
        Lcg rng(p_.byte());
        Name out;
        if (flags & 4) {
            out.full = "p";
            out.full += static_cast<char>('0' + rng.next() % 10);
            out.full += ':';
            out.local = out.full.size();
        }
        std::string& s = out.full;
        const size_t end = s.size() + l;
        static const char kLower[] = "abcdefghijklmnopqrstuvwxyz";
        static const char kMixed[] = "abcXYZ019_.-";
        static const char* const kWide[] = {"\xC3\xA9", "\xD0\xB6", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "a"};
        s += (flags & 3) == 0 ? 'a' : kLower[rng.next() % 26];
        s.reserve(end);
        switch (flags & 3) {
            case 0: s.append(end - s.size(), 'a'); break;
            case 1: while (s.size() < end) s += kLower[rng.next() % 26]; break;
            case 2: while (s.size() < end) s += kMixed[rng.next() % 12]; break;
            default:
                while (s.size() < end) {
                    const char* w = kWide[rng.next() % 5];
                    s += std::strlen(w) <= end - s.size() ? w : "a";
                }
        }
        made_ += s.size();
        return out;
    }

    // A text of about `l` source bytes from an alphabet; returns its hash
    // and whether anything but blanks was decoded.
    void text(const Alphabet* alphabets, size_t count, std::string& out, Hash& decoded, bool& non_blank) {
        const Alphabet a = alphabets[p_.byte() % count];
        const uint64_t l = length(0);
        Lcg rng(p_.byte());
        const size_t end = out.size() + l;
        out.reserve(end + 16);
        while (out.size() < end) {
            const Unit& u = a.units[rng.next() % a.count];
            out += u.source;
            decoded.add(u.value, std::strlen(u.value));
            for (const char* v = u.value; *v; ++v) non_blank |= !is_blank(*v);
        }
        made_ += l;
    }

    void attribute_list(const Name& stem, uint64_t n, const std::string& value, uint8_t style) {
        const char quote = style & 1 ? '\'' : '"';
        const char* eq = style & 2 ? " = " : "=";
        for (uint64_t i = 0; i < n; ++i) {
            doc += style & 4 ? "\n  " : " ";
            doc += stem.full;
            doc += '_';
            doc += decimal(i);
            doc += eq;
            doc += quote;
            doc += value;
            doc += quote;
        }
        nodes_left_ -= n;
    }

    void open() {
        const Name n = name();
        const uint64_t a = p_.count(shape::kMaxCount);
        const Name stem = name();
        std::string value;
        Hash h;
        bool non_blank = false;
        text(kValueAlphabets, 2, value, h, non_blank);
        const uint64_t fixed = 2 * n.full.size() + 4;
        if (fixed > room() || nodes_left_ == 0) {
            stopped_ = true;
            return;
        }
        const uint64_t each = stem.full.size() + value.size() + 6 + decimal(a).size();
        const uint64_t count = a ? fit(a, each, 1) : 0;
        if (open_.empty()) top.push_back(make_expect(Expect::Kind::Any, n));
        doc += '<';
        doc += n.full;
        attribute_list(stem, count, value, 0);
        doc += '>';
        --nodes_left_;
        open_.push_back(n.full);
        spent();
    }

    void close() {
        if (open_.empty()) return;
        doc += "</";
        doc += open_.back();
        doc += '>';
        open_.pop_back();
    }

    Expect make_expect(Expect::Kind kind, const Name& n) {
        Expect e;
        e.kind = kind;
        e.key = n.key();
        return e;
    }

    // The bytes of empty_element, and of its line end when style & 4.
    static uint64_t empty_size(uint64_t tag, uint8_t style) {
        static constexpr uint64_t kFixed[4] = {3, 4, 5, 17};
        return ((style & 3) >= 2 ? 2 * tag : tag) + kFixed[style & 3] + ((style & 4) ? 1 : 0);
    }

    // An empty element in one of the forms that all map to null.
    void empty_element(const std::string& tag, uint8_t form) {
        switch (form & 3) {
            case 0: doc += '<'; doc += tag; doc += "/>"; break;
            case 1: doc += '<'; doc += tag; doc += " />"; break;
            case 2: doc += '<'; doc += tag; doc += "></"; doc += tag; doc += '>'; break;
            default: doc += '<'; doc += tag; doc += "> <!-- --> </"; doc += tag; doc += '>'; break;
        }
    }

    void gather() {
        const Name wrapper = name();
        const Name child = name();
        uint64_t m = p_.count(shape::kMaxCount);
        uint64_t n = p_.count(shape::kMaxCount);
        const uint8_t style = p_.byte();
        if (m == 0) m = 1;
        static constexpr uint64_t kStrides[4] = {1, 7919, 104729, 65537};
        uint64_t stride = kStrides[(style >> 3) & 3];
        if (gcd(stride, m) != 1) stride = 1;
        const uint64_t fixed = 2 * wrapper.full.size() + 8;
        if (fixed > room() || nodes_left_ == 0) {
            stopped_ = true;
            return;
        }
        n = fit(n, empty_size(child.full.size() + 1 + decimal(m - 1).size(), style), 1);
        Expect e = make_expect(Expect::Kind::Gather, wrapper);
        e.stem = child.key();
        e.m = m;
        e.n = n;
        e.stride = stride;
        const bool at_top = open_.empty();
        doc += '<';
        doc += wrapper.full;
        doc += '>';
        std::string tag;
        for (uint64_t i = 0; i < n; ++i) {
            tag = child.full;
            tag += '_';
            tag += decimal(i * stride % m);
            if (style & 4) doc += '\n';
            empty_element(tag, style);
        }
        doc += "</";
        doc += wrapper.full;
        doc += '>';
        nodes_left_ -= n + 1;
        if (at_top) top.push_back(std::move(e));
        spent();
    }

    void siblings() {
        const Name n = name();
        uint64_t count = p_.count(shape::kMaxCount);
        const uint8_t style = p_.byte();
        count = fit(count, empty_size(n.full.size(), style), 1);
        if (count == 0) return;
        for (uint64_t i = 0; i < count; ++i) {
            if (style & 4) doc += '\n';
            empty_element(n.full, style);
        }
        nodes_left_ -= count;
        if (open_.empty()) {
            Expect e = make_expect(Expect::Kind::Null, n);
            e.repeat = count;
            top.push_back(std::move(e));
        }
        spent();
    }

    void attrs() {
        const Name wrapper = name();
        const Name stem = name();
        uint64_t n = p_.count(shape::kMaxCount);
        std::string value;
        Hash h;
        bool non_blank = false;
        text(kValueAlphabets, 2, value, h, non_blank);
        const uint8_t style = p_.byte();
        const uint64_t fixed = 2 * wrapper.full.size() + 8;
        if (fixed > room() || nodes_left_ == 0) {
            stopped_ = true;
            return;
        }
        n = fit(n, stem.full.size() + value.size() + 8 + decimal(n).size() + ((style & 2) ? 2 : 0), 1);
        Expect e = make_expect(Expect::Kind::Attrs, wrapper);
        e.stem = stem.full;
        e.n = n;
        e.text = h;
        doc += '<';
        doc += wrapper.full;
        attribute_list(stem, n, value, style);
        if (style & 8) {
            doc += "></";
            doc += wrapper.full;
            doc += '>';
        } else {
            doc += "/>";
        }
        --nodes_left_;
        if (open_.empty()) top.push_back(std::move(e));
        spent();
    }

    void text_op() {
        const Name wrapper = name();
        const bool at_top = open_.empty();
        if (at_top) {
            if (2 * wrapper.full.size() + 8 > room() || nodes_left_ == 0) {
                stopped_ = true;
                return;
            }
            doc += '<';
            doc += wrapper.full;
            doc += '>';
            --nodes_left_;
        }
        Expect e = make_expect(Expect::Kind::Text, wrapper);
        bool non_blank = false;
        text(kTextAlphabets, 4, doc, e.text, non_blank);
        e.has_text = non_blank;
        if (at_top) {
            doc += "</";
            doc += wrapper.full;
            doc += '>';
            top.push_back(std::move(e));
        }
        spent();
    }

    void deep() {
        const Name n = name();
        uint64_t d = p_.count(shape::kMaxCount);
        if (d == 0) d = 1;
        d = fit(d, 2 * n.full.size() + 5, 1);
        Expect e = make_expect(Expect::Kind::Deep, n);
        e.n = d;
        std::string leaf;
        bool non_blank = false;
        text(kTextAlphabets, 4, leaf, e.text, non_blank);
        e.has_text = non_blank;
        if (d == 0) return;
        if (leaf.size() > room()) leaf.clear(), e.text = Hash(), e.has_text = false;
        for (uint64_t i = 0; i < d; ++i) {
            doc += '<';
            doc += n.full;
            doc += '>';
        }
        doc += leaf;
        for (uint64_t i = 0; i < d; ++i) {
            doc += "</";
            doc += n.full;
            doc += '>';
        }
        nodes_left_ -= d;
        if (open_.empty()) top.push_back(std::move(e));
        spent();
    }

    void misc() {
        const uint8_t kind = p_.byte();
        const uint64_t l = length(0);
        Lcg rng(p_.byte());
        const size_t end = doc.size() + l;
        switch (kind & 3) {
            case 0:
                doc += "<!--";
                while (doc.size() < end) doc += (rng.next() & 3) == 0 ? "-a" : "b c";
                doc += "-->";
                break;
            case 1:
                doc += "<?pi ";
                while (doc.size() < end) doc += (rng.next() & 3) == 0 ? "? " : "d e";
                doc += "?>";
                break;
            case 2:
                if (!open_.empty()) {
                    doc += "<![CDATA[";
                    static const char* const kUnits[] = {"a", "<", "&", "]", ">", " ", "]]", "&amp;"};
                    while (doc.size() < end) {
                        const char* u = kUnits[rng.next() % 8];
                        // Never "]]>" inside the section.
                        if (*u == '>' && doc.size() >= 2 && doc.compare(doc.size() - 2, 2, "]]") == 0) u = "a";
                        doc += u;
                    }
                    if (doc.back() == ']') doc += 'a';
                    doc += "]]>";
                    break;
                }
                // fall through: no CDATA outside the root
            default:
                while (doc.size() < end) doc += " \t\n"[rng.next() % 3];
        }
        spent();
    }

    void make_corrupt() {
        const uint8_t form = p_.byte();
        const uint64_t l = length(0);
        corrupt = true;
        corrupt_at = doc.size();
        stopped_ = true;
        switch (form & 7) {
            case 0: doc += "<b c=d/>"; break;
            case 1: doc += "<b c/>"; break;
            case 2: doc += "&#99999999999;"; break;
            case 3: doc += "<b:/>"; break;
            case 4: doc += "<!--"; doc.append(l, 'c'); break;
            case 5: if (open_.empty()) doc += "<x"; break;
            case 6: doc += "<b c=\"d\"<"; break;
            default: doc += "< "; break;
        }
    }

    Program& p_;
    uint64_t budget_;
    uint64_t nodes_left_ = kMaxNodes;
    uint64_t made_ = 0;  // operand bytes made, used or not
    bool stopped_ = false;
    std::vector<std::string> open_;
};

bool same_text(const rapidjson::Value& v, const Hash& expected) {
    Hash h;
    h.add(v.GetString(), v.GetStringLength());
    return h == expected;
}

void check_gather(const Expect& e, const rapidjson::Value& v) {
    if (e.n == 0) {
        if (!v.IsNull()) fail("an element without children is not null", e.key);
        return;
    }
    if (!v.IsObject()) fail("gathered children are not an object", e.key);
    // Members in the order the mapper keeps them: a name seen again moves
    // to the end, and the member that was last takes its place.  With no
    // more children than names every child has a name of its own.
    const uint32_t none = UINT32_MAX;
    const uint64_t names = e.m < e.n ? e.m : e.n;
    std::vector<uint32_t> member;  // name index per slot
    std::vector<uint64_t> seen;    // children per slot's name, by slot at the end
    if (e.n <= e.m) {
        for (uint64_t i = 0; i < e.n; ++i) member.push_back(static_cast<uint32_t>(i * e.stride % e.m));
        seen.assign(e.n, 1);
    } else {
        std::vector<uint32_t> slot_of_name(names, none);
        std::vector<uint64_t> by_name(names, 0);
        for (uint64_t i = 0; i < e.n; ++i) {
            const uint32_t k = static_cast<uint32_t>(i * e.stride % e.m);
            ++by_name[k];
            uint32_t& slot = slot_of_name[k];
            if (slot == none) {
                slot = static_cast<uint32_t>(member.size());
                member.push_back(k);
                continue;
            }
            const uint32_t last = static_cast<uint32_t>(member.size() - 1);
            if (slot == last) continue;
            const uint32_t moved = member[last];
            member[slot] = moved;
            slot_of_name[moved] = slot;
            member[last] = k;
            slot = last;
        }
        for (uint32_t k : member) seen.push_back(by_name[k]);
    }
    if (v.MemberCount() != member.size())
        fail("gathered children: member count", e.key + " " + std::to_string(v.MemberCount()) + " vs " +
                                                    std::to_string(member.size()));
    size_t j = 0;
    std::string expected_name;
    for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it, ++j) {
        const uint32_t k = member[j];
        const uint64_t children = seen[j];
        expected_name = e.stem;
        expected_name += '_';
        expected_name += decimal(k);
        if (expected_name.size() != it->name.GetStringLength() ||
            std::memcmp(expected_name.data(), it->name.GetString(), expected_name.size()) != 0)
            fail("gathered children: member order or name", expected_name);
        const rapidjson::Value& c = it->value;
        if (children == 1) {
            if (!c.IsNull()) fail("a single empty child is not null", expected_name);
        } else {
            if (!c.IsArray() || c.Size() != children) fail("a run of same-name children: array size", expected_name);
            for (const auto& item : c.GetArray())
                if (!item.IsNull()) fail("a run of empty children holds a non-null", expected_name);
        }
    }
}

void check_member(const Expect& e, const rapidjson::Value& v) {
    switch (e.kind) {
        case Expect::Kind::Any:
            return;
        case Expect::Kind::Null:
            if (!v.IsNull()) fail("an empty element is not null", e.key);
            return;
        case Expect::Kind::Gather:
            check_gather(e, v);
            return;
        case Expect::Kind::Attrs: {
            if (e.n == 0) {
                if (!v.IsNull()) fail("an element without attributes is not null", e.key);
                return;
            }
            if (!v.IsObject() || v.MemberCount() != e.n) fail("attributes: member count", e.key);
            uint64_t i = 0;
            std::string expected_name;
            for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it, ++i) {
                expected_name = "@";
                expected_name += e.stem;
                expected_name += '_';
                expected_name += decimal(i);
                if (expected_name.size() != it->name.GetStringLength() ||
                    std::memcmp(expected_name.data(), it->name.GetString(), expected_name.size()) != 0)
                    fail("attributes: member order or name", expected_name);
                if (!it->value.IsString() || !same_text(it->value, e.text))
                    fail("attributes: value differs", expected_name);
            }
            return;
        }
        case Expect::Kind::Text:
            if (!e.has_text) {
                if (!v.IsNull()) fail("an element with blank text is not null", e.key);
            } else if (!v.IsString() || !same_text(v, e.text)) {
                fail("text differs", e.key);
            }
            return;
        case Expect::Kind::Deep: {
            const rapidjson::Value* level = &v;
            for (uint64_t i = 1; i < e.n; ++i) {
                if (!level->IsObject() || level->MemberCount() != 1) fail("nesting: a level is not one member", e.key);
                const auto& m = *level->MemberBegin();
                if (e.key.size() != m.name.GetStringLength() ||
                    std::memcmp(e.key.data(), m.name.GetString(), e.key.size()) != 0)
                    fail("nesting: member name", e.key);
                level = &m.value;
            }
            if (!e.has_text) {
                if (!level->IsNull()) fail("nesting: innermost is not null", e.key);
            } else if (!level->IsString() || !same_text(*level, e.text)) {
                fail("nesting: innermost text differs", e.key);
            }
            return;
        }
    }
}

void check_result(const XmlShapes& shapes, const char* out, size_t out_size) {
    rapidjson::Document doc;
    // Iterative: the result may nest a million levels deep.
    doc.Parse<rapidjson::kParseIterativeFlag>(out, out_size);
    if (doc.HasParseError()) fail("result is not JSON", rapidjson::GetParseError_En(doc.GetParseError()));
    if (!doc.IsObject()) fail("result is not an object", "");
    uint64_t expected = 0;
    for (const Expect& e : shapes.top) expected += e.repeat;
    if (doc.MemberCount() != expected)
        fail("one member per top-level element",
             std::to_string(doc.MemberCount()) + " members, " + std::to_string(expected) + " elements");
    auto it = doc.MemberBegin();
    for (const Expect& e : shapes.top) {
        for (uint64_t r = 0; r < e.repeat; ++r, ++it) {
            if (e.key.size() != it->name.GetStringLength() ||
                std::memcmp(e.key.data(), it->name.GetString(), e.key.size()) != 0)
                fail("top-level member name or order", e.key);
            check_member(e, it->value);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    settings = shape::settings_from_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Program program(data, size);
    XmlShapes shapes(program, shape::budget_from(program.byte(), settings.budget_ceiling));
    shapes.prolog();
    shape::run(
        program, kMaxSteps, [&](uint8_t op) { shapes.step(op); }, [&] { return shapes.stopped(); });
    shapes.finish();
    const std::string& text = shapes.doc;
    current_doc_head = text.substr(0, 1024);
    shape::dump(settings, text);

    char* out = nullptr;
    size_t out_size = 0;
    velmora_xml_error error;
    std::memset(&error, 0x55, sizeof error);
    const velmora_status status = velmora_xml_to_json(text.data(), text.size(), &out, &out_size, &error);
    if (status == VELMORA_ERROR_SYNTAX) {
        if (out) fail("output on a syntax error", "");
        if (std::memchr(error.message, 0, sizeof error.message) == nullptr) fail("message not terminated", "");
        if (!fuzz_support::known_message(error.message)) fail("unknown message", error.message);
        if (!shapes.corrupt)
            fail("a well-formed text refused",
                 std::string(error.message) + " at " + std::to_string(error.offset) + ": " +
                     text.substr(error.offset > 40 ? error.offset - 40 : 0, 80));
        // A bad numeric reference is reported where the in-place decoding
        // had written up to, which trails the reference by what the
        // references before it in the same run saved: it may lie before the
        // fault.  Every other error lies at or after it.
        const bool write_position = std::strcmp(error.message, "invalid numeric character entity") == 0;
        if ((!write_position && error.offset < shapes.corrupt_at) || error.offset > text.size())
            fail("error offset outside the faulty part",
                 std::string(error.message) + " at " + std::to_string(error.offset) + ", fault at " +
                     std::to_string(shapes.corrupt_at));
        if (const char* wrong = fuzz_support::misplaced(text.c_str(), std::strlen(text.c_str()), error)) fail(wrong, error.message);
        return 0;
    }
    if (status != VELMORA_OK) fail("status", velmora_status_text(status));
    if (shapes.corrupt) fail("a faulty text accepted", std::to_string(shapes.corrupt_at));
    if (!out || out[out_size] != '\0') fail("result not NUL-terminated", "");
    check_result(shapes, out, out_size);
    velmora_free(out);
    return 0;
}
