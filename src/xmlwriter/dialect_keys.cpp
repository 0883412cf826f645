#include "xmlwriter/dialect_keys.h"

#include <vector>

namespace velmora {

bool dialect_checks_keys(XmlFormat format) {
    return format == XmlFormat::NamedElement || format == XmlFormat::JElementWithValue;
}

bool dialect_can_write_key(XmlFormat format, std::string_view key) {
    if (!dialect_checks_keys(format) || key.empty()) return true;
    // escape_xml_name keeps digits, and changes no byte's position.
    if (key[0] >= '0' && key[0] <= '9') return false;
    // The escaped name equals these only when the key itself does: their
    // bytes are all letters, which the escaping keeps.
    if (format == XmlFormat::JElementWithValue) return key != "son" && key != "xmlns";
    return true;
}

bool find_unwritable_key(const JsonValue& root, XmlFormat format, std::string_view& key) {
    if (!dialect_checks_keys(format)) return false;
    struct Open {
        const JsonValue* container;
        size_t next;
    };
    const auto is_container = [](const JsonValue& v) {
        return v.type() == JsonType::Array || v.type() == JsonType::Object;
    };
    if (!is_container(root)) return false;
    std::vector<Open> stack;
    stack.push_back({&root, 0});
    while (!stack.empty()) {
        Open& top = stack.back();
        if (top.next == top.container->count()) {
            stack.pop_back();
            continue;
        }
        const size_t i = top.next++;
        const JsonValue* child;
        if (top.container->type() == JsonType::Object) {
            const JsonMember& member = top.container->members[i];
            if (!dialect_can_write_key(format, member.key_view())) {
                key = member.key_view();
                return true;
            }
            child = &member.value;
        } else {
            child = &top.container->items[i];
        }
        if (is_container(*child) && child->count()) stack.push_back({child, 0});  // `top` is not used past this
    }
    return false;
}

}  // namespace velmora
