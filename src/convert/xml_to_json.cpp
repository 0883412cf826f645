#include "convert/xml_to_json.h"

#include "xmlmapper/mapped_json.h"

#include "xmlmapper/tree_to_json.h"
#include "xmlreader/xml_document.h"

namespace velmora {

struct JsonFromXml::Json {
    MappedDocument document;
};

JsonFromXml::JsonFromXml() : json_(std::make_unique<Json>()) {}
JsonFromXml::~JsonFromXml() = default;

void JsonFromXml::read(char* text) {
    // Larger than 64 KiB with its pool's built-in area: not for the stack.
    auto tree = std::make_unique<XmlDocument>();
    tree->parse(text);
    map_document(*tree, json_->document);
    // The JSON refers to the text, not to the tree: the tree can go now,
    // before the text is written, which lowers the peak of memory.
}

void JsonFromXml::write(TextSink& sink) const { write_compact(json_->document, sink); }

void xml_to_json(char* text, TextSink& sink) {
    JsonFromXml json;
    json.read(text);
    json.write(sink);
}

}  // namespace velmora
