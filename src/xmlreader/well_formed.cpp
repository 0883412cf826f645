// A single forward pass over the text, byte by byte where a construct
// begins and character by character inside it.  Open elements are kept on
// a heap stack of names, so nesting depth costs no machine stack.
#include "xmlreader/well_formed.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/cancel_check.h"
#include "text/utf8.h"
#include "xmlreader/parse_error.h"

namespace velmora {

namespace {

struct Range {
    uint32_t first, last;
};

// XML 1.0's NameStartChar beyond ASCII, and the further NameChar ranges.
constexpr Range kNameStart[] = {{0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},
                                {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
                                {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};
constexpr Range kNameMore[] = {{0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}};

template <size_t N>
bool in_ranges(const Range (&ranges)[N], uint32_t c) {
    for (const Range& r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

bool name_start(uint32_t c) {
    if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? true : c == ':' || c == '_';
    return in_ranges(kNameStart, c);
}

bool name_char(uint32_t c) {
    if (c < 0x80) return name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
    return in_ranges(kNameStart, c) || in_ranges(kNameMore, c);
}

// XML 1.0's Char; a code point of well-formed UTF-8 is never a surrogate.
bool xml_char(uint32_t c) {
    if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
    return c < 0xFFFE && !(c >= 0xD800 && c <= 0xDFFF) ? true : c >= 0x10000 && c <= 0x10FFFF;
}

bool blank(unsigned c) { return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D; }

// The ASCII characters of text and values that need no second look: not
// "<", "&", "]" (which may start "]]>") or a quote.
struct PlainBytes {
    bool member[256] = {};
    constexpr PlainBytes() {
        for (unsigned c = 0x20; c < 0x80; ++c) member[c] = c != '<' && c != '&' && c != ']' && c != '"' && c != '\'';
        member[0x09] = member[0x0A] = member[0x0D] = true;
    }
};
constexpr PlainBytes kPlain;

// Element and attribute names compared by their bytes.
using Name = std::string_view;

// Past this many attributes in one element, repeats are found through a
// hash set instead of comparing each name with all before it.
constexpr size_t kAttributesCompared = 16;

class Checker {
public:
    Checker(char* text, const int* cancel) : text_(text), p_(text), cancel_(cancel) {}
    void run();

private:
    [[noreturn]] void fail(const char* message) const { fail(message, p_); }
    [[noreturn]] static void fail(const char* message, const char* at) {
        throw parse_error(message, const_cast<char*>(at));
    }
    unsigned byte(size_t ahead = 0) const { return static_cast<unsigned char>(p_[ahead]); }
    bool follows(const char* word) const { return std::strncmp(p_, word, std::strlen(word)) == 0; }
    bool skip_blanks();
    // Passes a run of plain bytes; false when there was none.
    bool skip_plain() {
        const char* start = p_;
        while (kPlain.member[byte()]) ++p_;
        return p_ != start;
    }
    void expect_blanks();
    void expect(char c, const char* message);
    uint32_t character();
    Name name();
    void reference();
    // Passes the quote that opens a value or literal, and returns it.
    char opening_quote();
    char equals_and_quote();
    void quoted_literal(bool public_id);

    void xml_declaration();
    void pseudo_attribute(const char* name, bool required);
    void processing_instruction();
    void comment();
    void cdata();
    void doctype(char* start);
    void markup_declaration();
    void start_tag();
    void end_tag();
    void attribute();
    void content();

    char* text_;  // written only to blank out the DOCTYPE
    const char* p_;
    CancelCheck cancel_;
    std::vector<Name> open_;
    std::vector<Name> attributes_;
    std::unordered_set<Name> attribute_set_;
    // The general entities the internal subset declares, copied: the
    // subset is blanked out once read.
    std::unordered_set<std::string> entities_;
};

bool Checker::skip_blanks() {
    const char* start = p_;
    while (blank(byte())) ++p_;
    return p_ != start;
}

void Checker::expect_blanks() {
    if (!skip_blanks()) fail(byte() == 0 ? "unexpected end of data" : "expected whitespace");
}

void Checker::expect(char c, const char* message) {
    if (*p_ != c) fail(byte() == 0 ? "unexpected end of data" : message);
    ++p_;
}

// The character at the cursor, which it passes; refuses the end of the
// text, bytes that are not UTF-8 and characters XML 1.0 does not allow.
uint32_t Checker::character() {
    const unsigned c = byte();
    if (c >= 0x20 && c < 0x80) {
        ++p_;
        return c;
    }
    if (c == 0) fail("unexpected end of data");
    // No sequence holds a zero byte, so none runs past the text's end
    // into the zeros of its padding.
    const size_t length = utf8_sequence_length(p_, p_ + 4);
    if (length == 0) fail("bytes that are not UTF-8");
    const uint32_t code = utf8_code_point(p_, length);
    if (!xml_char(code)) fail("a character XML 1.0 does not allow");
    p_ += length;
    return code;
}

Name Checker::name() {
    const char* start = p_;
    if (byte() == 0) fail("unexpected end of data");
    const char* at = p_;
    if (!name_start(character())) fail("expected a name", at);
    for (;;) {
        at = p_;
        if (byte() < 0x80 && !name_char(byte())) break;
        if (!name_char(character())) {
            p_ = at;
            break;
        }
    }
    return Name(start, static_cast<size_t>(p_ - start));
}

void Checker::reference() {
    const char* amp = p_;
    ++p_;
    if (*p_ == '#') {
        ++p_;
        const bool hex = *p_ == 'x';
        if (hex) ++p_;
        uint32_t code = 0;
        const char* digits = p_;
        for (;; ++p_) {
            const unsigned c = byte();
            unsigned d;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
                d = (c | 0x20) - 'a' + 10;
            } else {
                break;
            }
            code = code * (hex ? 16 : 10) + d;
            if (code > 0x10FFFF) code = 0x110000;  // held there, however long
        }
        if (p_ == digits) fail("expected the digits of a character reference");
        expect(';', "expected ;");
        if (!xml_char(code)) fail("a reference to a character XML 1.0 does not allow", amp);
        return;
    }
    if (byte() == 0) fail("unexpected end of data");
    if (byte() < 0x80 && !name_start(byte())) fail("an '&' that starts no reference", amp);
    const Name entity = name();
    expect(';', "expected ;");
    static constexpr Name kPredefined[] = {"lt", "gt", "amp", "apos", "quot"};
    for (const Name& predefined : kPredefined)
        if (entity == predefined) return;
    if (entities_.count(std::string(entity))) fail("an entity reference, which is not expanded", amp);
    fail("undeclared entity", amp);
}

char Checker::opening_quote() {
    const char quote = *p_;
    if (quote != '"' && quote != '\'') fail(byte() == 0 ? "unexpected end of data" : "expected ' or \"");
    ++p_;
    return quote;
}

// "=" between optional blanks, then the value's opening quote.
char Checker::equals_and_quote() {
    skip_blanks();
    expect('=', "expected =");
    skip_blanks();
    return opening_quote();
}

void Checker::quoted_literal(bool public_id) {
    const char quote = opening_quote();
    while (*p_ != quote) {
        const char* at = p_;
        const uint32_t c = character();
        if (public_id && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::strchr(" \r\n-'()+,./:=?;!*#@$_%", static_cast<int>(c))))
            fail("a character a public identifier does not allow", at);
    }
    ++p_;
}

// "<?xml" and a blank are behind the cursor's start.
void Checker::xml_declaration() {
    p_ += 5;
    expect_blanks();
    pseudo_attribute("version", true);
    bool blanks = skip_blanks();
    if (blanks && follows("encoding")) {
        pseudo_attribute("encoding", false);
        blanks = skip_blanks();
    }
    if (blanks && follows("standalone")) {
        pseudo_attribute("standalone", false);
        skip_blanks();
    }
    if (!follows("?>")) fail(byte() == 0 ? "unexpected end of data" : "invalid XML declaration");
    p_ += 2;
}

void Checker::pseudo_attribute(const char* name, bool required) {
    if (!follows(name)) fail(required ? "expected the version of the XML declaration" : "invalid XML declaration");
    p_ += std::strlen(name);
    const char quote = equals_and_quote();
    const char* value = p_;
    while (*p_ != quote && byte() != 0 && byte() < 0x80) ++p_;
    const Name written(value, static_cast<size_t>(p_ - value));
    bool valid;
    if (std::strcmp(name, "version") == 0) {
        valid = written.size() > 2 && written.substr(0, 2) == "1." &&
                written.find_first_not_of("0123456789", 2) == Name::npos;
    } else if (std::strcmp(name, "encoding") == 0) {
        valid = !written.empty() && ((written[0] | 0x20) >= 'a' && (written[0] | 0x20) <= 'z') &&
                written.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") ==
                    Name::npos;
    } else {
        valid = written == "yes" || written == "no";
    }
    if (!valid) fail("invalid XML declaration", value);
    expect(quote, "invalid XML declaration");
}

// "<?" is behind the cursor.
void Checker::processing_instruction() {
    const char* target = p_;
    const Name name = this->name();
    if (name.size() == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' && (name[2] | 0x20) == 'l')
        fail(name == "xml" ? "an XML declaration not at the start" : "a reserved processing instruction target",
             target);
    if (follows("?>")) {
        p_ += 2;
        return;
    }
    expect_blanks();
    while (!follows("?>")) character();
    p_ += 2;
}

// "<!--" is behind the cursor.
void Checker::comment() {
    for (;;) {
        if (*p_ == '-' && p_[1] == '-') {
            if (p_[2] != '>') fail("'--' inside a comment");
            p_ += 3;
            return;
        }
        character();
    }
}

// "<![CDATA[" is behind the cursor.
void Checker::cdata() {
    while (!follows("]]>")) character();
    p_ += 3;
}

// "<!DOCTYPE" is behind the cursor.  Once read whole, the declaration is
// blanked out (its line feeds kept), since it leaves nothing in the tree
// and the parser's own skip ends it at the first "]" and ">" even where
// these are quoted or in a comment.
void Checker::doctype(char* start) {
    expect_blanks();
    name();
    const bool blanks = skip_blanks();
    if (blanks && (follows("SYSTEM") || follows("PUBLIC"))) {
        const bool public_id = *p_ == 'P';
        p_ += 6;
        expect_blanks();
        quoted_literal(public_id);
        if (public_id) {
            expect_blanks();
            quoted_literal(false);
        }
        skip_blanks();
    }
    if (*p_ == '[') {
        ++p_;
        for (;;) {
            if (skip_blanks()) continue;
            if (*p_ == ']') break;
            if (*p_ == '%') {
                ++p_;
                name();
                expect(';', "expected ;");
            } else if (follows("<!--")) {
                p_ += 4;
                comment();
            } else if (follows("<?")) {
                p_ += 2;
                processing_instruction();
            } else if (follows("<!")) {
                markup_declaration();
            } else {
                fail(byte() == 0 ? "unexpected end of data" : "invalid DOCTYPE declaration");
            }
        }
        ++p_;
        skip_blanks();
    }
    expect('>', "invalid DOCTYPE declaration");
    for (char* q = start; q != p_; ++q)
        if (*q != '\n') *q = ' ';
}

// One declaration of the internal subset, from its "<!": its keyword, for
// an entity its name, then up to the ">" outside quoted literals.
void Checker::markup_declaration() {
    p_ += 2;
    static constexpr const char* kKeywords[] = {"ELEMENT", "ATTLIST", "ENTITY", "NOTATION"};
    const char* keyword = nullptr;
    for (const char* k : kKeywords)
        if (follows(k)) keyword = k;
    if (!keyword) fail("invalid DOCTYPE declaration");
    p_ += std::strlen(keyword);
    expect_blanks();
    if (std::strcmp(keyword, "ENTITY") == 0) {
        if (*p_ == '%') {
            ++p_;
            expect_blanks();
            name();
        } else {
            entities_.emplace(name());
        }
    }
    while (*p_ != '>') {
        if (*p_ == '"' || *p_ == '\'') {
            quoted_literal(false);
        } else if (*p_ == '<') {
            fail("invalid DOCTYPE declaration");
        } else {
            character();
        }
    }
    ++p_;
}

void Checker::attribute() {
    const Name attribute = name();
    if (attributes_.size() < kAttributesCompared) {
        for (const Name& earlier : attributes_)
            if (earlier == attribute) fail("a repeated attribute name", attribute.data());
    } else {
        if (attribute_set_.empty()) attribute_set_.insert(attributes_.begin(), attributes_.end());
        if (!attribute_set_.insert(attribute).second) fail("a repeated attribute name", attribute.data());
    }
    attributes_.push_back(attribute);
    const char quote = equals_and_quote();
    while (*p_ != quote) {
        if (*p_ == '<') fail("a '<' in an attribute value");
        if (*p_ == '&') {
            reference();
        } else if (!skip_plain()) {
            character();
        }
    }
    ++p_;
}

// "<" is behind the cursor, a name's first byte at it.
void Checker::start_tag() {
    const Name element = name();
    attributes_.clear();
    attribute_set_.clear();
    for (;;) {
        const bool blanks = skip_blanks();
        if (*p_ == '>') {
            ++p_;
            open_.push_back(element);
            return;
        }
        if (*p_ == '/') {
            ++p_;
            expect('>', "expected >");
            return;
        }
        if (byte() == 0) fail("unexpected end of data");
        if (!blanks) fail("expected whitespace or >");
        attribute();
    }
}

// "</" is behind the cursor.
void Checker::end_tag() {
    const char* at = p_;
    const Name element = name();
    if (element != open_.back()) fail("an end tag that does not match its start tag", at);
    open_.pop_back();
    skip_blanks();
    expect('>', "expected >");
}

// From behind the root's start tag to behind its end tag.
void Checker::content() {
    while (!open_.empty()) {
        switch (*p_) {
            case '<':
                cancel_.at(p_);
                if (p_[1] == '/') {
                    p_ += 2;
                    end_tag();
                } else if (p_[1] == '?') {
                    p_ += 2;
                    processing_instruction();
                } else if (follows("<!--")) {
                    p_ += 4;
                    comment();
                } else if (follows("<![CDATA[")) {
                    p_ += 9;
                    cdata();
                } else if (p_[1] == '!') {
                    fail(follows("<!DOCTYPE") ? "a DOCTYPE not before the root element" : "invalid markup after '<!'");
                } else {
                    ++p_;
                    start_tag();
                }
                break;
            case '&':
                reference();
                break;
            case ']':
                if (follows("]]>")) fail("']]>' in text");
                ++p_;
                break;
            default:
                if (!skip_plain()) character();
                break;
        }
    }
}

void Checker::run() {
    if (follows("\xEF\xBB\xBF")) p_ += 3;
    if (follows("<?xml") && (blank(byte(5)) || p_[5] == '?')) xml_declaration();
    bool doctype_seen = false;
    bool root_seen = false;
    for (;;) {
        skip_blanks();
        if (byte() == 0) {
            if (!root_seen) fail("no root element");
            return;
        }
        if (*p_ != '<') fail(root_seen ? "text after the root element" : "text before the root element");
        if (p_[1] == '?') {
            p_ += 2;
            processing_instruction();
        } else if (follows("<!--")) {
            p_ += 4;
            comment();
        } else if (follows("<!DOCTYPE")) {
            if (doctype_seen || root_seen) fail(doctype_seen ? "a second DOCTYPE" : "a DOCTYPE not before the root element");
            doctype_seen = true;
            char* start = text_ + (p_ - text_);
            p_ += 9;
            doctype(start);
        } else if (p_[1] == '!') {
            fail(follows("<![CDATA[") ? "a CDATA section outside the root element" : "invalid markup after '<!'");
        } else if (root_seen) {
            fail(p_[1] == '/' ? "an end tag outside the root element" : "a second root element");
        } else {
            root_seen = true;
            ++p_;
            start_tag();
            content();
        }
    }
}

}  // namespace

void check_well_formed(char* text, const int* cancel) { Checker(text, cancel).run(); }

}  // namespace velmora
