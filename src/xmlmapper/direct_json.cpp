// The mapping as a stream of writer events.
//
// Each element's members are planned first (see member_plan.h); the walk
// then writes them in their final order.  Everything a JSON object would
// have decided (which member a repeated key joins, where it moves) is
// already in the plan, so the writer is given the members as they come.
#include "xmlmapper/direct_json.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/cancel_check.h"
#include "text/text_buffer.h"
#include "xmlmapper/member_plan.h"
#include "xmlmapper/sink_writer.h"

namespace velmora {

namespace {

using rapidjson::SizeType;

SizeType checked_size(size_t n) {
    if (n > static_cast<size_t>(static_cast<SizeType>(-1))) throw std::length_error("text too long for JSON");
    return static_cast<SizeType>(n);
}

// Takes the writer's events and writes nothing: for the limits check.
struct NoOutput {
    void Key(const char*, SizeType) {}
    void String(const char*, SizeType) {}
    void Null() {}
    void StartObject() {}
    void EndObject(SizeType) {}
    void StartArray() {}
    void EndArray(SizeType) {}
};

// How many sources ahead the walk fetches the text of: the texts of a
// large element lie anywhere in the input.
constexpr size_t kTextsAhead = 4;

// Feeds one writer (`Out`: SinkWriter, SinkPrettyWriter or NoOutput).
template <class Out>
class Emitter {
public:
    Emitter(Out& out, const int* cancel) : out_(out), cancel_(cancel) {}

    void root(const XmlNode& document);

private:
    // An element whose planned members are being written.
    struct Frame {
        size_t entries_base;  // its entries: entries_[entries_base, entries_end)
        size_t entries_end;
        size_t sources_base;
        size_t next_entry;
        bool in_array;         // between an array member's start and end
        uint32_t next_source;  // the array's next element
        uint32_t array_end;    // one past its last
        SizeType array_size;
    };

    void value_of(const XmlNode& node);
    void attribute_members(const XmlNode& element);
    void key(const char* name, size_t length, bool attribute_name);
    void source(const PlanSource& s);
    void run();

