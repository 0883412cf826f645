// The file frame: input read whole, converted, output written.
#include "entry/conversions.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <string_view>

#include "convert/json_to_xml.h"
#include "convert/xml_to_json.h"
#include "entry/conversion_steps.h"
#include "system/file_io.h"
#include "memory/page_advice.h"
#include "system/memory_size.h"
#include "xmlreader/parse_error.h"

namespace velmora {

namespace {

velmora_status read_input(InputFile& input, const char* path, bool dashes, TextBuffer& text) {
    if (!input.open(path, dashes)) return VELMORA_ERROR_INPUT;
    switch (input.read_all(text)) {
        case ReadResult::Ok: return VELMORA_OK;
        case ReadResult::OutOfMemory: return VELMORA_ERROR_MEMORY;
        case ReadResult::CannotOpen:
        case ReadResult::CannotRead: break;
    }
    return VELMORA_ERROR_INPUT;
}

// The reader's TextRelease hook for a file's text, whose stretches
// without strings it has passed are given back at once.
void release_text(void*, char* begin, size_t size) { release_pages(begin, size); }

// Once the output is open, running out of memory or a failed write still
// ends the call with a failure, after the file was created or truncated.
// When this call created the file, it is removed again, so that a failed
// conversion leaves an absent output path absent.  Declared before the
// OutputFile, it acts after the file is closed.
class CreatedOutput {
public:
    CreatedOutput(const char* path, bool dashes) {
        std::error_code ec;
        const bool is_stream = dashes && std::strcmp(path, "-") == 0;
        if (!is_stream && !std::filesystem::exists(std::filesystem::status(path, ec))) path_ = path;
    }
    CreatedOutput(const CreatedOutput&) = delete;
    CreatedOutput& operator=(const CreatedOutput&) = delete;
    ~CreatedOutput() {
        if (path_) std::remove(path_);
    }
    void keep() { path_ = nullptr; }

private:
    const char* path_ = nullptr;
};

// A conversion step that needs the open input too gets it.
template <typename Convert>
velmora_status run_convert(Convert& convert, TextBuffer& text, InputFile& input) {
    if constexpr (std::is_invocable_v<Convert&, TextBuffer&, InputFile&>) {
        return convert(text, input);
    } else {
        return convert(text);
    }
}

// The frame both file conversions share: the input opened and read whole,
// converted by `convert` (which may refuse), and only then the output
// opened and filled by `write`.  The input stays open until the end, but
// for an output that is the input itself: that is written to a temporary
// file, which replaces it once complete (OutputFile::open).
//
// On VELMORA_ERROR_INPUT or VELMORA_ERROR_OUTPUT the thread's system error
// is the reason the file gave, set again after the clean-up.
template <typename Convert, typename Write>
velmora_status convert_file(const char* input_path, const char* output_path, bool dashes, Convert&& convert,
                            Write&& write) {
    if (!input_path || !output_path) return VELMORA_ERROR_ARGUMENT;
    int reason = 0;
    const velmora_status status = guarded([&] {
        InputFile input;
        TextBuffer text;
        const velmora_status read = read_input(input, input_path, dashes, text);
        reason = input.error();
        if (read != VELMORA_OK) return read;
        const velmora_status converted = run_convert(convert, text, input);
        if (converted != VELMORA_OK) return converted;
        CreatedOutput created(output_path, dashes);
        OutputFile output;
        const bool opened = output.open(output_path, dashes, &input);
        if (opened) {
            try {
                write(output);
            } catch (const OutputWriteError&) {
                // Only stops the writer: the file keeps why, finish() fails.
            }
        }
        const bool written = opened && output.finish();
        reason = output.error();
        input.close();
        if (written) created.keep();
        return written ? VELMORA_OK : VELMORA_ERROR_OUTPUT;
    });
    if (status == VELMORA_ERROR_INPUT || status == VELMORA_ERROR_OUTPUT) set_system_error(reason);
    return status;
}

}  // namespace

// The converters are made under the guard too: making them may run out of
// memory.
velmora_status convert_json_file(const char* input_path, const char* output_path, bool dashes,
                                 XmlFormat format, bool tell_no_root, velmora_json_report* report) {
    if (report) *report = velmora_json_report{};
    velmora_json_report found{};
    const velmora_status status = guarded([&] {
        JsonxDocument document(format);
        const auto convert = [&](TextBuffer& text, InputFile& input) {
            cut_at_nul(text);
            // The text of a regular file is never needed whole again: a
            // refusal's line and column are counted on the file.  So the
            // stretches the tree keeps nothing of (most of a document's
            // numbers) go back as the reader passes them, and do not stay
            // resident next to the whole tree.  Standard input, which
            // cannot be read again, stays whole.
            static constexpr TextRelease kReleaseText{release_text, nullptr};
            document.read(text.data(), text.size(), input.can_locate() ? &kReleaseText : nullptr);
            const velmora_status checked = check_json_document(document, text.data(), found);
            if (checked == VELMORA_ERROR_KEY) return checked;
            // Strings are decoded in place, so an escaped line feed before
            // the stop would count as a line: the file, read again, holds
            // the text as written.  Only a file changed since it was read
            // keeps the count on the text, in which released stretches
            // hold no line feeds any more.
            if (checked == VELMORA_NO_ROOT) input.locate(found.offset, found.line, found.column);
            return document.may_fit(physical_memory_size()) ? VELMORA_OK : VELMORA_ERROR_MEMORY;
        };
        const auto write = [&](OutputFile& output) {
            // The writer makes the file's CR LF line ends itself.
            output.take_crlf_text();
            document.write(output.sink(), LineEnd::CrLf);
            output.sink().append("\r\n", 2);
        };
        const velmora_status written = convert_file(input_path, output_path, dashes, convert, write);
        return written == VELMORA_OK && !document.has_root() && tell_no_root ? VELMORA_NO_ROOT : written;
    });
    return reported(status, found, report);
}

velmora_status convert_xml_file(const char* input_path, const char* output_path, bool dashes,
                                velmora_xml_error* error) {
    return guarded([&] {
        JsonFromXml json;
        const auto convert = [&](TextBuffer& text, InputFile& input) {
            try {
                json.read(text.data(), text.size());
            } catch (const parse_error& e) {
                const size_t origin = fill_error(e, text.data(), error);
                // The file still holds the text as it was; standard input,
                // or a file that changed, keeps the count made above.
                if (error) input.locate(origin, error->line, error->column);
                return VELMORA_ERROR_SYNTAX;
            }
            return VELMORA_OK;
        };
        const auto write = [&](OutputFile& output) {
            json.write(output.sink());
            output.sink().put('\n');
        };
        return convert_file(input_path, output_path, dashes, convert, write);
    });
}

}  // namespace velmora
