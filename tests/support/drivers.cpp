/*
 * Chains read, size check and write for JSON input, and gathers the output for XML input in a
 * memory sink.
 */
#include "support/drivers.h"

#include "convert/json_to_xml.h"
#include "convert/xml_to_json.h"
#include "text/memory_sink.h"

namespace velmora {

bool json_to_xml(char* text, size_t size, TextSink& sink, uint64_t output_limit) {
    JsonxDocument document;
    document.read(text, size);
    if (!document.may_fit(output_limit)) return false;
    document.write(sink);
    return true;
}

std::string xml_to_json(char* text) {
    MemorySink out;
    // Picks the two-argument driver overload, so this is no recursion.
    xml_to_json(text, out.sink());
    return std::string(out.data(), out.size());
}

}  // namespace velmora
