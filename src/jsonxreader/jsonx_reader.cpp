/*
 * Turns XML text in one of the four dialects into JSON in one forward pass, writing to the sink
 * while it reads. The run starts with the prolog, then element reads a start tag and either writes
 * a whole leaf or pushes a frame for a container; container_content then takes one child or end
 * tag per call until the frames are gone, so nesting costs frames and not call depth. Namespace
 * bindings, open names and stored keys are stacks that shrink with the frames. Refusals are
 * thrown, so part of the output may already be in the sink by then.
 */
#include "jsonxreader/jsonx_reader.h"

#include <cstring>
#include <stdexcept>

#include "jsonxreader/json_escape.h"
#include "jsonxreader/key_text.h"
#include "jsonxreader/markup_skip.h"
#include "jsonxreader/references.h"
#include "jsonxreader/refusals.h"
#include "jsonxreader/text_copy.h"
#include "jsonxreader/value_checks.h"
#include "xmlreader/byte_scan.h"
#include "xmlreader/parse_error.h"

namespace velmora::jsonx_reader {

namespace {

using jsonx_dialect::Uri;
namespace refusal = jsonx_refusal;

[[noreturn]] void fail(const char* message, char* at) { throw parse_error(message, at); }

bool blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Most blank runs inside tags are empty or one byte; indentation between
// elements is longer and goes to the vector scan.
inline char* skip_blanks(char* p) {
    if (!blank(*p)) return p;
    // Looking at p[1] is within the text, because a blank at p is not the closing NUL.
    if (!blank(p[1])) return p + 1;
    return xml_scan::skip_blanks(p + 2);
}

// Stops at the first difference, so a NUL in the text ends the comparison before any byte behind
// it is read.
bool follows(const char* p, const char* word) {
    for (; *word; ++p, ++word)
        if (*p != *word) return false;
    return true;
}

bool named(const char* name, size_t length, const char* word) {
    return std::strlen(word) == length && std::memcmp(name, word, length) == 0;
}

// Copies n bytes followed by kTextPadding readable ones into room for
// n + kTextPadding: up to 16 in one load and store.
inline void copy_padded(char* to, const char* from, size_t n) {
#if VELMORA_XML_SSE2
    // Sixteen bytes are moved whatever n is. For n = 3 the other thirteen are leftovers, which do
    // no harm because callers advance by n alone and the next write covers them.
    if (n <= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
        return;
    }
#endif
    std::memcpy(to, from, n);
}

// The key of a member without one: empty, and padded as keys are.
constexpr char kNoKey[kTextPadding] = {};

// The six local names, each padded for sixteen-byte compares.
struct LocalName {
    char bytes[16];
    size_t length;
    ValueKind kind;
};
constexpr LocalName kNumber = {"number", 6, ValueKind::Number};
constexpr LocalName kNull = {"null", 4, ValueKind::Null};
constexpr LocalName kString = {"string", 6, ValueKind::String};
constexpr LocalName kObject = {"object", 6, ValueKind::Object};
constexpr LocalName kArray = {"array", 5, ValueKind::Array};
constexpr LocalName kBoolean = {"boolean", 7, ValueKind::Boolean};

// The order of two keys, bytes compared as unsigned, a key before the
// longer ones it starts.  Both lie in padded texts: keys of up to 16 bytes,
// nearly all of them, are compared in one load each.
int compare_keys(const char* a, size_t an, const char* b, size_t bn) {
    // Only the length both keys share is compared byte for byte; when that part is equal, the
    // lengths decide. For "ab" and "abc" n is 2, no byte differs, and the result is -1.
    const size_t n = an < bn ? an : bn;
#if VELMORA_XML_SSE2
    if (n <= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        // The mask keeps bit i only for i below n, so bytes behind the shorter key cannot decide
        // the order. With n = 16 it is 0xFFFF, the full load.
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y))) & ((1u << n) - 1);
        if (differ) {
            const unsigned i = xml_scan::lowest_bit(differ);
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
        }
        return an < bn ? -1 : an > bn ? 1 : 0;
    }
#endif
    const int c = n ? std::memcmp(a, b, n) : 0;
    if (c) return c;
    return an < bn ? -1 : an > bn ? 1 : 0;
}

// A string longer than JSON texts are held to here.
constexpr size_t kLongestText = UINT32_MAX - 1;

}  // namespace

// With detection on, the Jsonx set here is only a starting value: detect_dialect replaces or
// confirms it at the root, before any attribute is classified by dialect.
JsonxReader::JsonxReader(char* text, const ConversionSettings& settings, Findings& findings,
                         TextSink& sink, const int* cancel)
    : text_(text),
      settings_(settings),
      sink_(sink),
      layout_{sink, settings.indent},
      notes_{findings, text},
      cancel_(cancel),
      dialect_(settings.detect_format ? Dialect::Jsonx : jsonx_dialect::dialect_of(settings.format)),
      detect_(settings.detect_format),
      plain_names_(settings.names == NamesMode::Plain) {
    frames_.reserve(kFramesStart);
}

