// The file frame: input read whole, converted, output written.
#include "entry/conversions.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "convert/json_to_xml.h"
#include "convert/jsonx_to_json.h"
#include "convert/xml_to_json.h"
#include "entry/conversion_steps.h"
#include "entry/xml_input.h"
#include "system/file_io.h"
#include "memory/page_advice.h"
#include "system/memory_size.h"
#include "system/output_target.h"
#include "text/cancel_check.h"
#include "text/memory_sink.h"
#include "xmlreader/parse_error.h"

namespace velmora {

namespace {

// The reader's TextRelease hook for a file's text, whose stretches
// without strings it has passed are given back at once.
void release_text(void*, char* begin, size_t size) { release_pages(begin, size); }

// A conversion step that needs the open input too gets it.
template <typename Convert>
velmora_status run_convert(Convert& convert, TextBuffer& text, InputFile& input) {
    if constexpr (std::is_invocable_v<Convert&, TextBuffer&, InputFile&>) {
        return convert(text, input);
    } else {
        return convert(text);
    }
}

velmora_status read_status(ReadResult result) {
    switch (result) {
        case ReadResult::Ok: return VELMORA_OK;
        case ReadResult::OutOfMemory: return VELMORA_ERROR_MEMORY;
        case ReadResult::Cancelled: return VELMORA_CANCELLED;
        case ReadResult::CannotOpen:
        case ReadResult::CannotRead: break;
    }
    return VELMORA_ERROR_INPUT;
}

velmora_status output_status(OutputStep step) {
    switch (step) {
        case OutputStep::Ok: return VELMORA_OK;
        case OutputStep::Exists: return VELMORA_OUTPUT_EXISTS;
        case OutputStep::Cancelled: return VELMORA_CANCELLED;
        case OutputStep::Failed: break;
    }
    return VELMORA_ERROR_OUTPUT;
}

// What the call's report tells of the files.
struct FileOutcome {
    int reason = 0;  // the system's, for VELMORA_ERROR_INPUT and _OUTPUT
    bool input_opened = false;
    bool output_existed = false;
    std::string kept;
    uint64_t kept_size = 0;
};

void fill_report(velmora_report& report, const FileOutcome& outcome, velmora_status status) {
    if (status == VELMORA_ERROR_INPUT || status == VELMORA_ERROR_OUTPUT)
        report.system_error = static_cast<unsigned long>(static_cast<unsigned>(outcome.reason));
    report.input_opened = status == VELMORA_ERROR_INPUT && outcome.input_opened;
    report.output_existed = outcome.output_existed;
    const size_t kept = outcome.kept.size() < sizeof report.kept - 1 ? outcome.kept.size() : sizeof report.kept - 1;
    std::memcpy(report.kept, outcome.kept.data(), kept);
    report.kept[kept] = '\0';
    report.kept_size = outcome.kept_size;
}

// The report's warnings, located on the file as it was read where it can
// be read again, else on the text.
void locate_findings(const Findings& findings, InputFile& input, const TextBuffer& text, velmora_report& report) {
    fill_warnings(findings, report, [&](size_t offset) {
        SourcePosition at;
        at.offset = offset;
        if (!input.locate(offset, at.line, at.column))
            locate_offset(text.data(), offset < text.size() ? offset : text.size(), at.line, at.column);
        return at;
    });
}

// The frame both file conversions share: the input opened, the output
// probed (the other way round when asked not to clobber), the input read whole and converted by `convert` (which may
// refuse), and only then the output opened and filled by `write`, and
// put in place (output_target.h).  The input stays open until the end,
// but for a rename over it.
//
// With `xml` the input is read untranslated, for `convert` to make the
// reader's text with it (XmlInput::from_file), and the findings are
// placed by it.
//
// On VELMORA_ERROR_INPUT or VELMORA_ERROR_OUTPUT the thread's system error
// is the reason the file gave, set again after the clean-up.
template <typename Convert, typename Write>
velmora_status convert_file(const FileCall& call, Convert&& convert, Write&& write, XmlInput* xml = nullptr) {
    if (!call.input_path.given() || !call.output_path.given()) return VELMORA_ERROR_ARGUMENT;
    FileOutcome outcome;
    const velmora_status status = guarded([&] {
        const SystemPath input_path(call.input_path);
        const SystemPath output_path(call.output_path);
        // Declared before the files, so that it acts last: whatever this
        // call created and did not put in place goes once every file is
        // closed.
        OutputTarget target;
        InputFile input;
        TextBuffer text;
        // The findings are placed while the input is still open: putting
        // the output in place may close it first (a rename over it).
        bool placed = false;
        const auto place_findings = [&] {
            if (placed || !call.report || !call.settings.findings) return;
            placed = true;
            if (xml) {
                xml->place_findings(*call.settings.findings, *call.report);
            } else {
                locate_findings(*call.settings.findings, input, text, *call.report);
            }
        };
        const auto settle = [&](velmora_status result) {
            place_findings();
            outcome.output_existed = target.existed();
            outcome.kept = reported_path(target.kept(), call.output_path.is_wide());
            outcome.kept_size = target.kept_size();
            return result;
        };
        OutputRequest request;
        request.path = output_path.c_str();
        request.dashes = call.dashes;
        request.no_clobber = call.no_clobber;
        request.cancel = call.cancel;
        request.tag = call.tag;
        // Asked not to clobber, an existing output is left before the
        // input is even opened: a FIFO without a writer would hold the
        // call there, and a skipped file is not read.  Otherwise a missing
        // input is named first.
        OutputStep probed = OutputStep::Ok;
        if (call.no_clobber) probed = target.probe(request);
        if (probed == OutputStep::Ok && !input.open(input_path.c_str(), call.dashes, call.cancel)) {
            outcome.reason = input.error();
            return input.cancelled() ? VELMORA_CANCELLED : VELMORA_ERROR_INPUT;
        }
        if (probed == OutputStep::Ok && !call.no_clobber) probed = target.probe(request);
        if (probed != OutputStep::Ok) {
            outcome.reason = target.error();
            return settle(output_status(probed));
        }
        const velmora_status read = read_status(xml ? input.read_untranslated(text) : input.read_all(text));
        if (read != VELMORA_OK) {
            outcome.reason = input.error();
            outcome.input_opened = true;
            return settle(input.cancelled() ? VELMORA_CANCELLED : read);
        }
        throw_if_cancelled(call.cancel);
        const velmora_status converted = run_convert(convert, text, input);
        if (converted != VELMORA_OK) return settle(converted);
        throw_if_cancelled(call.cancel);
        OutputFile output(target, call.cancel);
        OutputStep written = OutputStep::Failed;
        if (output.open()) {
            try {
                write(output);
                place_findings();
                written = output.finish(input);
            } catch (const OutputWriteError&) {
                // Only stops the writer: the target keeps why.
            }
        } else if (target.cancelled()) {
            written = OutputStep::Cancelled;
        }
        outcome.reason = target.error();
        return settle(output_status(written));
    });
    if (call.report) fill_report(*call.report, outcome, status);
    if (status == VELMORA_ERROR_INPUT || status == VELMORA_ERROR_OUTPUT) set_system_error(outcome.reason);
    return status;
}

}  // namespace

// The converters are made under the guard too: making them may run out of
// memory.
velmora_status convert_json_file(const FileCall& given, bool tell_no_root, velmora_json_report* report) {
    if (report) *report = velmora_json_report{};
    velmora_json_report found{};
    Findings findings;
    FileCall call = given;
    call.settings.findings = &findings;
    const char* reason = nullptr;
    const velmora_status status = guarded([&] {
        JsonxDocument document(call.settings);
        const auto convert = [&](TextBuffer& text, InputFile& input) {
            // A NUL or a 0x1A ends the text; whatever came after it is
            // text after the root.
            const bool cut = cut_at_nul(text) || text.followed();
            // The text of a regular file is never needed whole again: a
            // refusal's line and column are counted on the file.  So the
            // stretches the tree keeps nothing of (most of a document's
            // numbers) go back as the reader passes them, and do not stay
            // resident next to the whole tree.  Standard input, which
            // cannot be read again, stays whole.
            static constexpr TextRelease kReleaseText{release_text, nullptr};
            document.read(text.data(), text.size(), input.can_locate() ? &kReleaseText : nullptr, call.cancel);
            if (cut) document.note_cut_text(text.size());
            reason = document.reason();
            const velmora_status checked = check_json_document(document, text.data(), found);
            if (checked == VELMORA_ERROR_KEY) return checked;
            // Strings are decoded in place, so an escaped line feed before
            // the stop would count as a line: the file, read again, holds
            // the text as written.  Only a file changed since it was read
            // keeps the count on the text, in which released stretches
            // hold no line feeds any more.
            if (checked == VELMORA_NO_ROOT) {
                input.locate(found.offset, found.line, found.column);
                if (call.settings.strict) return VELMORA_NO_ROOT;
            }
            if (call.settings.strict && findings.any()) return VELMORA_ERROR_UNFAITHFUL;
            return document.may_fit(physical_memory_size()) ? VELMORA_OK : VELMORA_ERROR_MEMORY;
        };
        const auto write = [&](OutputFile& output) {
            // The writer makes the file's line ends itself: CR LF, or LF
            // when asked.
            output.take_crlf_text();
            if (call.settings.lf) {
                document.write(output.sink(), LineEnd::Lf);
                output.sink().put('\n');
            } else {
                document.write(output.sink(), LineEnd::CrLf);
                output.sink().append("\r\n", 2);
            }
        };
        const velmora_status written = convert_file(call, convert, write);
        return written == VELMORA_OK && !document.has_root() && tell_no_root ? VELMORA_NO_ROOT : written;
    });
    if (call.report && status == VELMORA_NO_ROOT) put_reason(reason, *call.report);
    return reported(status, found, report);
}

namespace {

// The frame of both XML readers' file conversions, around convert_file:
// the file's bytes made the reader's text (XmlInput, which places the
// refusals and findings in them), that text read by
// `read(text, size, followed)`, which raises parse_error for a refusal,
// and only then the output opened and filled by `write(sink)`: JSON whose
// line ends are LF, CR LF in the file unless LF is asked for, with one
// line end after it.  call.settings.findings must be set.
template <typename Read, typename Write>
velmora_status convert_xml_text_file(const FileCall& call, velmora_xml_error* error, Read&& read, Write&& write) {
    const Findings& findings = *call.settings.findings;
    XmlInput xml;
    const auto convert = [&](TextBuffer& bytes, InputFile& input) {
        const velmora_status made = xml.from_file(bytes, input, call.settings, error);
        if (made != VELMORA_OK) return made;
        // A text copied unconverted is refused before it is parsed.
        if (call.settings.strict && findings.any()) return VELMORA_ERROR_UNFAITHFUL;
        TextBuffer& text = xml.text();
        try {
            read(text.data(), text.size(), xml.followed());
        } catch (const parse_error& e) {
            xml.place_error(e, error);
            return VELMORA_ERROR_SYNTAX;
        }
        if (call.settings.strict && findings.any()) return VELMORA_ERROR_UNFAITHFUL;
        return VELMORA_OK;
    };
    const auto put = [&](OutputFile& output) {
        if (call.settings.lf) output.take_crlf_text();
        write(output.sink());
        output.sink().put('\n');
    };
    return convert_file(call, convert, put, &xml);
}

}  // namespace

velmora_status convert_xml_file(const FileCall& given, velmora_xml_error* error) {
    Findings findings;
    FileCall call = given;
    call.settings.findings = &findings;
    return guarded([&] {
        JsonFromXml json(call.settings);
        return convert_xml_text_file(
            call, error, [&](char* text, size_t size, bool followed) { json.read(text, size, call.cancel, followed); },
            [&](TextSink& sink) { json.write(sink); });
    });
}

velmora_status convert_jsonx_file(const FileCall& given, velmora_xml_error* error) {
    Findings findings;
    FileCall call = given;
    call.settings.findings = &findings;
    return guarded([&] {
        MemorySink json;
        return convert_xml_text_file(
            call, error,
            [&](char* text, size_t size, bool followed) {
                json.expect(xml_json_room(size));
                jsonx_to_json(text, size, call.settings, json.sink(), call.cancel, followed);
            },
            [&](TextSink& sink) { sink.append(json.data(), json.size()); });
    });
}

}  // namespace velmora
