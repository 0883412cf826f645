#include "convert/xml_to_json.h"

#include <cstdint>

#include "xmlmapper/direct_json.h"
#include "xmlreader/well_formed.h"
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

void JsonFromXml::read(char* text, size_t size, const int* cancel, bool followed) {
    json_ = std::make_unique<Json>();
    json_->cancel = cancel;
    json_->tree.pool().expect_text(size, text);
    // The strict mode reads only what it has found well-formed; the parse
    // is then the default one.
    if (settings_.strict) check_well_formed(text, cancel);
    Findings read;
    char* end = json_->tree.parse(text, cancel, &read);
    // A NUL within the text ends it as the caller's does: what follows
    // either is not converted.
    const size_t at = static_cast<size_t>(end - text);
    const bool cut = at < size ? at + 1 < size || followed : followed;
    if (cut) read.note(Finding::AfterRoot, at);
    if (settings_.findings) {
        // The bytes from 0x80 up of a text declared in an 8-bit encoding,
        // and copied as they are, are told once, as such: not again as
        // bytes that are not UTF-8.
        const bool declared_8bit = (*settings_.findings)[Finding::Encoding].count != 0;
        for (size_t kind = 0; kind < kFindingKinds; ++kind) {
            const Findings::Slot& slot = read.slots[kind];
            if (!slot.count || (declared_8bit && static_cast<Finding>(kind) == Finding::NotUtf8)) continue;
            settings_.findings->note(static_cast<Finding>(kind), slot.offset, slot.count);
        }
    }
    // No text, name or count of a text shorter than 2^32 - 1 bytes can be
    // too large for JSON: only a longer one is walked once before it is
    // written, so that its refusal comes before the output is opened.
    if (size >= UINT32_MAX) check_json_limits(json_->tree, cancel);
}

void JsonFromXml::write(TextSink& sink) const { write_json(json_->tree, sink, json_->cancel, settings_.indent); }

void xml_to_json(char* text, TextSink& sink, size_t size) {
    // Larger than 64 KiB with its pool's built-in area: not for the stack.
    auto tree = std::make_unique<XmlDocument>();
    tree->pool().expect_text(size, text);
    tree->parse(text);
    write_json(*tree, sink);
}

}  // namespace velmora