// Returns the position of the NUL that ends the text. The byte order mark test stops at its first
// mismatch, so a text shorter than three bytes is not read past its NUL. A root that is a leaf or
// an empty container pushes no frame, and the loop is then skipped.
char* JsonxReader::run() {
    char* p = text_;
    if (xml_bytes::byte(p) == 0xEF && xml_bytes::byte(p + 1) == 0xBB && xml_bytes::byte(p + 2) == 0xBF) p += 3;
    p = element(prolog(p));
    while (!frames_.empty()) p = container_content(p);
    return epilogue(p);
}

// Returns the position just behind the root's opening bracket, where element expects to start.
// Comments, processing instructions and a DOCTYPE are passed over in a loop, since they can
// alternate with blanks.
char* JsonxReader::prolog(char* p) {
    for (;;) {
        p = skip_blanks(p);
        if (*p == '<') {
            if (char* const after = jsonx_markup::skip_comment_or_pi(p)) {
                p = after;
                continue;
            }
            const char c = p[1];
            if (c == '!') {
                if (follows(p + 2, "DOCTYPE")) {
                    // Nine bytes are the opening bracket, the exclamation mark and the word
                    // DOCTYPE.
                    p = jsonx_markup::skip_doctype(p + 9);
                    continue;
                }
                fail(follows(p + 2, "[CDATA[") ? refusal::kCdataOutsideRoot : refusal::kUnknownMarkup, p);
            }
            // Before the root, "<" must start an element's name.
            if (c == '/') fail(refusal::kExpectedName, p + 1);
            return p + 1;
        }
        if (*p == 0) fail(refusal::kNoRoot, p);
        fail(refusal::kTextBeforeRoot, p);
    }
}

// Once the root is closed, only blanks, comments and processing instructions may come before the
// NUL. Everything else is refused, with the message chosen by what the markup looks like.
char* JsonxReader::epilogue(char* p) {
    for (;;) {
        p = skip_blanks(p);
        if (*p == 0) return p;
        if (*p != '<') fail(refusal::kTextAfterRoot, p);
        if (char* const after = jsonx_markup::skip_comment_or_pi(p)) {
            p = after;
            continue;
        }
        const char c = p[1];
        if (c == '!') {
            if (follows(p + 2, "DOCTYPE")) fail(refusal::kDoctypeInside, p);
            fail(follows(p + 2, "[CDATA[") ? refusal::kCdataOutsideRoot : refusal::kUnknownMarkup, p);
        }
        if (c == '/') fail(refusal::kEndTagOutside, p);
        fail(refusal::kSecondRoot, p);
    }
}

// Handles one step of the innermost open container: its end tag, or the next child element. When
// the child is itself a container, element leaves a new frame on top, so the next call from run
// works inside that child.
char* JsonxReader::container_content(char* p) {
    cancel_.at(p);
    for (;;) {
        p = skip_blanks(p);
        if (*p == '<') {
            const char c = p[1];
            // The end tag is tested first because it is the one way out of the container; p + 2 is
            // the first byte of its name.
            if (c == '/') return close_container(p + 2);
            if (char* const after = jsonx_markup::skip_comment_or_pi(p)) {
                p = after;
                continue;
            }
            if (c == '!') {
                if (follows(p + 2, "[CDATA[")) {
                    // Blanks are blanks in a section too.
                    char* const end = jsonx_markup::cdata_end(p + 9);
                    for (char* q = p + 9; q != end; ++q)
                        if (!blank(*q))
                            fail(frames_.back().kind == ValueKind::Object ? refusal::kTextInObject
                                                                          : refusal::kTextInArray,
                                 q);
                    // The section's end is three bytes long, two square brackets and the closing
                    // angle bracket. A section of nothing but blanks is passed over like blanks
                    // between elements.
                    p = end + 3;
                    continue;
                }
                if (follows(p + 2, "DOCTYPE")) fail(refusal::kDoctypeInside, p);
                fail(refusal::kUnknownMarkup, p);
            }
            return element(p + 1);
        }
        if (*p == 0) fail(refusal::kEndOfData, p);
        fail(frames_.back().kind == ValueKind::Object ? refusal::kTextInObject : refusal::kTextInArray, p);
    }
}

// Takes p at the name in the end tag and undoes what element set up for this container. The order
// matters: the name is compared while names_ still holds it, and the frame reference is used for
// the last time before pop_back.
char* JsonxReader::close_container(char* p) {
    Frame& frame = frames_.back();
    p = end_tag(p, names_.data() + frame.name_offset, frame.name_length);
    // The frame is still counted here, so frames_.size() is the depth its items were written at.
    // For the root that is 1, and the layout puts the bracket on a line at depth 0.
    layout_.close(frame.kind == ValueKind::Object ? '}' : ']', !frame.has_items, frames_.size());
    scope_.pop_to(frame.scope_mark);
    names_.resize_down(frame.name_offset);
    keys_.resize_down(frame.keys_offset);
    // Key tables are handed out as a stack. Keys are added only to the innermost object, so the
    // last table in use belongs to the object being closed; it stays allocated for a later one.
    if (frame.keys_unsorted) --key_tables_used_;
    frames_.pop_back();
    cancel_.at(p);
    return p;
}

bool JsonxReader::at_end_tag(char* p, const char* name, size_t length) const {
    // Names lie in the padded text or in names_, padded too.  A longer
    // name goes byte by byte up to the first difference: the text's NUL
    // differs from every name byte, so nothing past it is read.
    if (!xml_scan::same_short_run(p, name, length)) {
        if (length <= 16) return false;
        for (size_t i = 0; i < length; ++i)
            if (p[i] != name[i]) return false;
    }
    // The byte behind the name must end it, or an open element "a" would be closed by an end tag
    // that says "ab".
    return p[length] == '>' || blank(p[length]);
}

