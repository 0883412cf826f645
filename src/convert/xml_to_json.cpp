#include "convert/xml_to_json.h"

#include <cstdint>

#include "xmlmapper/direct_json.h"
#include "xmlreader/xml_document.h"

namespace velmora {

struct JsonFromXml::Json {
    // Larger than 64 KiB with its pool's built-in area: not for the stack.
    XmlDocument tree;
    const int* cancel = nullptr;
};

JsonFromXml::JsonFromXml() = default;
JsonFromXml::JsonFromXml(const ConversionSettings& settings) : settings_(settings) {}
JsonFromXml::~JsonFromXml() = default;

void JsonFromXml::read(char* text, size_t size, const int* cancel) {
    json_ = std::make_unique<Json>();
    json_->cancel = cancel;
    json_->tree.pool().expect_text(size);
    json_->tree.parse(text, cancel);
    // No text, name or count of a text shorter than 2^32 - 1 bytes can be
    // too large for JSON: only a longer one is walked once before it is
    // written, so that its refusal comes before the output is opened.
    if (size >= UINT32_MAX) check_json_limits(json_->tree, cancel);
}

void JsonFromXml::write(TextSink& sink) const { write_json(json_->tree, sink, json_->cancel, settings_.indent); }

void xml_to_json(char* text, TextSink& sink, size_t size) {
    // Larger than 64 KiB with its pool's built-in area: not for the stack.
    auto tree = std::make_unique<XmlDocument>();
    tree->pool().expect_text(size);
    tree->parse(text);
    write_json(*tree, sink);
}

}  // namespace velmora
