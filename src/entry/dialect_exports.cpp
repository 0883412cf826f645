// The JSON-to-XML exports that take a dialect.  They follow the frame of
// velmora_json2xml_file and velmora_json_to_xml step for step; the frame is
// repeated here rather than shared so that the two-function surface and its
// file handling stay in one file of their own.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "entry/json_to_xml.h"
#include "platform/file_io.h"
#include "platform/memory_sink.h"
#include "platform/memory_size.h"
#include "velmora.h"

using namespace velmora;

namespace {

// A C caller may pass any int, which in C++ is no valid enumeration value:
// its bytes are read as the int they are before any comparison.
bool known_format(const velmora_xml_format& format) {
    static_assert(sizeof(velmora_xml_format) == sizeof(int), "a C enum is an int");
    int number = 0;
    std::memcpy(&number, &format, sizeof number);
    return number >= VELMORA_FORMAT_JSONX && number <= VELMORA_FORMAT_NAMED;
}

// The public numbers are those of XmlFormat.
XmlFormat writer_format(velmora_xml_format format) { return static_cast<XmlFormat>(format); }

template <typename Step>
velmora_status guarded(Step&& step) {
    try {
        return step();
    } catch (const OutputWriteError&) {
        return VELMORA_ERROR_OUTPUT;
    } catch (const std::bad_alloc&) {
        return VELMORA_ERROR_MEMORY;
    } catch (...) {
        return VELMORA_ERROR_INTERNAL;
    }
}

// A failure after the output was opened must not leave behind a file this
// call created.  Declared before the OutputFile, so it acts after the close.
class CreatedOutput {
public:
    explicit CreatedOutput(const char* path) {
        std::error_code ec;
        if (std::strcmp(path, "-") != 0 && !std::filesystem::exists(std::filesystem::status(path, ec)))
            path_ = path;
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

velmora_status read_input(InputFile& input, const char* path, TextBuffer& text) {
    if (!input.open(path, true)) return VELMORA_ERROR_INPUT;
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

}  // namespace

extern "C" {

velmora_status VELMORA_CALL velmora_json2xml_file_format(const char* input_path, const char* output_path,
                                                         velmora_xml_format format) {
    if (!input_path || !output_path || !known_format(format)) return VELMORA_ERROR_ARGUMENT;
    return guarded([&] {
        InputFile input;
        TextBuffer text;
        const velmora_status read = read_input(input, input_path, text);
        if (read != VELMORA_OK) return read;
        cut_at_nul(text);
        JsonxDocument document(writer_format(format));
        document.read(text.data(), text.size());
        if (!document.may_fit(physical_memory_size())) return VELMORA_ERROR_MEMORY;
        CreatedOutput created(output_path);
        OutputFile output;
        if (!output.open(output_path, true)) return VELMORA_ERROR_OUTPUT;
        // The writer makes the file's CR LF line ends itself.
        output.take_crlf_text();
        document.write(output.sink(), LineEnd::CrLf);
        output.sink().append("\r\n", 2);
        const bool written = output.finish();
        input.close();
        if (written) created.keep();
        return written ? VELMORA_OK : VELMORA_ERROR_OUTPUT;
    });
}

velmora_status VELMORA_CALL velmora_json_to_xml_format(const char* input, size_t size, char** output,
                                                       size_t* output_size, velmora_xml_format format) {
    if ((!input && size) || !output || !output_size) return VELMORA_ERROR_ARGUMENT;
    *output = nullptr;
    *output_size = 0;
    if (!known_format(format)) return VELMORA_ERROR_ARGUMENT;
    return guarded([&] {
        const void* nul = size ? std::memchr(input, '\0', size) : nullptr;
        if (nul) size = static_cast<size_t>(static_cast<const char*>(nul) - input);
        TextBuffer text;
        if (!text.assign(input, size)) return VELMORA_ERROR_MEMORY;
        JsonxDocument document(writer_format(format));
        document.read(text.data(), text.size());
        if (!document.may_fit(physical_memory_size())) return VELMORA_ERROR_MEMORY;
        MemorySink xml;
        document.write(xml.sink());
        *output = xml.release(*output_size);
        return VELMORA_OK;
    });
}

}  // extern "C"
