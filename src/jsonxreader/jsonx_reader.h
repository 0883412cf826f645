// The JSONx reader: one forward pass over the text, JSON written as each
// element is read, a heap stack of the open containers instead of a tree
// or recursion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/conversion_settings.h"
#include "jsonxreader/dialect.h"
#include "jsonxreader/json_layout.h"
#include "jsonxreader/key_table.h"
#include "jsonxreader/namespace_scope.h"
#include "jsonxreader/scratch_text.h"
#include "jsonxreader/text_notes.h"
#include "text/cancel_check.h"
#include "text/text_buffer.h"
#include "text/text_sink.h"

namespace velmora::jsonx_reader {

using jsonx_dialect::Dialect;
using jsonx_dialect::ValueKind;

// The room the containers' stack is made with; it grows past it.
inline constexpr size_t kFramesStart = 64;

class JsonxReader {
public:
    // As jsonx_to_json (convert/jsonx_to_json.h) takes them; findings go to
    // `findings`, which the caller gives.
    JsonxReader(char* text, const ConversionSettings& settings, Findings& findings, TextSink& sink,
                const int* cancel);
    JsonxReader(const JsonxReader&) = delete;
    JsonxReader& operator=(const JsonxReader&) = delete;

    // Reads the whole text; returns the byte it ended at (the text's NUL,
    // or an earlier one behind the root).
    char* run();
    // The dialect read (after run: the one the text showed).
    Dialect dialect() const { return dialect_; }

private:
    struct Attribute {
        char* name;
        size_t name_length;
        size_t prefix_length;  // 0: no prefix
        char* value;
        size_t value_length;
        bool has_reference;
    };
    struct StartTag {
        char* name;  // the qualified name as written
        size_t name_length;
        size_t prefix_length;
        bool empty;   // closed by "/>"
        bool known;   // `kind` already told by the name (quick_name)
        ValueKind kind;
    };
    struct Frame {
        ValueKind kind;
        bool has_items;
        bool keys_unsorted;   // keys_set_ in use
        size_t name_offset;   // of its qualified name in names_
        size_t name_length;
        size_t scope_mark;    // the namespace stack below its declarations
        size_t keys_offset;   // its members' keys in keys_ (objects), each once
        size_t last_key;      // the last key's offset in keys_, while sorted
    };

    char* prolog(char* p);
    char* epilogue(char* p);
    char* element(char* p);
    char* start_tag(char* p, StartTag& tag);
    // The name of a JSONx element under the prefix last resolved to the
    // JSONx namespace, while that binding holds: its end, or null.
    char* quick_name(char* p, StartTag& tag) const;
    // Binds the tag's declarations; false when it has none.
    bool declare_namespaces();
    void detect_dialect(const StartTag& tag);
    ValueKind kind_of(const StartTag& tag);
    jsonx_dialect::Uri element_uri(const StartTag& tag);
    // Reads the key of a member of an object into key_ (decoded); false
    // when it has none.
    bool read_key(const StartTag& tag, bool wanted);
    // Finds the attributes that give the kind and key; notes the foreign.
    void classify_attributes();
    // jelement or jelement-value, by the first named member: whether it
    // carries an attribute besides son.
    void decide_jelement();
    // Notes the key as a duplicate member of `object` when it is one.
    void check_duplicate(Frame& object, const char* at);
    void write_key();
    char* container_content(char* p);
    char* close_container(char* p);
    char* leaf(char* p, ValueKind kind, const StartTag& tag);
    // What stands at a "<" inside a leaf: its end tag (read), a comment
    // or PI (skipped), a CDATA section (read, its bytes given), or an
    // element (left at `p`).
    enum class LeafMarkup { End, Skipped, Cdata, Element };
    LeafMarkup leaf_markup(char*& p, const StartTag& tag, char*& cdata, char*& cdata_end);
    char* string_content(char* p, const StartTag& tag);
    char* scalar_content(char* p, ValueKind kind, const StartTag& tag);
    // Appends n bytes that have kTextPadding readable bytes behind them.
    void copy_short(const char* p, size_t n);
    char* end_tag(char* p, const char* name, size_t length);
    bool at_end_tag(char* p, const char* name, size_t length) const;

    char* const text_;
    const ConversionSettings& settings_;
    TextSink& sink_;
    jsonx_out::JsonLayout layout_;
    jsonx_text::TextNotes notes_;
    CancelCheck cancel_;
    Dialect dialect_ = Dialect::Jsonx;
    bool detect_;
    bool jelement_undecided_ = false;
    bool plain_names_;

    std::vector<Frame> frames_;
    std::vector<Attribute> attributes_;
    jsonx_dialect::NamespaceScope scope_;
    jsonx_text::ScratchText names_;     // open containers' qualified names
    jsonx_text::ScratchText keys_;      // open objects' keys so far
    jsonx_text::ScratchText key_;       // the key being read
    jsonx_text::ScratchText decoded_;   // an attribute's value being read
    jsonx_text::ScratchText scalar_;    // a number's or boolean's text
    // The tables of the open objects whose keys came out of order,
    // innermost last; those past key_tables_used_ kept for reuse.
    std::vector<jsonx_keys::KeyTable> key_tables_;
    size_t key_tables_used_ = 0;
    // The attributes of the tag being read that give its kind and key.
    const Attribute* key_attribute_ = nullptr;
    const Attribute* type_attribute_ = nullptr;
    const Attribute* value_attribute_ = nullptr;
    // The key read: in the text itself when it needs neither decoding
    // nor escaping (key_plain_), else in key_.
    // The prefix and colon (none for the default namespace) of the JSONx
    // elements last read, while scope_ stays at quick_generation_.
    char quick_prefix_[16 + kTextPadding] = {};
    size_t quick_prefix_length_ = SIZE_MAX;
    uint64_t quick_generation_ = 0;
    // A j element's son attribute, letter and key: in the text as written
    // (son_plain_), else decoded in decoded_.
    const char* son_ = "";
    size_t son_length_ = 0;
    bool son_plain_ = true;
    const char* key_data_ = "";
    size_t key_size_ = 0;
    bool key_plain_ = true;
};

}  // namespace velmora::jsonx_reader