// Expects p just behind the slash and returns the position behind the closing bracket. Blanks are
// accepted between the name and that bracket, but not before the name.
char* JsonxReader::end_tag(char* p, const char* name, size_t length) {
    if (!at_end_tag(p, name, length)) fail(refusal::kEndTagMismatch, p);
    p = skip_blanks(p + length);
    if (*p != '>') fail(refusal::kExpectedEnd, p);
    return p + 1;
}

// Recognises a JSONx element by comparing its bytes with the prefix that kind_of remembered and
// the six known names. A null result is no refusal: it sends start_tag to the general scan, which
// reads the name again from p.
char* JsonxReader::quick_name(char* p, StartTag& tag) const {
    const size_t k = quick_prefix_length_;
    if (k && !xml_scan::same_short_run(p, quick_prefix_, k)) return nullptr;
    char* const local = p + k;
    const LocalName* name;
    switch (*local) {
        // "number" and "null" agree in their first two letters, so the third picks the candidate;
        // the compare below still checks the whole name.
        case 'n': name = local[2] == 'm' ? &kNumber : &kNull; break;
        case 's': name = &kString; break;
        case 'o': name = &kObject; break;
        case 'a': name = &kArray; break;
        case 'b': name = &kBoolean; break;
        default: return nullptr;
    }
    if (!xml_scan::same_short_run(local, name->bytes, name->length)) return nullptr;
    char* const end = local + name->length;
    // Rejects names that merely begin with a known one, such as "strings", and also "string:x",
    // where the matched word turns out to be a prefix.
    if (*end != '>' && *end != '/' && !blank(*end)) return nullptr;
    tag.name = p;
    tag.name_length = k + name->length;
    // The remembered prefix includes its colon, while prefix_length does not: for "json:" k is 5
    // and the length stored is 4.
    tag.prefix_length = k ? k - 1 : 0;
    tag.known = true;
    tag.kind = name->kind;
    return end;
}

// Reads from the first byte of the name to behind the tag's closing bracket, filling the tag and
// attributes_. Names and values are kept as slices of the text, undecoded, so nothing is copied
// for attributes that are never used.
char* JsonxReader::start_tag(char* p, StartTag& tag) {
    tag.known = false;
    char* quick = nullptr;
    // The remembered prefix counts only under the scope generation it was stored with, because a
    // prefix bound anew may stand for another namespace.
    if (quick_prefix_length_ <= 16 && quick_generation_ == scope_.generation()) quick = quick_name(p, tag);
    if (quick) {
        p = quick;
    } else if (p[0] == 'j' && blank(p[1])) {
        // The one element name of jelement.
        tag.name = p;
        tag.name_length = 1;
        tag.prefix_length = 0;
        ++p;
    } else {
        char* const name = p;
        p = xml_scan::element_name_end(p);
        if (p == name) fail(refusal::kExpectedName, p);
        size_t prefix_length = 0;
        if (*p == ':') {
            prefix_length = static_cast<size_t>(p - name);
            char* const local = p + 1;
            p = xml_scan::local_name_end(local);
            if (p == local) fail(refusal::kExpectedName, p);
        }
        tag.name = name;
        tag.name_length = static_cast<size_t>(p - name);
        tag.prefix_length = prefix_length;
    }
    // The list is reused for each tag, so Attribute pointers taken from the previous element end
    // here.
    attributes_.clear();
    for (;;) {
        p = skip_blanks(p);
        const char c = *p;
        if (c == '>') {
            tag.empty = false;
            return p + 1;
        }
        if (c == '/') {
            if (p[1] != '>') fail(refusal::kExpectedEnd, p + 1);
            tag.empty = true;
            return p + 2;
        }
        if (c == 0) fail(refusal::kEndOfData, p);
        Attribute a;
        a.name = p;
        char quote;
        if (std::memcmp(p, "name=\"", 6) == 0 || std::memcmp(p, "son=\"", 5) == 0) {
            // The one attribute nearly every member has: a key in JSONx
            // and named, kind and key in jelement.
            a.name_length = p[0] == 'n' ? 4 : 3;
            a.prefix_length = 0;
            p += a.name_length + 1;
            quote = '"';
        } else {
            p = xml_scan::attribute_name_end(p);
            if (p == a.name) fail(refusal::kExpectedEnd, p);
            a.name_length = static_cast<size_t>(p - a.name);
            a.prefix_length = 0;
            // Splits at the first colon: "xsi:type" gives a prefix_length of 3, and a name without
            // a colon keeps 0.
            for (size_t i = 0; i < a.name_length; ++i)
                if (a.name[i] == ':') {
                    a.prefix_length = i;
                    break;
                }
            p = skip_blanks(p);
            if (*p != '=') fail(refusal::kExpectedEquals, p);
            p = skip_blanks(p + 1);
            quote = *p;
        }
        if (quote != '"' && quote != '\'') fail(refusal::kExpectedQuote, p);
        a.value = ++p;
        a.has_reference = false;
        // Finds the closing quote. An ampersand stops the scan as well, but only sets the flag and
        // the scan goes on, so a value written as a&amp;b keeps its seven source bytes until
        // someone decodes it.
        for (;;) {
            p = quote == '"' ? xml_scan::run_end(p, '"') : xml_scan::run_end(p, '\'');
            if (*p != '&') break;
            a.has_reference = true;
            ++p;
        }
        if (*p == 0) fail(refusal::kEndOfData, p);
        a.value_length = static_cast<size_t>(p - a.value);
        attributes_.push_back(a);
        ++p;
    }
}

