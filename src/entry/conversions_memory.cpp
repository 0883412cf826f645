// The in-memory frame: the caller's text copied, converted, the result
// handed over in a buffer of its own.
#include "entry/conversions.h"

#include <cstring>

#include "convert/json_to_xml.h"
#include "convert/jsonx_to_json.h"
#include "convert/xml_to_json.h"
#include "entry/conversion_steps.h"
#include "entry/xml_input.h"
#include "system/memory_size.h"
#include "text/memory_sink.h"
#include "text/text_buffer.h"
#include "xmlreader/parse_error.h"

namespace velmora {

// The result's room is the expected size, raised where needed to more
// than all the other heap the call takes (the copy of the text, the tree's
// blocks, the reader's stacks) and a margin.  A heap that gives its top
// back to the system once the free space there reaches twice the largest
// block it has handed out on its own pages (glibc's dynamic trim
// threshold) otherwise trims at the end of every such call, and the next
// call, converting a text of the same size, touches all its memory afresh:
// with the result the largest block by this much, a repeated call finds
// its pages still there.  Memory only becomes real where it is written, so
// the room beyond the result costs nothing, but a reservation far beyond
// the machine's memory could be refused where the result itself would not
// be: `ceiling` bounds it.  A small result leaves the room before it is
// handed over (MemorySink::release copies it into a block of its size), so
// the room is freed within the call, as a caller freeing the result would
// free it, and a result that is kept costs its own bytes.
uint64_t json_result_room(const JsonxDocument& document, size_t text_size, uint64_t ceiling) {
    // Twice the 128 KiB such a heap keeps at its top when it trims, for
    // that and for the small blocks around the call.
    constexpr uint64_t kHeapMargin = 256 * 1024;
    const uint64_t held = static_cast<uint64_t>(text_size) + document.working_size();
    const uint64_t above_held = held + held / 16 + kHeapMargin;
    const uint64_t expected = document.expected_size();
    const uint64_t room = expected > above_held ? expected : above_held;
    return room < ceiling ? room : ceiling;
}

velmora_status convert_json_memory(const char* input, size_t size, char** output, size_t* output_size,
                                   const ConversionSettings& given, bool tell_no_root,
                                   velmora_json_report* report, const char** reason, const int* cancel) {
    if (report) *report = velmora_json_report{};
    if (reason) *reason = nullptr;
    if ((!input && size) || !output || !output_size) return VELMORA_ERROR_ARGUMENT;
    *output = nullptr;
    *output_size = 0;
    velmora_json_report found{};
    Findings own_findings;
    ConversionSettings settings = given;
    if (!settings.findings) settings.findings = &own_findings;
    const char* refused = nullptr;
    const velmora_status status = guarded([&] {
        TextBuffer text;
        if (!text.assign_to_nul(input, size)) return VELMORA_ERROR_MEMORY;
        JsonxDocument document(settings);
        document.read(text.data(), text.size(), nullptr, cancel);
        // The caller's text ends at its first NUL; bytes after it are
        // text after the root.
        if (text.followed()) document.note_cut_text(text.size());
        refused = document.reason();
        const velmora_status checked = check_json_document(document, text.data(), found);
        if (checked == VELMORA_ERROR_KEY) return VELMORA_ERROR_KEY;
        // Counted again on the caller's text, which holds no decoded escapes.
        if (checked == VELMORA_NO_ROOT) {
            locate_offset(input, found.offset, found.line, found.column);
            if (settings.strict) return VELMORA_NO_ROOT;
        }
        if (settings.strict && settings.findings->any()) return VELMORA_ERROR_UNFAITHFUL;
        if (!document.may_fit(physical_memory_size())) return VELMORA_ERROR_MEMORY;
        MemorySink xml;
        // Room for the whole result at once: a buffer that grows copies
        // what it holds, into memory touched for the first time.
        const uint64_t room = json_result_room(document, text.size(), physical_memory_size() / 2);
        try {
            xml.expect(room < SIZE_MAX ? static_cast<size_t>(room) : SIZE_MAX - 1);
        } catch (const std::bad_alloc&) {
            // Only a guess: the buffer grows as it fills instead.
        }
        document.write(xml.sink());
        *output = xml.release(*output_size);
        return !document.has_root() && tell_no_root ? VELMORA_NO_ROOT : VELMORA_OK;
    });
    if (reason && status == VELMORA_NO_ROOT) *reason = refused;
    return reported(status, found, report);
}

namespace {

// The frame of both XML readers' in-memory conversions: the caller's bytes
// made the reader's text (XmlInput, which places the refusals and
// findings in them), and `convert(text, size, followed, sink)` reading it
// and writing its JSON into the result, raising parse_error for a
// refusal; the result is handed over only when nothing refused it.
template <typename Convert>
velmora_status convert_xml_text_memory(const char* input, size_t size, char** output, size_t* output_size,
                                       velmora_xml_error* error, const ConversionSettings& given,
                                       velmora_report* report, Convert&& convert) {
    if ((!input && size) || !output || !output_size) return VELMORA_ERROR_ARGUMENT;
    *output = nullptr;
    *output_size = 0;
    Findings own_findings;
    ConversionSettings settings = given;
    if (!settings.findings) settings.findings = &own_findings;
    return guarded([&] {
        XmlInput xml;
        // Whatever the outcome, the findings so far are placed in the
        // caller's text.
        const auto placed = [&](velmora_status status) {
            if (report) xml.place_findings(*settings.findings, *report);
            return status;
        };
        const velmora_status made = xml.from_memory(input, size, settings, error);
        if (made != VELMORA_OK) return placed(made);
        // A text copied unconverted is refused before it is parsed.
        if (settings.strict && settings.findings->any()) return placed(VELMORA_ERROR_UNFAITHFUL);
        TextBuffer& text = xml.text();
        MemorySink json;
        json.expect(xml_json_room(text.size()));
        try {
            const velmora_status converted = convert(settings, text.data(), text.size(), xml.followed(), json.sink());
            if (converted != VELMORA_OK) return placed(converted);
        } catch (const parse_error& e) {
            xml.place_error(e, error);
            return placed(VELMORA_ERROR_SYNTAX);
        }
        if (settings.strict && settings.findings->any()) return placed(VELMORA_ERROR_UNFAITHFUL);
        *output = json.release(*output_size);
        return placed(VELMORA_OK);
    });
}

}  // namespace

velmora_status convert_xml_memory(const char* input, size_t size, char** output, size_t* output_size,
                                  velmora_xml_error* error, const ConversionSettings& given, velmora_report* report,
                                  const int* cancel) {
    return convert_xml_text_memory(
        input, size, output, output_size, error, given, report,
        [&](const ConversionSettings& settings, char* text, size_t text_size, bool followed, TextSink& sink) {
            JsonFromXml converted(settings);
            converted.read(text, text_size, cancel, followed);
            // Refused before a byte is written.
            if (settings.strict && settings.findings->any()) return VELMORA_ERROR_UNFAITHFUL;
            converted.write(sink);
            return VELMORA_OK;
        });
}

velmora_status convert_jsonx_memory(const char* input, size_t size, char** output, size_t* output_size,
                                    velmora_xml_error* error, const ConversionSettings& given, velmora_report* report,
                                    const int* cancel) {
    return convert_xml_text_memory(
        input, size, output, output_size, error, given, report,
        [&](const ConversionSettings& settings, char* text, size_t text_size, bool followed, TextSink& sink) {
            jsonx_to_json(text, text_size, settings, sink, cancel, followed);
            return VELMORA_OK;
        });
}

void report_findings(const Findings& findings, const char* text, velmora_report& report) {
    fill_warnings(findings, report, [&](size_t offset) {
        SourcePosition at;
        at.offset = offset;
        locate_offset(text, offset, at.line, at.column);
        return at;
    });
}

}  // namespace velmora
