// The parsed XML tree: elements, text and CDATA nodes, and attributes.
//
// Nodes own no text.  Names and values point into the parsed buffer (or at
// the pool's shared empty string), each followed by a zero byte; the
// stored lengths count the bytes before that terminator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

enum class NodeKind : int32_t {
    Document = 0,
    Element = 1,
    Data = 2,
    Cdata = 3,
};

struct XmlNode;

struct XmlAttribute {
    char* name_ = nullptr;
    char* value_ = nullptr;
    size_t name_length_ = 0;
    size_t value_length_ = 0;
    XmlNode* parent_ = nullptr;
    XmlAttribute* next_attribute_ = nullptr;

    char* name() const { return name_; }
    size_t name_length() const { return name_ ? name_length_ : 0; }
    char* value() const { return value_; }
    size_t value_length() const { return value_ ? value_length_ : 0; }
    XmlNode* parent() const { return parent_; }
    // A detached attribute's stale link must not lead a walk into another
    // element's list.
    XmlAttribute* next_attribute() const { return parent_ ? next_attribute_ : nullptr; }
};

struct XmlNode {
    char* name_ = nullptr;
    char* value_ = nullptr;
    size_t name_length_ = 0;
    size_t value_length_ = 0;
    XmlNode* parent_ = nullptr;
    // An element's prefix is not stored: it ends one ':' before the local
    // name, which follows it in the same text (see prefix()).
    size_t prefix_length_ = 0;
    NodeKind kind_ = NodeKind::Document;
    XmlNode* first_child_ = nullptr;
    XmlNode* last_child_ = nullptr;
    XmlAttribute* first_attribute_ = nullptr;
    XmlNode* next_sibling_ = nullptr;

    explicit XmlNode(NodeKind kind) : kind_(kind) {}

    NodeKind kind() const { return kind_; }
    char* name() const { return name_; }
    size_t name_length() const { return name_ ? name_length_ : 0; }
    char* value() const { return value_; }
    size_t value_length() const { return value_ ? value_length_ : 0; }
    char* prefix() const { return prefix_length_ ? name_ - prefix_length_ - 1 : nullptr; }
    size_t prefix_length() const { return prefix_length_; }
    XmlNode* parent() const { return parent_; }
    XmlNode* first_child() const { return first_child_; }
    XmlNode* last_child() const { return last_child_; }
    XmlNode* next_sibling() const { return next_sibling_; }
    XmlAttribute* first_attribute() const { return first_attribute_; }

    // Appends at the end of the child list and takes the child over.
    void add_child(XmlNode* child);
    // Links `attribute` in behind `last` (null for the first one) and takes
    // it over.  The node keeps no end of its attribute list: only the
    // parser appends, and it holds the last attribute of the element it
    // reads.
    void add_attribute(XmlAttribute* attribute, XmlAttribute* last);
    // Unhooks the lists from this node.  The children keep their sibling
    // links; only their parent link is cleared.
    void detach_children();
    void detach_attributes();
};

// Inline: the parser links every node and attribute through these.

inline void XmlNode::add_child(XmlNode* child) {
    if (first_child_) {
        last_child_->next_sibling_ = child;
    } else {
        first_child_ = child;
    }
    last_child_ = child;
    child->parent_ = this;
    child->next_sibling_ = nullptr;
}

inline void XmlNode::add_attribute(XmlAttribute* attribute, XmlAttribute* last) {
    if (last) {
        last->next_attribute_ = attribute;
    } else {
        first_attribute_ = attribute;
    }
    attribute->parent_ = this;
    attribute->next_attribute_ = nullptr;
}

// A big text's tree is mostly nodes, and the kernel clears every fresh page
// the pool touches: each byte of a record is paid for at every node.  No
// back links, no stored prefix; the lengths stay full width (a name or
// text may pass 4 GiB).
static_assert(sizeof(XmlNode) <= 88, "XmlNode grew: every node of a big tree pays for it");
static_assert(sizeof(XmlAttribute) <= 48, "XmlAttribute grew: every attribute pays for it");

}  // namespace velmora