namespace {

// Matches "xmlns" alone or as a prefix. A name like "xmlnsx" is six bytes without a prefix and so
// is an ordinary attribute.
bool is_declaration(const char* name, size_t length, size_t prefix_length) {
    return (prefix_length == 0 && length == 5 && std::memcmp(name, "xmlns", 5) == 0) ||
           (prefix_length == 5 && std::memcmp(name, "xmlns", 5) == 0);
}

}  // namespace

// Binds every declaration of the tag before any name is resolved, because a declaration also
// covers the element that carries it and attributes written ahead of it. The caller takes the
// scope mark first, so these bindings can be undone.
bool JsonxReader::declare_namespaces() {
    bool declared = false;
    for (const Attribute& a : attributes_) {
        if (!is_declaration(a.name, a.name_length, a.prefix_length)) continue;
        declared = true;
        const char* uri = a.value;
        size_t n = a.value_length;
        if (a.has_reference) {
            decoded_.clear();
            jsonx_text::decode_attribute(a.value, a.value_length, decoded_, nullptr);
            uri = decoded_.data();
            n = decoded_.size();
        }
        const std::string_view value(uri, n);
        const Uri bound = value.empty()                          ? Uri::None
                          : value == jsonx_dialect::kJsonxNamespace ? Uri::Jsonx
                          : value == jsonx_dialect::kXsiNamespace   ? Uri::Xsi
                                                                    : Uri::Other;
        if (a.prefix_length) {
            // Six bytes are "xmlns:"; from "xmlns:json" this binds the four bytes "json". The
            // other branch binds the empty prefix, which is the default namespace.
            scope_.bind(a.name + 6, a.name_length - 6, bound);
        } else {
            scope_.bind(a.name, 0, bound);
        }
    }
    return declared;
}

// An unbound prefix is refused here, but an unprefixed name without a default namespace comes back
// as Uri::None and is left to the caller to judge.
jsonx_dialect::Uri JsonxReader::element_uri(const StartTag& tag) {
    if (!tag.prefix_length) return scope_.resolve(tag.name, 0);
    const Uri uri = scope_.resolve(tag.name, tag.prefix_length);
    if (uri == Uri::None) fail(refusal::kUnknownPrefix, tag.name);
    return uri;
}

// Decides the dialect from the root alone, strongest sign first: the JSONx namespace, then a type
// attribute starting with "json:", then an element "j" with a son attribute. It needs the root's
// own declarations to be bound already.
void JsonxReader::detect_dialect(const StartTag& tag) {
    if (element_uri(tag) == Uri::Jsonx) {
        dialect_ = Dialect::Jsonx;
        return;
    }
    const char* const local = tag.prefix_length ? tag.name + tag.prefix_length + 1 : tag.name;
    const size_t local_length = tag.name_length - (tag.prefix_length ? tag.prefix_length + 1 : 0);
    bool has_son = false;
    for (const Attribute& a : attributes_) {
        // Prefixed attributes are passed over, so that xsi:type is not taken for the named
        // dialect's type.
        if (a.prefix_length) continue;
        if (named(a.name, a.name_length, "type")) {
            decoded_.clear();
            jsonx_text::decode_attribute(a.value, a.value_length, decoded_, nullptr);
            if (jsonx_dialect::looks_like_type(decoded_.data(), decoded_.size())) {
                dialect_ = Dialect::Named;
                return;
            }
        }
        if (named(a.name, a.name_length, "son")) has_son = true;
    }
    if (has_son && named(local, local_length, "j")) {
        dialect_ = Dialect::JElement;
        // The root does not settle whether members repeat their value in an attribute, so
        // decide_jelement looks for that in the elements below.
        jelement_undecided_ = true;
        return;
    }
    fail(refusal::kUnknownElement, tag.name);
}

