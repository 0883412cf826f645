// What the file and in-memory frames share: the guard that turns whatever a
// step throws into a status, and the reports both make of a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "system/file_io.h"
#include "text/cancel_check.h"
#include "velmora.h"

namespace velmora {

class JsonxDocument;
class TextBuffer;
class parse_error;

// Runs a conversion step, turning whatever it throws into a status.
template <typename Step>
velmora_status guarded(Step&& step) {
    try {
        return step();
    } catch (const OutputWriteError&) {
        return VELMORA_ERROR_OUTPUT;
    } catch (const Cancelled&) {
        return VELMORA_CANCELLED;
    } catch (const std::bad_alloc&) {
        return VELMORA_ERROR_MEMORY;
    } catch (const std::length_error&) {
        // A text or a count too large for the JSON document to hold.
        return VELMORA_ERROR_MEMORY;
    } catch (...) {
        return VELMORA_ERROR_INTERNAL;
    }
}

// The room given at once to the JSON an XML reader makes of a text of
// `size` bytes: JSON is mostly shorter than the XML it comes from, and a
// buffer's pages cost memory only where they are written.
inline size_t xml_json_room(size_t size) {
    constexpr size_t kMargin = 4096;
    return size < SIZE_MAX - kMargin ? size + kMargin : size;
}

// Cuts the text at its first NUL byte; true when bytes followed it.
bool cut_at_nul(TextBuffer& text);

// Fills `error` with line and column counted on the parsed text, which the
// parser has rewritten: decoded references and the zero bytes written over
// names' ends add and hide line breaks.  The callers count again on the
// text as it was where they can.  Returns the offset line and column are
// for: the fault's origin, which for a reference's value is its "&".
size_t fill_error(const parse_error& e, const char* text, velmora_xml_error* error);

// What a read JSON document tells before it is written: VELMORA_NO_ROOT
// with the furthest byte the reader looked at, VELMORA_ERROR_KEY with the
// first key the dialect cannot write, else VELMORA_OK.  `text` is the
// text as read; the key is copied, for the text goes before the report
// is handed back.
velmora_status check_json_document(const JsonxDocument& document, const char* text, velmora_json_report& found);

// The report is handed over only for the two statuses it describes.
velmora_status reported(velmora_status status, const velmora_json_report& found, velmora_json_report* report);

}  // namespace velmora