    Out& out_;
    CancelCheck cancel_;
    MemberPlanner planner_;
    std::vector<Frame> frames_;
    std::vector<PlanEntry> entries_;
    std::vector<PlanSource> sources_;
    std::string attribute_key_;
};

template <class Out>
void Emitter<Out>::key(const char* name, size_t length, bool attribute_name) {
    if (!attribute_name) {
        out_.Key(name, checked_size(length));
        return;
    }
    // The one name the mapping has to build: "@" and the attribute's whole
    // name, padded as the text is.  Most attribute names are short enough
    // to be put together on the stack.
    char near[64 + kTextPadding];
    if (length < 64) {
        near[0] = '@';
        std::memcpy(near + 1, name, length);
        std::memset(near + 1 + length, 0, kTextPadding);
        out_.Key(near, static_cast<SizeType>(length + 1));
        return;
    }
    attribute_key_.assign(1, '@');
    attribute_key_.append(name, length);
    const size_t size = attribute_key_.size();
    attribute_key_.append(kTextPadding, '\0');
    out_.Key(attribute_key_.data(), checked_size(size));
}

template <class Out>
void Emitter<Out>::attribute_members(const XmlNode& element) {
    for (const XmlAttribute* a = element.first_attribute(); a; a = a->next_attribute()) {
        key(a->name(), a->name_length(), true);
        out_.String(a->value(), text_length(*a));
    }
}

// Writes what `node` maps to; an element that needs its children walked
// opens a frame instead, which run() goes on with.
template <class Out>
void Emitter<Out>::value_of(const XmlNode& node) {
    switch (node.kind()) {
        case NodeKind::Data:
        case NodeKind::Cdata:
            out_.String(node.value(), text_length(node));
            return;
        case NodeKind::Element:
            break;
        default:
            // The parser makes no other kind; a hand-built tree's odd node
            // maps to an empty object.
            out_.StartObject();
            out_.EndObject(0);
            return;
    }
    // Elements come in the order of their names in the text: the caller's
    // flag, at every mark they pass.
    cancel_.at(node.name());
    const XmlNode* child = node.first_child();
    const bool one_text_child = child && !child->next_sibling() && child->kind() == NodeKind::Data;
    size_t attributes = 0;
    for (const XmlAttribute* a = node.first_attribute(); a; a = a->next_attribute()) ++attributes;
    if (attributes) {
        if (one_text_child) {
            // Here the text comes before the attributes.  The member count
            // is checked before anything is written, as the object it
            // stood for had to be counted before it was made.
            const uint32_t length = text_length(*child);
            checked_size(attributes + 1);
            out_.StartObject();
            out_.Key(kTextKey, 5);
            out_.String(child->value(), length);
            attribute_members(node);
            out_.EndObject(static_cast<SizeType>(attributes + 1));
            return;
        }
        if (!child) {
            checked_size(attributes);
            out_.StartObject();
            attribute_members(node);
            out_.EndObject(static_cast<SizeType>(attributes));
            return;
        }
    } else {
        if (!child) {
            out_.Null();
            return;
        }
        if (one_text_child) {
            out_.String(child->value(), text_length(*child));
            return;
        }
    }
    out_.StartObject();
    const size_t entries_base = entries_.size();
    const size_t sources_base = sources_.size();
    // A child of a kind without a key adds no member.
    planner_.plan(node, entries_, sources_);
    frames_.push_back({entries_base, entries_.size(), sources_base, entries_base, false, 0, 0, 0});
}

template <class Out>
void Emitter<Out>::source(const PlanSource& s) {
    if (s.element) {
        value_of(*s.element);
    } else if (s.text) {
        out_.String(s.text, s.length);
    } else {
        out_.Null();
    }
}

template <class Out>
void Emitter<Out>::run() {
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.in_array) {
            // Inside an array member: one element, or the array's end.
            if (top.next_source == top.array_end) {
                out_.EndArray(top.array_size);
                top.in_array = false;
                continue;
            }
            if (top.next_source + kTextsAhead < top.array_end)
                __builtin_prefetch(sources_[top.next_source + kTextsAhead].text);
            const PlanSource s = sources_[top.next_source++];
            source(s);  // may open a frame: `top` is not used past this
            continue;
        }
        if (top.next_entry == top.entries_end) {
            out_.EndObject(checked_size(top.entries_end - top.entries_base));
            entries_.resize(top.entries_base);
            sources_.resize(top.sources_base);
            frames_.pop_back();
            continue;
        }
        if (top.next_entry + kTextsAhead < top.entries_end) {
            const PlanEntry& later = entries_[top.next_entry + kTextsAhead];
            __builtin_prefetch(later.name);
            __builtin_prefetch(sources_[later.first].text);
        }
        const PlanEntry entry = entries_[top.next_entry++];
        key(entry.name, entry.length, entry.attribute_name);
        if (entry.is_array) {
            out_.StartArray();
            top.in_array = true;
            top.next_source = entry.first;
            top.array_end = entry.first + entry.count;
            top.array_size = entry.count;
            continue;
        }
        source(sources_[entry.first]);
    }
}

template <class Out>
void Emitter<Out>::root(const XmlNode& document) {
    out_.StartObject();
    SizeType members = 0;
    for (const XmlNode* node = document.first_child(); node; node = node->next_sibling()) {
        // Top-level names are neither counted nor merged; a CDATA
        // section's name is empty.
        const bool named = node->kind() == NodeKind::Element && node->name();
        out_.Key(named ? node->name() : "", named ? checked_size(node->name_length()) : 0);
        value_of(*node);
        run();
        ++members;
    }
    out_.EndObject(members);
}

}  // namespace

void write_json(const XmlNode& document, TextSink& sink, const int* cancel, int indent) {
    SinkStream stream{&sink};
    if (indent == 0) {
        SinkWriter writer(stream);
        Emitter<SinkWriter> emitter(writer, cancel);
        emitter.root(document);
        return;
    }
    SinkPrettyWriter writer(stream);
    writer.SetIndent(indent < 0 ? '\t' : ' ', indent < 0 ? 1u : static_cast<unsigned>(indent));
    Emitter<SinkPrettyWriter> emitter(writer, cancel);
    emitter.root(document);
}

void check_json_limits(const XmlNode& document, const int* cancel) {
    NoOutput none;
    Emitter<NoOutput> emitter(none, cancel);
    emitter.root(document);
}

}  // namespace velmora