// Finds the kind by the dialect's own rule and refuses the element if there is none. In the
// jelement dialects it also leaves the decoded son value in son_ and son_length_, which read_key
// relies on for the same element.
ValueKind JsonxReader::kind_of(const StartTag& tag) {
    const char* const local = tag.prefix_length ? tag.name + tag.prefix_length + 1 : tag.name;
    const size_t local_length = tag.name_length - (tag.prefix_length ? tag.prefix_length + 1 : 0);
    ValueKind kind = ValueKind::Null;
    switch (dialect_) {
        case Dialect::Jsonx: {
            const Uri uri = element_uri(tag);
            // Uri::None can only mean an unprefixed name here, since element_uri has already
            // refused an unbound prefix.
            if (uri != Uri::Jsonx) fail(uri == Uri::None ? refusal::kUnknownElement : refusal::kUnknownNamespace, tag.name);
            if (!jsonx_dialect::kind_of_jsonx_name(local, local_length, kind)) fail(refusal::kUnknownElement, tag.name);
            // The next elements, under the same bindings, are told by name.
            const size_t k = tag.prefix_length ? tag.prefix_length + 1 : 0;
            // Remembers the prefix with its colon if it fits the sixteen bytes quick_name can
            // compare. Under a default namespace k is 0, and bare names are then recognised
            // directly.
            if (k <= 16) {
                std::memcpy(quick_prefix_, tag.name, k);
                quick_prefix_length_ = k;
                quick_generation_ = scope_.generation();
            }
            return kind;
        }
        case Dialect::Named: {
            // Called for its refusal of unbound prefixes; the namespace itself does not matter in
            // this dialect.
            if (tag.prefix_length) element_uri(tag);
            if (!type_attribute_) fail(refusal::kNoType, tag.name);
            const char* type = type_attribute_->value;
            size_t n = type_attribute_->value_length;
            if (type_attribute_->has_reference) {
                decoded_.clear();
                jsonx_text::decode_attribute(type_attribute_->value, n, decoded_, nullptr);
                type = decoded_.data();
                n = decoded_.size();
            }
            if (!jsonx_dialect::kind_of_type(type, n, kind)) fail(refusal::kUnknownType, type_attribute_->value);
            return kind;
        }
        default: {
            if (tag.prefix_length) element_uri(tag);
            if (!named(local, local_length, "j")) fail(refusal::kUnknownElement, tag.name);
            if (!type_attribute_) fail(refusal::kNoType, tag.name);
            // The son attribute's value, kept for the key: as written when
            // it needs neither decoding nor escaping, else decoded.
            const Attribute& a = *type_attribute_;
            son_plain_ = jsonx_text::plain_key(a.value, a.value_length);
            if (son_plain_) {
                son_ = a.value;
                son_length_ = a.value_length;
            } else {
                // Here son_ points into decoded_, so nothing may decode into that buffer again
                // until read_key has taken the key from it.
                decoded_.clear();
                jsonx_text::decode_attribute(a.value, a.value_length, decoded_, &notes_);
                son_ = decoded_.data();
                son_length_ = decoded_.size();
            }
            const char* const son = son_;
            const size_t n = son_length_;
            // The value is a kind letter, alone or followed by a colon and the key: "s" and
            // "s:age" are both strings, while "sx" is refused.
            if (n == 0 || !jsonx_dialect::kind_of_son_letter(son[0], kind) || (n > 1 && son[1] != ':'))
                fail(refusal::kUnknownType, type_attribute_->value);
            return kind;
        }
    }
}

// Returns whether the element carries a key and leaves it in key_data_ and key_size_. A plain key
// is a slice of the text; any other is built in key_. With wanted false, as for array items and
// the root, nothing is decoded.
bool JsonxReader::read_key(const StartTag& tag, bool wanted) {
    (void)tag;
    // These values stand for an empty key that needs no escaping. They are what a member without a
    // name is written with when strict is off.
    key_plain_ = true;
    key_data_ = kNoKey;
    key_size_ = 0;
    const char* raw;
    size_t raw_length;
    const char* at;
    if (dialect_ == Dialect::JElement || dialect_ == Dialect::JElementValue) {
        // "s:" has length 2 and so has a key, though an empty one, while "s" has none. No test for
        // the colon is needed, as kind_of has made it.
        const bool has_key = son_length_ >= 2;
        // Only a named member may repeat its value in an attribute; on any other element that
        // attribute is noted as foreign.
        if (value_attribute_ && !has_key) notes_.note(Finding::ForeignAttribute, value_attribute_->name);
        if (!wanted || !has_key) return has_key;
        raw = son_ + 2;
        raw_length = son_length_ - 2;
        at = type_attribute_->value;
        // A part of a plain value is plain too, so the slice behind the colon can be used as it
        // stands.
        if (son_plain_) {
            key_data_ = raw;
            key_size_ = raw_length;
            return true;
        }
    } else {
        if (!key_attribute_) return false;
        if (!wanted) {
            notes_.note(Finding::ForeignAttribute, key_attribute_->name);
            return true;
        }
        const Attribute& a = *key_attribute_;
        if (a.value_length > kLongestText) throw std::length_error("key too long for JSON");
        if (jsonx_text::plain_key(a.value, a.value_length)) {
            key_data_ = a.value;
            key_size_ = a.value_length;
            return true;
        }
        decoded_.clear();
        jsonx_text::decode_attribute(a.value, a.value_length, decoded_, &notes_);
        raw = decoded_.data();
        raw_length = decoded_.size();
        at = a.value;
    }
    key_.clear();
    // In plain mode the decoded attribute is the key itself. Otherwise it is read as the content
    // of a JSON string, which can be malformed and is then refused at the attribute's value.
    if (plain_names_) {
        key_.append(raw, raw_length);
    } else if (!jsonx_text::decode_json_content(raw, raw_length, key_, notes_, at)) {
        fail(refusal::kBadKey, const_cast<char*>(at));
    }
    key_data_ = key_.data();
    key_size_ = key_.size();
    key_plain_ = false;
    return true;
}

