// The in-place, single-pass XML parser behind XmlDocument::parse.
//
// Open elements are kept without recursion: while an element waits for its
// end tag, its parent link names the element around it (it is linked into
// that element's child list only once it is complete), so the chain of
// parent links is the stack of open elements and nesting depth costs no
// machine stack.
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "xmlreader/byte_classes.h"
#include "xmlreader/references.h"
#include "text/cancel_check.h"
#include "xmlreader/xml_document.h"

namespace velmora {

namespace {

using namespace xml_bytes;

[[noreturn]] void fail(const char* message, char* at) { throw parse_error(message, at); }

// Most blank runs inside tags are empty or one space, and a byte test the
// branch predictor gets right costs less than a vector scan; the vector
// scan is for line breaks and indentation.
inline char* skip_whitespace(char* p) {
    if (!xml_bytes::in(kWhitespace, p)) return p;
    if (!xml_bytes::in(kWhitespace, p + 1)) return p + 1;
    return xml_scan::skip_blanks(p + 2);
}

bool follows(const char* p, const char* word) {
    for (; *word; ++p, ++word)
        if (*p != *word) return false;
    return true;
}

bool is_letter(char c, char lower) { return (c | 0x20) == lower; }

// The constructs skipped whole look for the first byte of their closing
// sequence, then for the rest of it.
char* skip_pi(char* p) {
    for (;; ++p) {
        p = xml_scan::find_byte_or_zero(p, '?');
        if (*p == 0) fail("unexpected end of data", p);
        if (p[1] == '>') break;
    }
    return p + 2;
}

char* skip_comment(char* p) {
    for (;; ++p) {
        p = xml_scan::find_byte_or_zero(p, '-');
        if (*p == 0) fail("unexpected end of data", p);
        if (p[1] == '-' && p[2] == '>') break;
    }
    return p + 3;
}

// A ">" inside the bracketed internal subset does not end the declaration.
char* skip_doctype(char* p) {
    for (;;) {
        char c = *p;
        if (c == 0) fail("unexpected end of data", p);
        ++p;
        if (c == '>') return p;
        if (c != '[') continue;
        for (size_t depth = 1; depth > 0; ++p) {  // as wide as any text is long
            c = *p;
            if (c == 0) fail("unexpected end of data", p);
            if (c == '[') ++depth;
            if (c == ']') --depth;
        }
    }
}

char* skip_bang(char* p) {
    p = xml_scan::find_byte_or_zero(p, '>');
    if (*p == 0) fail("unexpected end of data", p);
    return p + 1;
}

// Nearly every end tag repeats the name of its start tag and closes right
// after it.  Such a tag is recognised by comparing it with that name, which
// costs no scan; the bytes compared are all name bytes, so the scan would
// have stopped at the same ">".
char* end_of_end_tag(const XmlNode* element, char* p) {
    const char* name = element->prefix_length_ ? element->prefix() : element->name_;
    const size_t length = static_cast<size_t>(element->name_ + element->name_length_ - name);
    if (xml_scan::same_short_run(p, name, length) && p[length] == '>') return p + length + 1;
    p = skip_whitespace(xml_scan::local_name_end(p));
    if (*p != '>') fail("expected >", p);
    return p + 1;
}

// Writes the terminators an element's name and prefix wait for until the
// element is complete; before that the bytes are still read as delimiters.
void terminate_names(XmlNode* element) {
    element->name_[element->name_length_] = 0;
    if (element->prefix_length_) element->prefix()[element->prefix_length_] = 0;
}

// An element's first attributes are compared pair by pair for repeated
// names; the rest through a hash set.
constexpr size_t kAttributesCompared = 16;

// The position is passed in and handed back rather than kept behind a
// reference, so that the hot loop holds it in a register.
class Parser {
public:
    Parser(XmlDocument& document, const int* cancel, Findings& findings, const char* text)
        : document_(document), pool_(document.pool()), cancel_(cancel), notes_{findings, text} {}

