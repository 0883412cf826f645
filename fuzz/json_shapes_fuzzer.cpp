// JSON to XML over documents described, not given: the input is a program
// in the language of shape_program.h that writes a JSON text (valid, or
// with a single deliberate fault) whose counts reach a million values or
// members and whose strings, keys and numbers reach 4 MiB.
//
// The text goes through velmora_json_to_xml_format in the dialect the
// program picks.  The status must be VELMORA_OK and the result must start
// with the XML header.  With a fault the result is the header alone.
// Without one the result has exactly one start tag per JSON value, a
// repeated key counting once; in JSONx and JElement, when every string can
// only give XML characters, libxml2 (streaming, so any depth) must find it
// well-formed and namespace-well-formed with that many elements, and in
// JSONx, when no key changes as a "name" attribute, the members of every
// object must come in strictly ascending byte order of their names.
//
// The programs' language is described in json_shape_text.h.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json_shape_text.h"
#include "velmora.h"
#include "xmlwriter/document_header.h"

namespace {

using json_shape::JsonShapes;
using json_shape::kMaxSteps;
using json_shape::kNotXml;
using json_shape::kRenamed;
using shape::Program;

shape::Settings settings;
std::string current_doc_head;

[[noreturn]] void fail(const char* why, const std::string& detail) {
    std::fprintf(stderr, "json_shapes invariant broken: %s: %.*s\n--- document head ---\n%s\n", why,
                 static_cast<int>(detail.size() < 2048 ? detail.size() : 2048), detail.c_str(),
                 current_doc_head.c_str());
    std::abort();
}

// ---- Checking the XML ------------------------------------------------------

void silence(void*, const char*, ...) {}
void silence_structured(void*, xmlErrorPtr) {}

struct SaxState {
    uint64_t elements = 0;
    bool check_order = false;
    bool out_of_order = false;
    // Per open element: whether it is a JSONx object, and its last child's name.
    std::vector<bool> object;
    std::vector<std::string> last;
    std::vector<bool> has_last;
};

void on_start(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
              int nb_attributes, int, const xmlChar** attributes) {
    SaxState& s = *static_cast<SaxState*>(ctx);
    ++s.elements;
    if (!s.check_order) return;
    if (!s.object.empty() && s.object.back()) {
        for (int i = 0; i < nb_attributes; ++i) {
            const xmlChar* const* a = attributes + 5 * i;
            if (std::strcmp(reinterpret_cast<const char*>(a[0]), "name") != 0 || a[1]) continue;
            const std::string_view name(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
            if (s.has_last.back() && !(s.last.back() < name)) s.out_of_order = true;
            s.last.back().assign(name.data(), name.size());
            s.has_last.back() = true;
        }
    }
    s.object.push_back(std::strcmp(reinterpret_cast<const char*>(localname), "object") == 0);
    s.last.emplace_back();
    s.has_last.push_back(false);
}

void on_end(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    SaxState& s = *static_cast<SaxState*>(ctx);
    if (!s.check_order) return;
    s.object.pop_back();
    s.last.pop_back();
    s.has_last.pop_back();
}

// Streams the document through libxml2: no tree, so no depth limit.
bool well_formed(const char* xml, size_t size, SaxState& state) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = on_start;
    sax.endElementNs = on_end;
    sax.serror = silence_structured;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, &state, nullptr, 0, nullptr);
    if (!ctxt) std::abort();
    xmlCtxtUseOptions(ctxt, XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOENT | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    constexpr size_t kChunk = size_t{1} << 28;
    size_t at = 0;
    do {
        const size_t n = size - at < kChunk ? size - at : kChunk;
        xmlParseChunk(ctxt, xml + at, static_cast<int>(n), at + n == size);
        at += n;
    } while (at < size);
    const bool ok = ctxt->wellFormed && ctxt->nsWellFormed;
    xmlFreeParserCtxt(ctxt);
    return ok;
}

// Start tags: every '<' that opens neither an end tag, a comment nor a
// declaration.  Text and attribute values hold no raw '<'.
uint64_t start_tags(const char* xml, size_t size) {
    uint64_t n = 0;
    for (const char* p = xml; (p = static_cast<const char*>(std::memchr(p, '<', size - (p - xml))));) {
        ++p;
        if (p < xml + size && *p != '/' && *p != '?' && *p != '!') ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    settings = shape::settings_from_environment();
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Program program(data, size);
    JsonShapes shapes(program, shape::budget_from(program.byte(), settings.budget_ceiling));
    shapes.root();
    shape::run(
        program, kMaxSteps, [&](uint8_t op) { shapes.step(op); }, [&] { return shapes.stopped(); });
    shapes.finish();
    const std::string& text = shapes.doc;
    current_doc_head = text.substr(0, 1024);
    shape::dump(settings, text);

    char* out = nullptr;
    size_t out_size = 0;
    const velmora_status status = velmora_json_to_xml_format(text.data(), text.size(), &out, &out_size, shapes.format);
    if (status == VELMORA_ERROR_KEY) {
        // Keys made here may start with a digit, which the named and
        // jelement-value dialects refuse; nothing else may be refused.
        velmora_json_report report{};
        char* again = nullptr;
        size_t again_size = 0;
        const bool refusing = shapes.format == VELMORA_FORMAT_NAMED || shapes.format == VELMORA_FORMAT_JELEMENT_VALUE;
        if (!refusing || out || out_size ||
            velmora_json_to_xml_report(text.data(), text.size(), &again, &again_size, shapes.format, &report) !=
                VELMORA_ERROR_KEY ||
            report.key_size == 0 || report.key[0] < '0' || report.key[0] > '9')
            fail("a key refused", std::string(report.key));
        return 0;
    }
    if (status != VELMORA_OK) fail("status", velmora_status_text(status));
    if (!out || out[out_size] != '\0') fail("result not NUL-terminated", "");
    const std::string_view header = velmora::kXmlHeader;
    if (std::string_view(out, out_size).substr(0, header.size()) != header) fail("no header", "");
    if (shapes.corrupt) {
        if (out_size != header.size()) fail("a faulty text gave more than the header", std::string(out, 200));
        velmora_free(out);
        return 0;
    }
    const uint64_t tags = start_tags(out + header.size(), out_size - header.size());
    if (tags != shapes.values)
        fail("one start tag per value", std::to_string(tags) + " tags, " + std::to_string(shapes.values) + " values");
    const bool xml_chars = !(shapes.flags & kNotXml);
    if (xml_chars && (shapes.format == VELMORA_FORMAT_JSONX || shapes.format == VELMORA_FORMAT_JELEMENT)) {
        SaxState state;
        state.check_order = shapes.format == VELMORA_FORMAT_JSONX && !(shapes.flags & kRenamed);
        if (!well_formed(out, out_size, state)) fail("not well-formed XML", "");
        if (state.elements != shapes.values)
            fail("elements as libxml2 counts them",
                 std::to_string(state.elements) + " elements, " + std::to_string(shapes.values) + " values");
        if (state.out_of_order) fail("object members not in ascending order of their names", "");
    }
    velmora_free(out);
    return 0;
}
