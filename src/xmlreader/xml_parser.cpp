// The in-place, single-pass XML parser behind XmlDocument::parse.
//
// Open elements are kept without recursion: while an element waits for its
// end tag, its parent link names the element around it (it is linked into
// that element's child list only once it is complete), so the chain of
// parent links is the stack of open elements and nesting depth costs no
// machine stack.
#include "xmlreader/byte_classes.h"
#include "xmlreader/references.h"
#include "xmlreader/xml_document.h"

namespace velmora {

namespace {

using namespace xml_bytes;

[[noreturn]] void fail(const char* message, char* at) { throw parse_error(message, at); }

void skip_whitespace(char*& p) {
    while (in(kWhitespace, p)) ++p;
}

bool follows(const char* p, const char* word) {
    for (; *word; ++p, ++word)
        if (*p != *word) return false;
    return true;
}

bool is_letter(char c, char lower) { return (c | 0x20) == lower; }

void skip_pi(char*& p) {
    for (;; ++p) {
        if (*p == 0) fail("unexpected end of data", p);
        if (p[0] == '?' && p[1] == '>') break;
    }
    p += 2;
}

void skip_comment(char*& p) {
    for (;; ++p) {
        if (*p == 0) fail("unexpected end of data", p);
        if (p[0] == '-' && p[1] == '-' && p[2] == '>') break;
    }
    p += 3;
}

// A ">" inside the bracketed internal subset does not end the declaration.
void skip_doctype(char*& p) {
    for (;;) {
        char c = *p;
        if (c == 0) fail("unexpected end of data", p);
        ++p;
        if (c == '>') return;
        if (c != '[') continue;
        for (int depth = 1; depth > 0; ++p) {
            c = *p;
            if (c == 0) fail("unexpected end of data", p);
            if (c == '[') ++depth;
            if (c == ']') --depth;
        }
    }
}

void skip_bang(char*& p) {
    for (; *p != '>'; ++p)
        if (*p == 0) fail("unexpected end of data", p);
    ++p;
}

// Writes the terminators an element's name and prefix wait for until the
// element is complete; before that the bytes are still read as delimiters.
void terminate_names(XmlNode* element) {
    element->name_[element->name_length_] = 0;
    if (element->prefix_) element->prefix_[element->prefix_length_] = 0;
}

class Parser {
public:
    explicit Parser(XmlDocument& document) : document_(document), pool_(document.pool()) {}

    void run(char* text);

private:
    // What the markup after a "<" produced.
    struct Markup {
        XmlNode* node = nullptr;  // null when the construct is skipped
        bool open = false;        // a start tag whose contents follow
    };

    Markup read_markup(char*& p);
    Markup read_element(char*& p);
    void read_attributes(XmlNode* element, char*& p);
    XmlNode* read_cdata(char*& p);
    char read_text(XmlNode* element, char* start, char*& p);
    void place(const Markup& markup, XmlNode*& open);
    void close(XmlNode*& open);