    // Returns the zero byte the text ended at.
    char* run(char* text);

private:
    char* read_markup(char* p, XmlNode*& open);
    char* read_other_markup(char* p, XmlNode*& open);
    char* read_element(char* p, XmlNode*& open);
    char* read_attributes(XmlNode* element, char* p);
    // Notes the names past the first kAttributesCompared of `element`
    // that one before them has: through a hash set, so that an element
    // of many attributes costs time in proportion.
    void note_later_repeats(const XmlNode& element, size_t count);
    char* read_cdata(char* p, XmlNode* open);
    char* read_text(XmlNode* element, char* start, char* scan_from, char& terminator);
    void place_complete(XmlNode* node, XmlNode* open);
    void close(XmlNode*& open);

    XmlDocument& document_;
    NodePool& pool_;
    CancelCheck cancel_;
    ReaderNotes notes_;
    std::unordered_set<std::string_view> names_;
};

char* Parser::run(char* text) {
    char* p = text;
    if (byte(p) == 0xEF && byte(p + 1) == 0xBB && byte(p + 2) == 0xBF) p += 3;
    XmlNode* open = nullptr;  // the innermost element awaiting its end tag
    for (;;) {
        // Once per markup: the caller's flag, at every mark passed.
        cancel_.at(p);
        if (!open) {
            p = skip_whitespace(p);
            if (*p == 0) return p;
            if (*p != '<') fail("expected <", p);
            p = read_markup(p + 1, open);
            continue;
        }
        char* text_start = p;
        if (in(kWhitespace, p)) p = xml_scan::skip_blanks(p + 1);
        // The byte read_text stopped at may already be overwritten by the
        // text's terminator, so decisions go by the byte it reports.
        char c = *p;
        // Leading blanks hold no stop byte: the text scan goes on from
        // where the blank scan ended.
        if (c != 0 && c != '<') p = read_text(open, text_start, p, c);
        if (c == 0) fail("unexpected end of data", p);
        if (p[1] == '/') {
            // End-tag names are not matched: any end tag closes the
            // innermost element.
            p = end_of_end_tag(open, p + 2);
            close(open);
            continue;
        }
        p = read_markup(p + 1, open);
    }
}

void Parser::place_complete(XmlNode* node, XmlNode* open) {
    if (open) {
        open->add_child(node);
    } else {
        document_.add_child(node);
    }
}

void Parser::close(XmlNode*& open) {
    XmlNode* element = open;
    XmlNode* outer = element->parent_;
    terminate_names(element);
    place_complete(element, outer);
    open = outer;
}

inline char* Parser::read_markup(char* p, XmlNode*& open) {
    if (*p == '?' || *p == '!') return read_other_markup(p, open);
    return read_element(p, open);
}

char* Parser::read_other_markup(char* p, XmlNode*& open) {
    if (*p == '?') {
        ++p;
        if (is_letter(p[0], 'x') && is_letter(p[1], 'm') && is_letter(p[2], 'l') && in(kWhitespace, p + 3))
            p += 4;
        return skip_pi(p);
    }
    if (p[1] == '-' && p[2] == '-') return skip_comment(p + 3);
    if (follows(p + 1, "[CDATA[")) return read_cdata(p + 8, open);
    if (follows(p + 1, "DOCTYPE") && in(kWhitespace, p + 8)) return skip_doctype(p + 9);
    return skip_bang(p + 1);
}

char* Parser::read_cdata(char* p, XmlNode* open) {
    char* content = p;
    unsigned high = 0;
    for (;; ++p) {
        p = xml_scan::find_byte_or_zero(p, ']', high);
        if (*p == 0) fail("unexpected end of data", p);
        if (p[1] == ']' && p[2] == '>') break;
    }
    if (high) notes_.check_utf8(content, p);
    XmlNode* node = pool_.new_node(NodeKind::Cdata, p);
    node->value_ = content;
    node->value_length_ = static_cast<size_t>(p - content);
    *p = 0;
    place_complete(node, open);
    return p + 3;
}

inline char* Parser::read_element(char* p, XmlNode*& open) {
    XmlNode* element = pool_.new_node(NodeKind::Element, p);
    char* start = p;
    // Only the local name reaches the JSON: a prefix is not checked.
    unsigned high = 0;
    p = xml_scan::element_name_end(p, high);
    if (p == start) fail("expected element name or prefix", p);
    size_t prefix_length = 0;
    if (*p == ':') {
        prefix_length = static_cast<size_t>(p - start);
        start = ++p;
        high = 0;
        p = xml_scan::local_name_end(p, high);
        if (p == start) fail("expected element local name", p);
    }
    if (high) notes_.check_utf8(start, p);
    // prefix() finds the prefix from the local name: a prefix is only ever
    // set here, non-empty and one ':' before the name.
    element->prefix_length_ = prefix_length;
    element->name_ = start;
    element->name_length_ = static_cast<size_t>(p - start);
    p = skip_whitespace(p);
    if (in(kAttributeName, p)) p = read_attributes(element, p);
    if (*p == '>') {
        element->parent_ = open;
        open = element;
        return p + 1;
    }
    if (*p == '/') {
        if (p[1] != '>') fail("expected >", p + 1);
        terminate_names(element);
        place_complete(element, open);
        return p + 2;
    }
    fail("expected >", p);
}

char* Parser::read_attributes(XmlNode* element, char* p) {
    XmlAttribute* last = nullptr;
    size_t count = 0;
    do {
        char* name = p;
        unsigned high = byte(p) & 0x80;
        p = xml_scan::attribute_name_end(p + 1, high);
        if (high) notes_.check_utf8(name, p);
        XmlAttribute* attribute = pool_.new_attribute(p);
        attribute->name_ = name;
        const size_t length = static_cast<size_t>(p - name);
        attribute->name_length_ = length;
        // The first names are each compared with those before them in the
        // element (not yet terminated), before being linked in behind them;
        // the names past those, once the element's are all read.
        if (count < kAttributesCompared) {
            for (const XmlAttribute* a = element->first_attribute_; a; a = a->next_attribute_)
                if (a->name_length_ == length && a->name_[0] == name[0] && std::memcmp(a->name_, name, length) == 0) {
                    notes_.note(Finding::RepeatedAttribute, name);
                    break;
                }
        }
        ++count;
        element->add_attribute(attribute, last);
        last = attribute;
        char* name_end = p;
        p = skip_whitespace(p);
        if (*p != '=') fail("expected =", p);
        ++p;
        *name_end = 0;
        p = skip_whitespace(p);
        char quote = *p;
        if (quote != '\'' && quote != '"') fail("expected ' or \"", p);
        ++p;
        char* value = p;
        // A terminator known at compile time keeps the quote byte off the
        // scan's chain of dependent loads.
        char* end = quote == '"' ? expand_references(p, '"', notes_) : expand_references(p, '\'', notes_);
        attribute->value_ = value;
        attribute->value_length_ = static_cast<size_t>(end - value);
        if (*p == 0) fail("expected ' or \"", p);
        ++p;
        *end = 0;
        p = skip_whitespace(p);
    } while (in(kAttributeName, p));
    if (count > kAttributesCompared) note_later_repeats(*element, count);
    return p;
}

void Parser::note_later_repeats(const XmlNode& element, size_t count) {
    names_.clear();
    names_.reserve(count);
    size_t index = 0;
    for (const XmlAttribute* a = element.first_attribute_; a; a = a->next_attribute_, ++index) {
        const bool first_time = names_.emplace(a->name_, a->name_length_).second;
        if (!first_time && index >= kAttributesCompared) notes_.note(Finding::RepeatedAttribute, a->name_);
    }
}

inline char* Parser::read_text(XmlNode* element, char* start, char* scan_from, char& terminator) {
    char* p = scan_from;
    char* end = expand_references(p, '<', notes_);
    XmlNode* data = pool_.new_node(NodeKind::Data, p);
    data->value_ = start;
    data->value_length_ = static_cast<size_t>(end - start);
    element->add_child(data);
    if (element->value_[0] == 0) {
        element->value_ = start;
        element->value_length_ = data->value_length_;
    }
    terminator = *p;
    *end = 0;
    return p;
}

}  // namespace

char* XmlDocument::parse(char* text, const int* cancel, Findings* findings) {
    detach_children();
    detach_attributes();
    parent_ = nullptr;
    Findings ignored;
    // The tree is complete when the parse ends, either way: the pool's
    // helper stops with it.
    struct Warming {
        NodePool& pool;
        ~Warming() { pool.stop_warming(); }
    } warming{pool_};
    return Parser(*this, cancel, findings ? *findings : ignored, text).run(text);
}

}  // namespace velmora
