/*
 * Unhooks a node's children and attributes without freeing them.
 */
#include "xmlreader/xml_node.h"

namespace velmora {

void XmlNode::detach_children() {
    for (XmlNode* child = first_child_; child; child = child->next_sibling_) child->parent_ = nullptr;
    first_child_ = nullptr;
}

void XmlNode::detach_attributes() {
    // Steps by the field, since next_attribute() gives null once parent_ is cleared.
    for (XmlAttribute* a = first_attribute_; a; a = a->next_attribute_) a->parent_ = nullptr;
    first_attribute_ = nullptr;
}

}  // namespace velmora
