// The frame around both converters: files or memory in, files or memory
// out, every failure turned into a status.  Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion_settings.h"
#include "text/source_position.h"
#include "system/system_path.h"
#include "velmora.h"

namespace velmora {

class JsonxDocument;

// Input read whole (with the text-mode translations) and parsed, every
// refusal known, and only then the output opened and written, with one
// line end after the text.  XML to JSON maps the tree while it writes, so
// running out of memory can still stop it part-way.
// `dashes` lets "-" stand for standard input and output.
// The JSON direction writes JSONx unless another dialect is asked for.
// With `tell_no_root` a text without a readable root gives VELMORA_NO_ROOT
// (its header-only output written just the same, but with `strict`)
// instead of VELMORA_OK;
// `report`, when not null, is filled for VELMORA_NO_ROOT and
// VELMORA_ERROR_KEY and zeroed otherwise.  NamedElement and
// JElementWithValue refuse a document with a key they cannot write
// (dialect_keys.h) before any output is opened.
// One file conversion's paths and what its caller asked: the _ex
// functions' options, already checked.  `report`, when not null, gets
// the file's side of the outcome (system_error, input_opened,
// output_existed, kept); the caller has zeroed it.  The paths are narrow
// or, on Windows, UTF-16 (system_path.h); report->kept is in the form of
// the output path (UTF-8 for a UTF-16 one).
struct FileCall {
    CallerPath input_path;
    CallerPath output_path;
    bool dashes = false;
    bool no_clobber = false;  // an existing output is left alone
    ConversionSettings settings;
    const int* cancel = nullptr;
    const char* tag = nullptr;
    velmora_report* report = nullptr;
};

velmora_status convert_json_file(const FileCall& call, bool tell_no_root = false,
                                 velmora_json_report* report = nullptr);
velmora_status convert_xml_file(const FileCall& call, velmora_xml_error* error);
// JSONx (or a sister dialect) to JSON, read as XML to JSON reads (the same
// input front, refusals and findings placed alike) and written as its
// JSON is, but held whole in memory until the text is read to its end:
// the reader finds a refusal only where it stands.
velmora_status convert_jsonx_file(const FileCall& call, velmora_xml_error* error);

// `cancel`: the caller's flag, read as the text is read and written.
// `reason`, when given, is set to why the root was refused on
// VELMORA_NO_ROOT (a fixed text), else to null.
velmora_status convert_json_memory(const char* input, size_t size, char** output, size_t* output_size,
                                   const ConversionSettings& settings = {}, bool tell_no_root = false,
                                   velmora_json_report* report = nullptr, const char** reason = nullptr,
                                   const int* cancel = nullptr);
// With `report`, its warnings are the findings placed in the caller's
// text (which a decoded text's offsets are not).
// `cancel`: the caller's flag, read as the text is read.
velmora_status convert_xml_memory(const char* input, size_t size, char** output, size_t* output_size,
                                  velmora_xml_error* error, const ConversionSettings& settings = {},
                                  velmora_report* report = nullptr, const int* cancel = nullptr);
velmora_status convert_jsonx_memory(const char* input, size_t size, char** output, size_t* output_size,
                                    velmora_xml_error* error, const ConversionSettings& settings,
                                    velmora_report* report, const int* cancel = nullptr);

// The report's warnings from `findings`, offsets located on `text` (the
// caller's, as given).
void report_findings(const Findings& findings, const char* text, velmora_report& report);

// Puts a refused root's reason (a fixed text, or null for none) into the
// report, cut to the room it has.
void put_reason(const char* reason, velmora_report& report);

// The report's warnings from `findings`: each kind's count, and its first
// case where `place(offset)` (a SourcePosition) puts it.
template <typename Place>
void fill_warnings(const Findings& findings, velmora_report& report, Place&& place) {
    for (size_t kind = 0; kind < kFindingKinds; ++kind) {
        const Findings::Slot& slot = findings.slots[kind];
        velmora_warning& warning = report.warnings[kind];
        warning = velmora_warning{};
        warning.count = slot.count;
        if (!slot.count) continue;
        const SourcePosition at = place(slot.offset);
        warning.offset = at.offset;
        warning.line = at.line;
        warning.column = at.column;
    }
}

// The room velmora_json_to_xml reserves at once for the JSONx of
// `document`, read from a copy of `text_size` bytes; at most `ceiling`.
uint64_t json_result_room(const JsonxDocument& document, size_t text_size, uint64_t ceiling);

// Line and column (1-based, column in bytes) of `offset` in `text`.
void locate_offset(const char* text, size_t offset, size_t& line, size_t& column);

}  // namespace velmora
