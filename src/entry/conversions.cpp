#include "entry/conversions.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <new>
#include <stdexcept>

#include "convert/json_to_xml.h"
#include "text/memory_sink.h"
#include "system/file_io.h"
#include "system/memory_size.h"
#include "convert/xml_to_json.h"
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

void cut_at_nul(TextBuffer& text) {
    if (const void* nul = std::memchr(text.data(), '\0', text.size()))
        text.shrink(static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
}

void fill_error(const parse_error& e, const char* text, velmora_xml_error* error) {
    if (!error) return;
    std::strncpy(error->message, e.what(), sizeof error->message - 1);
    error->message[sizeof error->message - 1] = '\0';
    error->offset = static_cast<size_t>(e.position() - text);
    locate_offset(text, error->offset, error->line, error->column);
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
    for (const char* p = text; (p = static_cast<const char*>(std::memchr(p, '\n', offset - (p - text))));) {
        ++line;
        ++p;
        line_start = static_cast<size_t>(p - text);
    }
    column = offset - line_start + 1;
}

namespace {

// The frame both file conversions share: the input opened and read whole,
// converted by `convert` (which may refuse), and only then the output
// opened and filled by `write`.  The input stays open until the end.
template <typename Convert, typename Write>
velmora_status convert_file(const char* input_path, const char* output_path, bool dashes, Convert&& convert,
                            Write&& write) {
    if (!input_path || !output_path) return VELMORA_ERROR_ARGUMENT;
    return guarded([&] {
        InputFile input;
        TextBuffer text;
        const velmora_status read = read_input(input, input_path, dashes, text);
        if (read != VELMORA_OK) return read;
        const velmora_status converted = convert(text);
        if (converted != VELMORA_OK) return converted;
        CreatedOutput created(output_path, dashes);
        OutputFile output;
        if (!output.open(output_path, dashes)) return VELMORA_ERROR_OUTPUT;
        write(output);
        const bool written = output.finish();
        input.close();
        if (written) created.keep();
        return written ? VELMORA_OK : VELMORA_ERROR_OUTPUT;
    });
}

}  // namespace

// The converters are made under the guard too: making them may run out of
// memory.
velmora_status convert_json_file(const char* input_path, const char* output_path, bool dashes,
                                 XmlFormat format) {
    return guarded([&] {
        JsonxDocument document(format);
        const auto convert = [&](TextBuffer& text) {
            cut_at_nul(text);
            document.read(text.data(), text.size());
            return document.may_fit(physical_memory_size()) ? VELMORA_OK : VELMORA_ERROR_MEMORY;
        };
        const auto write = [&](OutputFile& output) {
            // The writer makes the file's CR LF line ends itself.
            output.take_crlf_text();
            document.write(output.sink(), LineEnd::CrLf);
            output.sink().append("\r\n", 2);
        };
        return convert_file(input_path, output_path, dashes, convert, write);
    });
}

velmora_status convert_xml_file(const char* input_path, const char* output_path, bool dashes,
                                velmora_xml_error* error) {
    return guarded([&] {
        JsonFromXml json;
        const auto convert = [&](TextBuffer& text) {
            try {
                json.read(text.data());
            } catch (const parse_error& e) {
                fill_error(e, text.data(), error);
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

velmora_status convert_json_memory(const char* input, size_t size, char** output, size_t* output_size,
                                   XmlFormat format) {
    if ((!input && size) || !output || !output_size) return VELMORA_ERROR_ARGUMENT;
    *output = nullptr;
    *output_size = 0;
    return guarded([&] {
        const void* nul = size ? std::memchr(input, '\0', size) : nullptr;
        if (nul) size = static_cast<size_t>(static_cast<const char*>(nul) - input);
        TextBuffer text;
        if (!text.assign(input, size)) return VELMORA_ERROR_MEMORY;
        JsonxDocument document(format);
        document.read(text.data(), text.size());
        if (!document.may_fit(physical_memory_size())) return VELMORA_ERROR_MEMORY;
        MemorySink xml;
        // Room for the whole result at once: a buffer that grows copies
        // what it holds, into memory touched for the first time.  Memory
        // only becomes real where it is written, but a reservation far
        // beyond the machine's memory could be refused where the result
        // itself would not be.
        const uint64_t expected = document.expected_size();
        const uint64_t ceiling = physical_memory_size() / 2;
        const uint64_t room = expected < ceiling ? expected : ceiling;
        try {
            xml.expect(room < SIZE_MAX ? static_cast<size_t>(room) : SIZE_MAX - 1);
        } catch (const std::bad_alloc&) {
            // Only a guess: the buffer grows as it fills instead.
        }
        document.write(xml.sink());
        *output = xml.release(*output_size);
        return VELMORA_OK;
    });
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
            xml_to_json(text.data(), json.sink());
        } catch (const parse_error& e) {
            fill_error(e, text.data(), error);
            return VELMORA_ERROR_SYNTAX;
        }
        *output = json.release(*output_size);
        return VELMORA_OK;
    });
}

}  // namespace velmora
