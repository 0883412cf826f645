#include "xmlmapper/tree_to_json.h"

#include <cstring>
#include <deque>
#include <iostream>
#include <vector>

#include "xmlmapper/repeated_keys.h"

namespace velmora {

namespace {

using rapidjson::StringRef;
using rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

// Names and values are taken up to their first zero byte: a text that
// decoded "&#0;" ends there.
Value text_of(const char* bytes) { return Value(StringRef(bytes, std::strlen(bytes))); }

void add_attribute_members(const XmlNode& element, Value& target, Allocator& allocator) {
    for (const XmlAttribute* a = element.first_attribute(); a; a = a->next_attribute()) {
        size_t length = std::strlen(a->name());
        // The one name the mapping has to build: "@" and the attribute's
        // whole name, copied into the document's pool.
        char* key = static_cast<char*>(allocator.Malloc(length + 2));
        key[0] = '@';
        std::memcpy(key + 1, a->name(), length + 1);
        Value name(StringRef(key, length + 1));
        Value value = text_of(a->value());
        target.AddMember(name, value, allocator);
    }
}

// A repeated key gathers its values into an array member, which moves to
// the end: RemoveMember fills the old place with the object's last member.
void append_repeated_member(const ChildKey& key, Value& target, Value& value, Allocator& allocator) {
    Value name(StringRef(key.data, key.length));
    Value::MemberIterator first = target.FindMember(name);
    Value gathered;
    gathered.Swap(first->value);
    if (!gathered.IsArray()) {
        Value array(rapidjson::kArrayType);
        array.PushBack(gathered, allocator);
        gathered.Swap(array);
    }
    gathered.PushBack(value, allocator);
    target.RemoveMember(first);
    target.AddMember(name, gathered, allocator);
}

class Mapper {
public:
    explicit Mapper(Allocator& allocator) : allocator_(allocator) {}

    void map_node(const XmlNode& node, Value& target);

private:
    // An element whose children are being walked.
    struct Frame {
        const XmlNode* next_child;
        Value* target;
        Value* slot;  // where each child is mapped before it moves into target
        size_t flags_base;
        size_t index;
    };

    bool start_node(const XmlNode& node, Value& target);
    void push_frame(const XmlNode& element, Value& target);
    void finish_child(Frame& frame);

    Allocator& allocator_;
    std::vector<Frame> frames_;
    // One value slot per depth, reused for every child at that depth; a
    // deque keeps the slots in place as it grows.
    std::deque<Value> slots_;
    RepeatedKeys keys_;
};

void Mapper::push_frame(const XmlNode& element, Value& target) {
    size_t depth = frames_.size();
    if (slots_.size() <= depth) slots_.emplace_back();
    frames_.push_back({element.first_child(), &target, &slots_[depth], keys_.push_children(element), 0});
}

// Maps what can be mapped without looking at the children one by one;
// true when the children still have to be walked into `target`.
bool Mapper::start_node(const XmlNode& node, Value& target) {
    target.SetObject();
    NodeKind kind = node.kind();
    if (kind == NodeKind::Data || kind == NodeKind::Cdata) {
        target = text_of(node.value());
        return false;
    }
    if (kind != NodeKind::Element) {
        std::cerr << "err data!!" << std::endl;
        return false;
    }
    const XmlNode* child = node.first_child();
    bool one_text_child = child && !child->next_sibling() && child->kind() == NodeKind::Data;
    if (node.first_attribute()) {
        if (one_text_child) {
            Value text = text_of(child->value());
            target.AddMember(StringRef("#text", 5), text, allocator_);
            add_attribute_members(node, target, allocator_);
            return false;
        }
        add_attribute_members(node, target, allocator_);
        return child != nullptr;
    }
    if (!child) {
        target.SetNull();
        return false;
    }
    if (one_text_child) {
        target = text_of(child->value());
        return false;
    }
    return true;
}

void Mapper::finish_child(Frame& frame) {
    const XmlNode& child = *frame.next_child;
    Value& slot = *frame.slot;
    ChildKey key = child_key(child);
    // A kind without a key adds no member.
    if (key.data) {
        if (keys_.repeated(frame.flags_base + frame.index)) {
            append_repeated_member(key, *frame.target, slot, allocator_);
        } else {
            Value name(StringRef(key.data, key.length));
            frame.target->AddMember(name, slot, allocator_);
        }
    }
    slot.SetNull();
    frame.next_child = child.next_sibling();
    ++frame.index;
}

void Mapper::map_node(const XmlNode& node, Value& target) {
    if (!start_node(node, target)) return;
    push_frame(node, target);
    while (!frames_.empty()) {
        Frame& frame = frames_.back();
        if (!frame.next_child) {
            keys_.pop_to(frame.flags_base);
            frames_.pop_back();
            if (!frames_.empty()) finish_child(frames_.back());
            continue;
        }
        const XmlNode& child = *frame.next_child;
        if (start_node(child, *frame.slot)) {
            push_frame(child, *frame.slot);
        } else {
            finish_child(frame);
        }
    }
}

}  // namespace

void map_document(const XmlNode& document, rapidjson::Document& json) {
    json.SetObject();
    Allocator& allocator = json.GetAllocator();
    Mapper mapper(allocator);
    for (const XmlNode* node = document.first_child(); node; node = node->next_sibling()) {
        Value value(rapidjson::kObjectType);
        mapper.map_node(*node, value);
        // Top-level names are neither counted nor merged, and are
        // referenced rather than copied.
        Value name = text_of(node->name() ? node->name() : "");
        json.AddMember(name, value, allocator);
    }
}

void write_compact(const rapidjson::Value& root, rapidjson::StringBuffer& out) {
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    struct Open {
        const Value* container;
        rapidjson::SizeType next;
    };
    std::vector<Open> open;
    // The mapping produces objects, arrays, strings and null only.
    auto start = [&](const Value& v) {
        if (v.IsObject()) {
            writer.StartObject();
            open.push_back({&v, 0});
        } else if (v.IsArray()) {
            writer.StartArray();
            open.push_back({&v, 0});
        } else if (v.IsString()) {
            writer.String(v.GetString(), v.GetStringLength());
        } else {
            writer.Null();
        }
    };
    start(root);
    while (!open.empty()) {
        Open& top = open.back();
        const Value& c = *top.container;
        if (c.IsObject()) {
            if (top.next == c.MemberCount()) {
                writer.EndObject(c.MemberCount());
                open.pop_back();
                continue;
            }
            const Value::Member& m = c.MemberBegin()[top.next++];
            writer.Key(m.name.GetString(), m.name.GetStringLength());
            start(m.value);
        } else {
            if (top.next == c.Size()) {
                writer.EndArray(c.Size());
                open.pop_back();
                continue;
            }
            start(c[top.next++]);
        }
    }
}

}  // namespace velmora
