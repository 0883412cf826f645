/*
 * Trims a text before it is parsed and afterwards turns a parse error or a read document into
 * fixed-size report structures. The error and the missing-root paths both get line and column from
 * locate_offset, which counts afresh from the start of the text. Messages, keys and reasons are
 * cut to fit their arrays and zero-terminated. No state is kept between calls.
 */
#include "entry/conversion_steps.h"

#include <string_view>

#include "convert/json_to_xml.h"
#include "entry/conversions.h"
#include "text/text_buffer.h"
#include "xmlreader/parse_error.h"
#include "xmlwriter/dialect_keys.h"

namespace velmora {

bool cut_at_nul(TextBuffer& text) {
    const void* nul = std::memchr(text.data(), '\0', text.size());
    if (!nul) return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(nul) - text.data());
    // A NUL that is the last byte is cut off too but gives false: of "ab\0" nothing followed, of
    // "ab\0c" the c did.
    const bool went_on = at + 1 < text.size();
    text.shrink(at);
    return went_on;
}

size_t fill_error(const parse_error& e, const char* text, velmora_xml_error* error) {
    const size_t origin = static_cast<size_t>(e.origin() - text);
    if (!error) return origin;
    std::strncpy(error->message, e.what(), sizeof error->message - 1);
    // strncpy writes no terminator when the message fills the room it is given.
    error->message[sizeof error->message - 1] = '\0';
    error->offset = static_cast<size_t>(e.position() - text);
    locate_offset(text, origin, error->line, error->column);
    return origin;
}

void locate_offset(const char* text, size_t offset, size_t& line, size_t& column) {
    line = 1;
    size_t line_start = 0;
    // An empty caller's text may come as a null pointer, which memchr may
    // not be given even for no bytes.
    for (const char* p = text; line_start < offset;) {
        p = static_cast<const char*>(std::memchr(p, '\n', offset - line_start));
        if (!p) break;
        ++line;
        ++p;
        line_start = static_cast<size_t>(p - text);
    }
    column = offset - line_start + 1;
}

velmora_status check_json_document(const JsonxDocument& document, const char* text, velmora_json_report& found) {
    if (!document.has_root()) {
        found.offset = document.examined();
        locate_offset(text, found.offset, found.line, found.column);
        return VELMORA_NO_ROOT;
    }
    std::string_view key;
    if (!find_unwritable_key(document.root(), document.format(), key)) return VELMORA_OK;
    // The full length, so a caller can tell that the copied key was cut.
    found.key_size = key.size();
    const size_t kept = key.size() < sizeof found.key - 1 ? key.size() : sizeof found.key - 1;
    if (kept) std::memcpy(found.key, key.data(), kept);
    found.key[kept] = '\0';
    return VELMORA_ERROR_KEY;
}

void put_reason(const char* reason, velmora_report& report) {
    // A null reason gives an empty string.
    const size_t n = reason ? std::strlen(reason) : 0;
    const size_t kept = n < sizeof report.reason - 1 ? n : sizeof report.reason - 1;
    if (kept) std::memcpy(report.reason, reason, kept);
    report.reason[kept] = '\0';
}

velmora_status reported(velmora_status status, const velmora_json_report& found, velmora_json_report* report) {
    if (report && (status == VELMORA_NO_ROOT || status == VELMORA_ERROR_KEY)) *report = found;
    return status;
}

}  // namespace velmora
