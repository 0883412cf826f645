#include "entry/conversions.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "convert/json_to_xml.h"
#include "text/memory_sink.h"
#include "system/file_io.h"
#include "system/huge_pages.h"
#include "system/memory_size.h"
#include "convert/xml_to_json.h"
#include "xmlreader/parse_error.h"
#include "xmlwriter/dialect_keys.h"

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

void cut_at_nul(TextBuffer& text) {
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text.shrink(static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
}

// Fills `error` with line and column counted on the parsed text, which the
// parser has rewritten: decoded references and the zero bytes written over
// names' ends add and hide line breaks.  The callers count again on the
// text as it was where they can.  Returns the offset line and column are
// for: the fault's origin, which for a reference's value is its "&".
size_t fill_error(const parse_error& e, const char* text, velmora_xml_error* error) {
    const size_t origin = static_cast<size_t>(e.origin() - text);
    if (!error) return origin;
    std::strncpy(error->message, e.what(), sizeof error->message - 1);
    error->message[sizeof error->message - 1] = '\0';
    error->offset = static_cast<size_t>(e.position() - text);
    locate_offset(text, origin, error->line, error->column);
    return origin;
}

// Runs a conversion step, turning whatever it throws into a status.
template <typename Step>
velmora_status guarded(Step&& step) {
    try {
        return step();
    } catch (const OutputWriteError&) {
        return VELMORA_ERROR_OUTPUT;
    } catch (const std::bad_alloc&) {
        return VELMORA_ERROR_MEMORY;
    } catch (const std::length_error&) {
        // A text or a count too large for the JSON document to hold.
        return VELMORA_ERROR_MEMORY;
    } catch (...) {
        return VELMORA_ERROR_INTERNAL;
    }
}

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

}  // namespace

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

namespace {

// A conversion step that needs the open input too gets it.
template <typename Convert>
velmora_status run_convert(Convert& convert, TextBuffer& text, InputFile& input) {
    if constexpr (std::is_invocable_v<Convert&, TextBuffer&, InputFile&>) {
        return convert(text, input);
    } else {
        return convert(text);
    }
}

// What a read JSON document tells before it is written: VELMORA_NO_ROOT
// with the furthest byte the reader looked at, VELMORA_ERROR_KEY with the
// first key the dialect cannot write, else VELMORA_OK.  `text` is the
// text as read; the key is copied, for the text goes before the report
// is handed back.
velmora_status check_json_document(const JsonxDocument& document, const char* text, velmora_json_report& found) {
    if (!document.has_root()) {
        found.offset = document.examined();
        locate_offset(text, found.offset, found.line, found.column);
        return VELMORA_NO_ROOT;
    }
    std::string_view key;
    if (!find_unwritable_key(document.root(), document.format(), key)) return VELMORA_OK;
    found.key_size = key.size();
    const size_t kept = key.size() < sizeof found.key - 1 ? key.size() : sizeof found.key - 1;
    if (kept) std::memcpy(found.key, key.data(), kept);
    found.key[kept] = '\0';
    return VELMORA_ERROR_KEY;
}

// The report is handed over only for the two statuses it describes.
velmora_status reported(velmora_status status, const velmora_json_report& found, velmora_json_report* report) {
    if (report && (status == VELMORA_NO_ROOT || status == VELMORA_ERROR_KEY)) *report = found;
    return status;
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
// be: `ceiling` bounds it.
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
                                   XmlFormat format, bool tell_no_root, velmora_json_report* report) {
    if (report) *report = velmora_json_report{};
    if ((!input && size) || !output || !output_size) return VELMORA_ERROR_ARGUMENT;
    *output = nullptr;
    *output_size = 0;
    velmora_json_report found{};
    const velmora_status status = guarded([&] {
        const void* nul = size ? std::memchr(input, '\0', size) : nullptr;
        if (nul) size = static_cast<size_t>(static_cast<const char*>(nul) - input);
        TextBuffer text;
        if (!text.assign(input, size)) return VELMORA_ERROR_MEMORY;
        JsonxDocument document(format);
        document.read(text.data(), text.size());
        const velmora_status checked = check_json_document(document, text.data(), found);
        if (checked == VELMORA_ERROR_KEY) return VELMORA_ERROR_KEY;
        // Counted again on the caller's text, which holds no decoded escapes.
        if (checked == VELMORA_NO_ROOT) locate_offset(input, found.offset, found.line, found.column);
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
    return reported(status, found, report);
}

velmora_status convert_xml_memory(const char* input, size_t size, char** output, size_t* output_size,
                                  velmora_xml_error* error) {
    if ((!input && size) || !output || !output_size) return VELMORA_ERROR_ARGUMENT;
    *output = nullptr;
    *output_size = 0;
    return guarded([&] {
        TextBuffer text;
        if (!text.assign(input, size)) return VELMORA_ERROR_MEMORY;
        MemorySink json;
        json.expect(size + 4096);
        try {
            xml_to_json(text.data(), json.sink(), text.size());
        } catch (const parse_error& e) {
            const size_t origin = fill_error(e, text.data(), error);
            // The caller's text is unchanged and, as the copy, ends at its
            // first NUL or at `size`: the origin lies within it.
            if (error && origin <= size) locate_offset(input, origin, error->line, error->column);
            return VELMORA_ERROR_SYNTAX;
        }
        *output = json.release(*output_size);
        return VELMORA_OK;
    });
}

}  // namespace velmora
