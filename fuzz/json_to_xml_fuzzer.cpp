// JSON to JSONx through the in-memory API.  Every input must give a
// document that starts with the XML header; when the report warns of no
// character XML cannot carry (or the input can only yield XML characters,
// when it must warn of none), the document must also be well-formed XML
// with its namespaces declared, as libxml2 sees it.  The shortest and source number
// modes must accept the same texts and write the same number elements.
//
// Inputs reach megabytes, and nesting makes the output grow with the
// square of the depth (a million closed levels need about 10^12 bytes of
// indentation).  An input whose brackets alone promise more output than
// the fuzzer's memory limit allows is not converted: the library would be
// right to try, and libFuzzer would report the allocation as a fault.
#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "velmora.h"
#include "xmlwriter/document_header.h"

namespace {

[[noreturn]] void fail(const char* why, const char* out, size_t size) {
    std::fprintf(stderr, "json_to_xml invariant broken: %s\n--- output (%zu bytes) ---\n%.*s\n", why, size,
                 static_cast<int>(size < 4096 ? size : 4096), out ? out : "");
    std::abort();
}

bool is_xml_char(uint32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF && !(cp >= 0xD800 && cp <= 0xDFFF) && cp < 0x110000;
}

int hex_digit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether every byte the reader can put into a string is an XML character.
// The reader is permissive, so this looks at the whole text rather than at
// string bodies: valid UTF-8 of XML characters only, and no escape that can
// produce anything else (\b, \f, a \u of a control character or of
// U+FFFE/U+FFFF, or a \u not followed by four hex digits, which is read as
// one raw byte).  Every backslash is looked at, paired or not, so the test
// errs on the side of skipping the check.  Unpaired surrogate escapes are
// fine: they become U+FFFD.
bool yields_only_xml_chars(const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '\\' && i + 1 < n) {
            const unsigned char e = p[i + 1];
            if (e == 'b' || e == 'f') return false;
            if (e == 'u') {
                if (i + 6 > n) return false;
                uint32_t cp = 0;
                for (size_t k = i + 2; k < i + 6; ++k) {
                    const int d = hex_digit(p[k]);
                    if (d < 0) return false;
                    cp = cp * 16 + static_cast<uint32_t>(d);
                }
                if (!(cp >= 0xD800 && cp <= 0xDFFF) && !is_xml_char(cp)) return false;
            }
        }
        if (c < 0x80) {
            if (!is_xml_char(c)) return false;
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp, min;
        if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || !is_xml_char(cp)) return false;
        i += len;
    }
    return true;
}

// The indentation the brackets promise: each container's two lines are
// indented by its depth.  Brackets inside strings are counted too, so this
// may overstate, never understate, what the result needs.
constexpr uint64_t kIndentationLimit = uint64_t{256} << 20;

uint64_t bracket_indentation(const uint8_t* p, size_t n) {
    uint64_t depth = 0, total = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == '[' || p[i] == '{') {
            total += 2 * depth++;
        } else if ((p[i] == ']' || p[i] == '}') && depth) {
            --depth;
        }
    }
    return total;
}

// The number elements of a JSONx text.
size_t count_numbers(const char* xml, size_t size) {
    const std::string_view text(xml, size), tag = "<json:number";
    size_t n = 0;
    for (size_t at = text.find(tag); at != std::string_view::npos; at = text.find(tag, at + tag.size())) ++n;
    return n;
}

void silence(void*, const char*, ...) {}
void silence_structured(void*, xmlErrorPtr) {}

// Streamed through libxml2 without building a tree: no depth limit, and
// little memory for large results.
bool well_formed(const char* xml, size_t size) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.serror = silence_structured;
    xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!ctxt) std::abort();
    xmlCtxtUseOptions(ctxt, XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseChunk(ctxt, xml, static_cast<int>(size), 1);
    const bool ok = ctxt->wellFormed && ctxt->nsWellFormed;
    xmlFreeParserCtxt(ctxt);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, silence);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The text the converter sees ends at the first NUL.
    const void* nul = std::memchr(data, 0, size);
    const size_t text_size = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
    if (bracket_indentation(data, text_size) > kIndentationLimit) return 0;

    char* out = nullptr;
    size_t out_size = 0;
    velmora_report report;
    std::memset(&report, 0, sizeof report);
    report.size = sizeof report;
    const velmora_status status =
        velmora_json_to_xml_ex(reinterpret_cast<const char*>(data), size, nullptr, &out, &out_size, &report);
    if (status != VELMORA_OK && status != VELMORA_NO_ROOT) fail(velmora_status_text(status), out, out_size);
    if (!out || out[out_size] != '\0') fail("result not NUL-terminated", out, out_size);
    const std::string_view header = velmora::kXmlHeader;
    if (std::string_view(out, out_size).substr(0, header.size()) != header) fail("no header", out, out_size);

    const bool has_root = out_size > header.size();
    if (has_root != (status == VELMORA_OK)) fail("the status tells another root", out, out_size);
    const bool warned = report.warnings[VELMORA_WARNING_XML_CHARACTER].count != 0 ||
                        report.warnings[VELMORA_WARNING_NOT_UTF8].count != 0;
    const bool only_xml_chars = yields_only_xml_chars(data, text_size);
    if (only_xml_chars && warned) fail("a warning for characters XML carries", out, out_size);
    if (has_root && out_size < (size_t{1} << 30) && !warned && !well_formed(out, out_size))
        fail("not well-formed XML, and no warning", out, out_size);

    // The other number modes accept and refuse the same texts and write
    // the same elements: only the numbers' texts may differ.
    if (out_size < (size_t{1} << 26)) {
        const size_t numbers = count_numbers(out, out_size);
        for (const velmora_number_mode mode : {VELMORA_NUMBERS_SHORTEST, VELMORA_NUMBERS_SOURCE}) {
            velmora_options options;
            std::memset(&options, 0, sizeof options);
            options.size = sizeof options;
            options.numbers = mode;
            char* other = nullptr;
            size_t other_size = 0;
            const velmora_status told = velmora_json_to_xml_ex(reinterpret_cast<const char*>(data), size, &options,
                                                               &other, &other_size, nullptr);
            if (told != (has_root ? VELMORA_OK : VELMORA_NO_ROOT)) fail("a number mode told otherwise", other, other_size);
            if (count_numbers(other, other_size) != numbers) fail("a number mode wrote other elements", other, other_size);
            velmora_free(other);
        }
    }
    velmora_free(out);
    return 0;
}