// Looks for a repeated key cheaply while keys arrive in rising order: each is then compared with
// the last one only. The first key out of order moves the object to a table. After a, b, c the key
// b sorts below c, so a, b and c are put in a table and inserting b again fails. A duplicate is
// noted, and element still goes on to write the member.
void JsonxReader::check_duplicate(Frame& object, const char* at) {
    const char* const key = key_data_;
    const size_t n = key_size_;
    const size_t offset = keys_.size();
    // Stored as its length and bytes; a key of up to 16 bytes (padded, as
    // every key is) in one store, into the room's padding.
    char* const w = keys_.room(sizeof n + n);
    // The length is copied with memcpy because records follow each other without alignment: with
    // an eight-byte size_t, "ab" takes ten bytes and the next record starts right behind.
    std::memcpy(w, &n, sizeof n);
    copy_padded(w + sizeof n, key, n);
    keys_.commit(sizeof n + n);
    if (object.keys_unsorted) {
        if (!key_tables_[key_tables_used_ - 1].insert(keys_, offset)) {
            notes_.note(Finding::DuplicateMember, at);
            // Taking the duplicate's record off again leaves each distinct key stored once.
            keys_.resize_down(offset);
        }
        return;
    }
    if (object.last_key != SIZE_MAX) {
        const char* last;
        // The last key is looked up by offset only now, after the new one was appended, as growing
        // keys_ may have moved its bytes.
        const size_t last_length = jsonx_keys::stored_key(keys_, object.last_key, last);
        const int order = compare_keys(last, last_length, keys_.data() + offset + sizeof n, n);
        if (order == 0) {
            notes_.note(Finding::DuplicateMember, at);
            keys_.resize_down(offset);
            return;
        }
        if (order > 0) {
            // Out of order: from here on the object's keys go into a table.
            if (key_tables_used_ == key_tables_.size()) key_tables_.emplace_back();
            jsonx_keys::KeyTable& table = key_tables_[key_tables_used_++];
            // The table may still hold the keys of an object closed earlier.
            table.reset();
            object.keys_unsorted = true;
            for (size_t i = object.keys_offset; i < offset;) {
                table.insert(keys_, i);
                const char* bytes;
                // Steps over one record, its length field and its bytes, which reaches offset
                // exactly when all earlier keys are in.
                i += sizeof(size_t) + jsonx_keys::stored_key(keys_, i, bytes);
            }
            if (!table.insert(keys_, offset)) {
                notes_.note(Finding::DuplicateMember, at);
                keys_.resize_down(offset);
            }
            return;
        }
    }
    // Reached by the first key, for which last_key was SIZE_MAX, and by each key greater than the
    // last; the next comparison starts from this one.
    object.last_key = offset;
}

void JsonxReader::write_key() {
    if (key_plain_) {
        // One reservation covers the key and both quotes, so the writes below go through a bare
        // pointer.
        sink_.reserve(key_size_ + 2);
        char* w = sink_.cursor;
        *w++ = '"';
        std::memcpy(w, key_data_, key_size_);
        w += key_size_;
        *w++ = '"';
        sink_.cursor = w;
    } else {
        sink_.put('"');
        jsonx_out::write_escaped(sink_, key_data_, key_size_);
        sink_.put('"');
    }
    layout_.after_key();
}

// Sorts the tag's attributes into the roles its dialect knows and notes the rest as foreign. It
// must run after the dialect is decided and the namespaces are bound. The pointers it sets lead
// into attributes_ and last until the next start tag is read.
void JsonxReader::classify_attributes() {
    key_attribute_ = type_attribute_ = value_attribute_ = nullptr;
    for (const Attribute& a : attributes_) {
        if (is_declaration(a.name, a.name_length, a.prefix_length)) continue;
        if (a.prefix_length) {
            const Uri uri = scope_.resolve(a.name, a.prefix_length);
            if (uri == Uri::None) fail(refusal::kUnknownPrefix, a.name);
            // Attributes in the schema instance namespace are accepted silently; those of other
            // namespaces are noted but do not stop the conversion.
            if (uri != Uri::Xsi) notes_.note(Finding::ForeignAttribute, a.name);
            continue;
        }
        switch (dialect_) {
            case Dialect::Jsonx:
                // Only the first match takes the role, so a second "name" falls through to the
                // note below.
                if (!key_attribute_ && named(a.name, a.name_length, "name")) {
                    key_attribute_ = &a;
                    continue;
                }
                break;
            case Dialect::Named:
                if (!type_attribute_ && named(a.name, a.name_length, "type")) {
                    type_attribute_ = &a;
                    continue;
                }
                if (!key_attribute_ && named(a.name, a.name_length, "name")) {
                    key_attribute_ = &a;
                    continue;
                }
                break;
            default:
                if (!type_attribute_ && named(a.name, a.name_length, "son")) {
                    type_attribute_ = &a;
                    continue;
                }
                // A named member's value, shown again in an attribute.
                if (dialect_ == Dialect::JElementValue && !value_attribute_) {
                    value_attribute_ = &a;
                    continue;
                }
                break;
        }
        notes_.note(Finding::ForeignAttribute, a.name);
    }
}

