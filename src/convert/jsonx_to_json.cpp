#include "convert/jsonx_to_json.h"

#include "jsonxreader/jsonx_reader.h"
#include "xmlreader/well_formed.h"

namespace velmora {

void jsonx_to_json(char* text, size_t size, const ConversionSettings& settings, TextSink& sink, const int* cancel,
                   bool followed) {
    // The strict mode reads only what it has found well-formed.
    if (settings.strict) check_well_formed(text, cancel);
    Findings read;
    jsonx_reader::JsonxReader reader(text, settings, read, sink, cancel);
    char* const end = reader.run();
    // A NUL within the text ends it as the caller's does: what follows
    // either is not converted.
    const size_t at = static_cast<size_t>(end - text);
    const bool cut = at < size ? at + 1 < size || followed : followed;
    if (cut) read.note(Finding::AfterRoot, at);
    if (!settings.findings) return;
    // The bytes from 0x80 up of a text declared in an 8-bit encoding, and
    // copied as they are, are told once, as such: not again as bytes that
    // are not UTF-8.
    const bool declared_8bit = (*settings.findings)[Finding::Encoding].count != 0;
    for (size_t kind = 0; kind < kFindingKinds; ++kind) {
        const Findings::Slot& slot = read.slots[kind];
        if (!slot.count || (declared_8bit && static_cast<Finding>(kind) == Finding::NotUtf8)) continue;
        settings.findings->note(static_cast<Finding>(kind), slot.offset, slot.count);
    }
}

}  // namespace velmora