    XmlDocument& document_;
    NodePool& pool_;
};

void Parser::run(char* text) {
    char* p = text;
    if (byte(p) == 0xEF && byte(p + 1) == 0xBB && byte(p + 2) == 0xBF) p += 3;
    XmlNode* open = nullptr;  // the innermost element awaiting its end tag
    for (;;) {
        if (!open) {
            skip_whitespace(p);
            if (*p == 0) return;
            if (*p != '<') fail("expected <", p);
            ++p;
            place(read_markup(p), open);
            continue;
        }
        char* text_start = p;
        skip_whitespace(p);
        // The byte read_text stopped at may already be overwritten by the
        // text's terminator, so decisions go by the byte it reports.
        char c = *p;
        if (c != 0 && c != '<') c = read_text(open, text_start, p);
        if (c == 0) fail("unexpected end of data", p);
        if (p[1] == '/') {
            p += 2;
            // End-tag names are not matched: any end tag closes the
            // innermost element.
            while (in(kLocalName, p)) ++p;
            skip_whitespace(p);
            if (*p != '>') fail("expected >", p);
            ++p;
            close(open);
            continue;
        }
        ++p;
        place(read_markup(p), open);
    }
}

void Parser::place(const Markup& markup, XmlNode*& open) {
    if (!markup.node) return;
    if (markup.open) {
        markup.node->parent_ = open;
        open = markup.node;
        return;
    }
    if (open) {
        open->add_child(markup.node);
    } else {
        document_.add_child(markup.node);
    }
}

void Parser::close(XmlNode*& open) {
    XmlNode* element = open;
    XmlNode* outer = element->parent_;
    terminate_names(element);
    if (outer) {
        outer->add_child(element);
    } else {
        document_.add_child(element);
    }
    open = outer;
}

Parser::Markup Parser::read_markup(char*& p) {
    if (*p == '?') {
        ++p;
        if (is_letter(p[0], 'x') && is_letter(p[1], 'm') && is_letter(p[2], 'l') && in(kWhitespace, p + 3))
            p += 4;
        skip_pi(p);
        return {};
    }
    if (*p == '!') {
        if (p[1] == '-' && p[2] == '-') {
            p += 3;
            skip_comment(p);
        } else if (follows(p + 1, "[CDATA[")) {
            p += 8;
            return {read_cdata(p), false};
        } else if (follows(p + 1, "DOCTYPE") && in(kWhitespace, p + 8)) {
            p += 9;
            skip_doctype(p);
        } else {
            ++p;
            skip_bang(p);
        }
        return {};
    }
    return read_element(p);
}

XmlNode* Parser::read_cdata(char*& p) {
    char* content = p;
    for (;; ++p) {
        if (*p == 0) fail("unexpected end of data", p);
        if (p[0] == ']' && p[1] == ']' && p[2] == '>') break;
    }
    XmlNode* node = pool_.new_node(NodeKind::Cdata);
    node->value_ = content;
    node->value_length_ = static_cast<size_t>(p - content);
    *p = 0;
    p += 3;
    return node;
}

Parser::Markup Parser::read_element(char*& p) {
    XmlNode* element = pool_.new_node(NodeKind::Element);
    char* start = p;
    while (in(kElementName, p)) ++p;
    if (p == start) fail("expected element name or prefix", p);
    if (*p == ':') {
        element->prefix_ = start;
        element->prefix_length_ = static_cast<size_t>(p - start);
        start = ++p;
        while (in(kLocalName, p)) ++p;
        if (p == start) fail("expected element local name", p);
    }
    element->name_ = start;
    element->name_length_ = static_cast<size_t>(p - start);
    skip_whitespace(p);
    read_attributes(element, p);
    if (*p == '>') {
        ++p;
        return {element, true};
    }
    if (*p == '/') {
        if (p[1] != '>') fail("expected >", p + 1);
        p += 2;
        terminate_names(element);
        return {element, false};
    }
    fail("expected >", p);
}

void Parser::read_attributes(XmlNode* element, char*& p) {
    while (in(kAttributeName, p)) {
        char* name = p;
        while (in(kAttributeName, p)) ++p;
        XmlAttribute* attribute = pool_.new_attribute();
        attribute->name_ = name;
        attribute->name_length_ = static_cast<size_t>(p - name);
        element->add_attribute(attribute);
        char* name_end = p;
        skip_whitespace(p);
        if (*p != '=') fail("expected =", p);
        ++p;
        *name_end = 0;
        skip_whitespace(p);
        char quote = *p;
        if (quote != '\'' && quote != '"') fail("expected ' or \"", p);
        ++p;
        char* value = p;
        char* end = expand_references(p, quote == '"' ? kDoubleQuoteStop : kSingleQuoteStop, quote);
        attribute->value_ = value;
        attribute->value_length_ = static_cast<size_t>(end - value);
        if (*p == 0) fail("expected ' or \"", p);
        ++p;
        *end = 0;
        skip_whitespace(p);
    }
}

char Parser::read_text(XmlNode* element, char* start, char*& p) {
    p = start;
    char* end = expand_references(p, kTextStop, '<');
    XmlNode* data = pool_.new_node(NodeKind::Data);
    data->value_ = start;
    data->value_length_ = static_cast<size_t>(end - start);
    element->add_child(data);
    if (element->value_[0] == 0) {
        element->value_ = start;
        element->value_length_ = data->value_length_;
    }
    char terminator = *p;
    *end = 0;
    return terminator;
}

}  // namespace

void XmlDocument::parse(char* text) {
    detach_children();
    detach_attributes();
    parent_ = nullptr;
    Parser(*this).run(text);
}

}  // namespace velmora