// Runs for elements below the root until a named member settles the question. With a son of
// "n:age" and one more unprefixed attribute the dialect becomes JElementValue; with the son alone
// it stays JElement.
void JsonxReader::decide_jelement() {
    const Attribute* son = nullptr;
    bool other = false;
    for (const Attribute& a : attributes_) {
        if (a.prefix_length || is_declaration(a.name, a.name_length, a.prefix_length)) continue;
        if (!son && named(a.name, a.name_length, "son")) {
            son = &a;
        } else {
            other = true;
        }
    }
    // Without a son attribute nothing is decided here; the refusal is left to kind_of.
    if (!son) return;
    decoded_.clear();
    jsonx_text::decode_attribute(son->value, son->value_length, decoded_, nullptr);
    // Only a named member shows its value in an attribute.
    if (decoded_.size() < 2 || decoded_.data()[1] != ':') return;
    jelement_undecided_ = false;
    // This has to happen before classify_attributes, which accepts a value attribute only in
    // JElementValue.
    if (other) dialect_ = Dialect::JElementValue;
}

// Starts just behind an opening bracket and returns behind the whole element for a leaf or empty
// container, or behind the start tag for a container that still has content. The steps depend on
// each other: bindings first, then the dialect, the attributes, the kind, and last the key and
// output.
char* JsonxReader::element(char* p) {
    cancel_.at(p);
    StartTag tag;
    p = start_tag(p, tag);
    // Taken before the tag's declarations are bound, so that popping to it removes them all.
    const size_t mark = scope_.mark();
    const bool declared = !attributes_.empty() && declare_namespaces();
    if (frames_.empty() && detect_) detect_dialect(tag);
    if (jelement_undecided_ && !frames_.empty()) decide_jelement();
    classify_attributes();
    // The quick match was made under the bindings of the parent. If this tag declares namespaces
    // it may have rebound its own prefix, so the name is then resolved in full.
    const ValueKind kind = tag.known && !declared ? tag.kind : kind_of(tag);
    if (!frames_.empty()) {
        // This reference is good only until a frame is added below, since growing frames_ can move
        // the parent.
        Frame& parent = frames_.back();
        const bool in_object = parent.kind == ValueKind::Object;
        const bool has_key = read_key(tag, in_object);
        layout_.before_item(!parent.has_items, frames_.size());
        parent.has_items = true;
        if (in_object) {
            // With strict off an unnamed member is written under the empty key, and a second one
            // in the same object counts as a duplicate.
            if (!has_key && settings_.strict) fail(refusal::kUnnamedMember, tag.name);
            check_duplicate(parent, tag.name);
            write_key();
        }
    } else {
        // The root has no member name, but the call still notes a key attribute that stands on it.
        read_key(tag, false);
    }
    if (jsonx_dialect::is_container(kind)) {
        const char open = kind == ValueKind::Object ? '{' : '[';
        // An empty container is finished at once: no frame is pushed, and its bindings end here
        // instead of in close_container.
        if (tag.empty) {
            sink_.reserve(2);
            sink_.cursor[0] = open;
            sink_.cursor[1] = static_cast<char>(open + 2);  // '}' and ']' follow their openers by two
            sink_.cursor += 2;
            scope_.pop_to(mark);
            return p;
        }
        // Filled field by field where it stands: a frame built on the
        // stack and copied in 16-byte moves stalls on the 8-byte stores
        // it was built from.
        Frame& frame = frames_.emplace_back();
        frame.kind = kind;
        frame.has_items = false;
        frame.keys_unsorted = false;
        // Names and keys are remembered as offsets, which stay right when the buffers grow and
        // move.
        frame.name_offset = names_.size();
        frame.name_length = tag.name_length;
        frame.scope_mark = mark;
        frame.keys_offset = keys_.size();
        // SIZE_MAX marks an object with no key yet, as 0 is a real offset.
        frame.last_key = SIZE_MAX;
        names_.append(tag.name, tag.name_length);
        sink_.put(open);
        return p;
    }
    p = leaf(p, kind, tag);
    scope_.pop_to(mark);
    return p;
}

// An empty tag has a meaning only for two leaf kinds: an empty string and null. Number and boolean
// are refused at the tag's slash, two bytes back, and fail does not return, so those cases do not
// run on.
char* JsonxReader::leaf(char* p, ValueKind kind, const StartTag& tag) {
    if (tag.empty) {
        switch (kind) {
            case ValueKind::String: sink_.append("\"\"", 2); break;
            case ValueKind::Number: fail(refusal::kNotNumber, p - 2);
            case ValueKind::Boolean: fail(refusal::kNotBoolean, p - 2);
            default: sink_.append("null", 4); break;
        }
        return p;
    }
    if (kind == ValueKind::String) return string_content(p, tag);
    return scalar_content(p, kind, tag);
}

// Handles markup met inside a leaf, with p on its opening bracket. In three results p has moved
// behind the markup; for Element it stays put, so the caller can point its refusal there. For a
// section, cdata and cdata_end delimit the raw content.
JsonxReader::LeafMarkup JsonxReader::leaf_markup(char*& p, const StartTag& tag, char*& cdata, char*& cdata_end) {
    const char c = p[1];
    if (c == '/') {
        p = end_tag(p + 2, tag.name, tag.name_length);
        return LeafMarkup::End;
    }
    if (char* const after = jsonx_markup::skip_comment_or_pi(p)) {
        p = after;
        return LeafMarkup::Skipped;
    }
    if (c != '!') return LeafMarkup::Element;
    if (!follows(p + 2, "[CDATA[")) fail(refusal::kUnknownMarkup, p);
    cdata = p + 9;
    cdata_end = jsonx_markup::cdata_end(cdata);
    p = cdata_end + 3;
    return LeafMarkup::Cdata;
}

