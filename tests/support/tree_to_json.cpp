// The mapping as a stream of document-building events.
//
// Each element's members are planned first (see member_plan.h); the walk
// then emits them in their final order into the document's own builder,
// which gives every object and array exactly its size in one allocation
// from the document's pool, instead of growing them member by member.
#include "support/tree_to_json.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "xmlmapper/member_plan.h"

namespace velmora {

namespace {

using rapidjson::SizeType;

SizeType checked_size(size_t n) {
    if (n > static_cast<size_t>(static_cast<SizeType>(-1))) throw std::length_error("text too long for JSON");
    return static_cast<SizeType>(n);
}

// Feeds one document's builder.
class Emitter {
public:
    explicit Emitter(MappedDocument& json) : json_(json) {}

    void root(const XmlNode& document);

private:
    // An element whose planned members are being emitted.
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
    void key(const PlanEntry& entry);
    void source(const PlanSource& s);
    void run();

    MappedDocument& json_;
    MemberPlanner planner_;
    std::vector<Frame> frames_;
    std::vector<PlanEntry> entries_;
    std::vector<PlanSource> sources_;
    std::string attribute_key_;
};

void Emitter::key(const PlanEntry& entry) {
    if (!entry.attribute_name) {
        json_.Key(entry.name, checked_size(entry.length), false);
        return;
    }
    // The one name the mapping has to build: "@" and the attribute's whole
    // name, copied into the document (a short one into the value itself).
    // Most attribute names are short enough to be put together right here.
    char near[64];
    if (entry.length < sizeof near) {
        near[0] = '@';
        std::memcpy(near + 1, entry.name, entry.length);
        json_.Key(near, static_cast<SizeType>(entry.length + 1), true);
        return;
    }
    attribute_key_.assign(1, '@');
    attribute_key_.append(entry.name, entry.length);
    json_.Key(attribute_key_.data(), checked_size(attribute_key_.size()), true);
}

void Emitter::attribute_members(const XmlNode& element) {
    for (const XmlAttribute* a = element.first_attribute(); a; a = a->next_attribute()) {
        key(PlanEntry{a->name(), a->name_length(), true, false, 0, 0, 0, 0, 0});
        json_.String(a->value(), text_length(*a), false);
    }
}

// Emits what `node` maps to; an element that needs its children walked
// opens a frame instead, which run() goes on with.
void Emitter::value_of(const XmlNode& node) {
    switch (node.kind()) {
        case NodeKind::Data:
        case NodeKind::Cdata:
            json_.String(node.value(), text_length(node), false);
            return;
        case NodeKind::Element:
            break;
        default:
            // The parser makes no other kind; a hand-built tree's odd node
            // maps to an empty object.
            json_.StartObject();
            json_.EndObject(0);
            return;
    }
    const XmlNode* child = node.first_child();
    const bool one_text_child = child && !child->next_sibling() && child->kind() == NodeKind::Data;
    size_t attributes = 0;
    for (const XmlAttribute* a = node.first_attribute(); a; a = a->next_attribute()) ++attributes;
    if (attributes) {
        if (one_text_child) {
            // Here the text comes before the attributes.
            json_.StartObject();
            json_.Key("#text", 5, false);
            json_.String(child->value(), text_length(*child), false);
            attribute_members(node);
            json_.EndObject(checked_size(attributes + 1));
            return;
        }
        if (!child) {
            json_.StartObject();
            attribute_members(node);
            json_.EndObject(checked_size(attributes));
            return;
        }
    } else {
        if (!child) {
            json_.Null();
            return;
        }
        if (one_text_child) {
            json_.String(child->value(), text_length(*child), false);
            return;
        }
    }
    json_.StartObject();
    const size_t entries_base = entries_.size();
    const size_t sources_base = sources_.size();
    // A child of a kind without a key adds no member.
    planner_.plan(node, entries_, sources_);
    frames_.push_back({entries_base, entries_.size(), sources_base, entries_base, false, 0, 0, 0});
}

void Emitter::source(const PlanSource& s) {
    if (s.element) {
        value_of(*s.element);
    } else if (s.text) {
        json_.String(s.text, s.length, false);
    } else {
        json_.Null();
    }
}

void Emitter::run() {
    while (!frames_.empty()) {
        Frame& top = frames_.back();
        if (top.in_array) {
            // Inside an array member: one element, or the array's end.
            if (top.next_source == top.array_end) {
                json_.EndArray(top.array_size);
                top.in_array = false;
                continue;
            }
            const PlanSource s = sources_[top.next_source++];
            source(s);  // may open a frame: `top` is not used past this
            continue;
        }
        if (top.next_entry == top.entries_end) {
            json_.EndObject(checked_size(top.entries_end - top.entries_base));
            entries_.resize(top.entries_base);
            sources_.resize(top.sources_base);
            frames_.pop_back();
            continue;
        }
        const PlanEntry entry = entries_[top.next_entry++];
        key(entry);
        if (entry.is_array) {
            json_.StartArray();
            top.in_array = true;
            top.next_source = entry.first;
            top.array_end = entry.first + entry.count;
            top.array_size = entry.count;
            continue;
        }
        source(sources_[entry.first]);
    }
}

void Emitter::root(const XmlNode& document) {
    json_.StartObject();
    SizeType members = 0;
    for (const XmlNode* node = document.first_child(); node; node = node->next_sibling()) {
        // Top-level names are neither counted nor merged, and are
        // referenced rather than copied; a CDATA section's name is empty.
        const bool named = node->kind() == NodeKind::Element && node->name();
        json_.Key(named ? node->name() : "", named ? checked_size(node->name_length()) : 0, false);
        value_of(*node);
        run();
        ++members;
    }
    json_.EndObject(members);
}

}  // namespace

void map_document(const XmlNode& document, MappedDocument& json) {
    Emitter emitter(json);
    auto generate = [&](MappedDocument&) {
        emitter.root(document);
        return true;
    };
    json.Populate(generate);
}

}  // namespace velmora
