#include "xmlmapper/xml_to_json.h"

#include <memory>

#include "xmlmapper/tree_to_json.h"
#include "xmlreader/xml_document.h"

namespace velmora {

void xml_to_json(char* text, TextSink& sink) {
    // Larger than 64 KiB with its pool's built-in area: not for the stack.
    auto tree = std::make_unique<XmlDocument>();
    tree->parse(text);
    rapidjson::Document json;
    map_document(*tree, json);
    rapidjson::StringBuffer buffer;
    write_compact(json, buffer);
    // The JSON refers into the tree only until it is written.
    tree.reset();
    sink.append(buffer.GetString(), buffer.GetSize());
}

namespace {

void grow_string(TextSink& sink, size_t needed) {
    auto& out = *static_cast<std::string*>(sink.owner);
    size_t used = static_cast<size_t>(sink.cursor - sink.begin);
    size_t size = out.size() * 2 + 64;
    if (size < used + needed) size = used + needed;
    out.resize(size);
    sink.begin = &out[0];
    sink.cursor = sink.begin + used;
    sink.limit = sink.begin + out.size();
}

}  // namespace

std::string xml_to_json(char* text) {
    std::string out;
    TextSink sink;
    sink.make_room = grow_string;
    sink.owner = &out;
    xml_to_json(text, sink);
    out.resize(static_cast<size_t>(sink.cursor - sink.begin));
    return out;
}

}  // namespace velmora