// Copies the content straight into the sink, piece by piece, between two quotes. Text, references
// and sections may alternate in any order and run together into one JSON string, and comments
// between them leave no trace.
char* JsonxReader::string_content(char* p, const StartTag& tag) {
    char* const start = p;
    sink_.put('"');
    for (;;) {
        // The limit makes copy_text come back at least once per interval, so a very long string
        // still reaches the cancel check.
        p = jsonx_text::copy_text(p, p + kCancelInterval, sink_, notes_);
        cancel_.at(p);
        if (*p == '<') {
            // The end tag is the usual next markup and is taken here without going through
            // leaf_markup, which also knows it.
            if (p[1] == '/') {
                p = end_tag(p + 2, tag.name, tag.name_length);
                break;
            }
            char* cdata = nullptr;
            char* cdata_end = nullptr;
            const LeafMarkup markup = leaf_markup(p, tag, cdata, cdata_end);
            if (markup == LeafMarkup::End) break;
            if (markup == LeafMarkup::Cdata) jsonx_text::copy_piece(cdata, cdata_end, sink_, notes_);
            if (markup == LeafMarkup::Element) fail(refusal::kElementInString, p);
            continue;
        }
        if (*p == '&') {
            char decoded[4 + kTextPadding] = {};
            size_t n = 0;
            p = jsonx_text::decode_reference(p, decoded, n, notes_);
            // A decoded character can itself need escaping: a reference to character 34 yields one
            // quote byte, which must leave as a backslash and a quote.
            jsonx_out::write_escaped_plain(sink_, decoded, n);
            continue;
        }
        if (*p == 0) fail(refusal::kEndOfData, p);
        // A long run's piece: the text goes on.
    }
    // The length is measured in source bytes, markup included, and not in bytes written.
    if (static_cast<size_t>(p - start) > kLongestText) throw std::length_error("text too long for JSON");
    sink_.put('"');
    return p;
}

void JsonxReader::copy_short(const char* p, size_t n) {
    // The bytes lie in the padded text or in scalar_, padded too.
    sink_.reserve(n + kTextPadding);
    // The reservation includes the padding because up to sixteen bytes are stored even for a
    // one-digit number.
    copy_padded(sink_.cursor, p, n);
    sink_.cursor += n;
}

// Reads a number, boolean or null whole before writing it, since it must be checked first. A
// single run of text is used where it lies; content broken up by references, comments or sections
// is gathered in scalar_.
char* JsonxReader::scalar_content(char* p, ValueKind kind, const StartTag& tag) {
    char* const start = p;
    char* stop = xml_scan::run_end(p, '<');
    const char* value = start;
    size_t n;
    if (*stop == '<' && stop[1] == '/') {
        // The common case: one run of text and the end tag.
        n = static_cast<size_t>(stop - start);
        p = end_tag(stop + 2, tag.name, tag.name_length);
    } else {
        // Starts over from the beginning of the content. With 12, a comment and then 3, the pieces
        // "12" and "3" are joined and checked as 123.
        scalar_.clear();
        p = start;
        for (;;) {
            stop = xml_scan::run_end(p, '<');
            scalar_.append(p, static_cast<size_t>(stop - p));
            p = stop;
            if (*p == '&') {
                size_t written = 0;
                // Four bytes are the most one character takes in UTF-8.
                p = jsonx_text::decode_reference(p, scalar_.room(4), written, notes_);
                scalar_.commit(written);
                continue;
            }
            if (*p == 0) fail(refusal::kEndOfData, p);
            char* cdata = nullptr;
            char* cdata_end = nullptr;
            const LeafMarkup markup = leaf_markup(p, tag, cdata, cdata_end);
            if (markup == LeafMarkup::End) break;
            if (markup == LeafMarkup::Cdata) scalar_.append(cdata, static_cast<size_t>(cdata_end - cdata));
            if (markup == LeafMarkup::Element)
                fail(kind == ValueKind::Number    ? refusal::kElementInNumber
                     : kind == ValueKind::Boolean ? refusal::kElementInBoolean
                                                  : refusal::kElementInNull,
                     p);
        }
        value = scalar_.data();
        n = scalar_.size();
    }
    const char* const base = value;
    // Moves value forward and shortens n. For content of a blank, 42 and a blank, value ends up
    // one byte behind base, and a refusal would point at the 4.
    jsonx_values::trim_blanks(value, n);
    // Where a refusal points: the text's own byte when the value was read
    // in one run, else the content's start.
    char* const at = base == start ? start + (value - base) : start;
    switch (kind) {
        case ValueKind::Number:
            if (!jsonx_values::is_json_number(value, n)) fail(refusal::kNotNumber, at);
            // The digits go out as they were written, so 1.50 stays 1.50 and no precision is lost
            // to a conversion.
            copy_short(value, n);
            break;
        case ValueKind::Boolean:
            if (!jsonx_values::is_json_boolean(value, n)) fail(refusal::kNotBoolean, at);
            sink_.append(value, n);
            break;
        default:
            // After trimming, a null must have nothing left; blanks alone are accepted.
            if (n) fail(refusal::kTextInNull, at);
            sink_.append("null", 4);
            break;
    }
    return p;
}

}  // namespace velmora::jsonx_reader
