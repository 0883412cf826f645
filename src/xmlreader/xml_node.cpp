#include "xmlreader/xml_node.h"

namespace velmora {

void XmlNode::add_child(XmlNode* child) {
    if (first_child_) {
        child->prev_sibling_ = last_child_;
        last_child_->next_sibling_ = child;
    } else {
        child->prev_sibling_ = nullptr;
        first_child_ = child;
    }
    last_child_ = child;
    child->parent_ = this;
    child->next_sibling_ = nullptr;
}

void XmlNode::add_attribute(XmlAttribute* attribute) {
    if (first_attribute_) {
        attribute->prev_attribute_ = last_attribute_;
        last_attribute_->next_attribute_ = attribute;
    } else {
        attribute->prev_attribute_ = nullptr;
        first_attribute_ = attribute;
    }
    last_attribute_ = attribute;
    attribute->parent_ = this;
    attribute->next_attribute_ = nullptr;
}

void XmlNode::detach_children() {
    for (XmlNode* child = first_child_; child; child = child->next_sibling_) child->parent_ = nullptr;
    first_child_ = nullptr;
}

void XmlNode::detach_attributes() {
    for (XmlAttribute* a = first_attribute_; a; a = a->next_attribute_) a->parent_ = nullptr;
    first_attribute_ = nullptr;
}

}  // namespace velmora
