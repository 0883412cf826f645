// The library's C surface.  Every function here is noexcept in effect:
// the conversions below report every failure as a status.
#include <cstdlib>
#include <cstring>

#include "entry/conversions.h"
#include "system/output_target.h"
#include "velmora.h"

using namespace velmora;

namespace {

// A C caller may pass any int, which in C++ need not be a valid value of
// the enumeration: its bytes are read as the int they are.
int format_number(const velmora_xml_format& format) {
    static_assert(sizeof(velmora_xml_format) == sizeof(int), "a C enum is an int");
    int number = 0;
    std::memcpy(&number, &format, sizeof number);
    return number;
}

bool known_format(const velmora_xml_format& format) {
    const int number = format_number(format);
    return number >= VELMORA_FORMAT_JSONX && number <= VELMORA_FORMAT_NAMED;
}

// The public numbers are those of the writer's dialects.
XmlFormat writer_format(velmora_xml_format format) { return static_cast<XmlFormat>(format); }

// The paths of a call of the functions that came before the options.
FileCall plain_call(const char* input_path, const char* output_path, bool dashes) {
    FileCall call;
    call.input_path = input_path;
    call.output_path = output_path;
    call.dashes = dashes;
    return call;
}

constexpr uint32_t kKnownFlags = VELMORA_STRICT | VELMORA_NO_CLOBBER;

// Reads a caller's options as far as its `size` reaches; what lies beyond
// keeps its default.  VELMORA_OK, or the status that refuses them.
velmora_status read_options(const velmora_options* given, velmora_options& options) {
    options = velmora_options{};
    options.size = sizeof options;
    if (!given) return VELMORA_OK;
    size_t size = 0;
    std::memcpy(&size, given, sizeof size);
    if (size < sizeof(size_t)) return VELMORA_ERROR_ARGUMENT;
    std::memcpy(&options, given, size < sizeof options ? size : sizeof options);
    options.size = sizeof options;
    if (options.flags & ~kKnownFlags) return VELMORA_ERROR_ARGUMENT;
    if (options.temporary_tag && !valid_temporary_tag(options.temporary_tag)) return VELMORA_ERROR_ARGUMENT;
    return VELMORA_OK;
}

// The report is filled whole inside and handed over as far as the
// caller's `size` reaches.
class ReportOut {
public:
    explicit ReportOut(velmora_report* given) : given_(given) {
        if (given_) std::memcpy(&size_, given_, sizeof size_);
    }
    bool refused() const { return given_ && size_ < sizeof(size_t); }
    velmora_report& full() { return full_; }
    velmora_status hand_over(velmora_status status) {
        if (given_ && !refused()) {
            full_.size = size_;
            std::memcpy(given_, &full_, size_ < sizeof full_ ? size_ : sizeof full_);
        }
        return status;
    }

private:
    velmora_report* given_;
    size_t size_ = 0;
    velmora_report full_{};
};

template <typename Run>
velmora_status file_ex(const char* input_path, const char* output_path, const velmora_options* given,
                       velmora_report* report, bool json, Run&& run) {
    ReportOut out(report);
    if (out.refused()) return VELMORA_ERROR_ARGUMENT;
    velmora_options options;
    const velmora_status checked = read_options(given, options);
    if (checked != VELMORA_OK) return out.hand_over(checked);
    if (json && format_number(options.format) != 0 && !known_format(options.format))
        return out.hand_over(VELMORA_ERROR_FORMAT);
    FileCall call = plain_call(input_path, output_path, true);
    call.strict = (options.flags & VELMORA_STRICT) != 0;
    call.no_clobber = (options.flags & VELMORA_NO_CLOBBER) != 0;
    call.cancel = options.cancel;
    call.tag = options.temporary_tag;
    call.report = &out.full();
    return out.hand_over(run(call, options, out.full()));
}

// Every in-memory function leaves a caller's output empty on a failure,
// also when it refuses its arguments: whichever pointers it was given are
// cleared first.
void clear_output(char** output, size_t* output_size) {
    if (output) *output = nullptr;
    if (output_size) *output_size = 0;
}

}  // namespace

extern "C" {

int32_t VELMORA_CALL ConvertJson2XML(const char* input_path, const char* output_path) {
    return convert_json_file(plain_call(input_path, output_path, false)) == VELMORA_OK ? 1 : 0;
}

int32_t VELMORA_CALL ConvertXML2Json(const char* input_path, const char* output_path) {
    return convert_xml_file(plain_call(input_path, output_path, false), nullptr) == VELMORA_OK ? 1 : 0;
}

velmora_status VELMORA_CALL velmora_json2xml_file(const char* input_path, const char* output_path) {
    return convert_json_file(plain_call(input_path, output_path, true));
}

velmora_status VELMORA_CALL velmora_xml2json_file(const char* input_path, const char* output_path,
                                                  velmora_xml_error* error) {
    return convert_xml_file(plain_call(input_path, output_path, true), error);
}

velmora_status VELMORA_CALL velmora_json_to_xml(const char* input, size_t size, char** output,
                                                size_t* output_size) {
    clear_output(output, output_size);
    return convert_json_memory(input, size, output, output_size);
}

velmora_status VELMORA_CALL velmora_xml_to_json(const char* input, size_t size, char** output,
                                                size_t* output_size, velmora_xml_error* error) {
    clear_output(output, output_size);
    return convert_xml_memory(input, size, output, output_size, error);
}

velmora_status VELMORA_CALL velmora_json2xml_file_format(const char* input_path, const char* output_path,
                                                         velmora_xml_format format) {
    if (!known_format(format)) return VELMORA_ERROR_FORMAT;
    return convert_json_file(plain_call(input_path, output_path, true), writer_format(format));
}

velmora_status VELMORA_CALL velmora_json_to_xml_format(const char* input, size_t size, char** output,
                                                       size_t* output_size, velmora_xml_format format) {
    clear_output(output, output_size);
    if (!known_format(format)) return VELMORA_ERROR_FORMAT;
    return convert_json_memory(input, size, output, output_size, writer_format(format));
}

velmora_status VELMORA_CALL velmora_json2xml_file_report(const char* input_path, const char* output_path,
                                                         velmora_xml_format format, velmora_json_report* report) {
    if (report) *report = velmora_json_report{};
    if (!known_format(format)) return VELMORA_ERROR_FORMAT;
    return convert_json_file(plain_call(input_path, output_path, true), writer_format(format), true, report);
}

velmora_status VELMORA_CALL velmora_json_to_xml_report(const char* input, size_t size, char** output,
                                                       size_t* output_size, velmora_xml_format format,
                                                       velmora_json_report* report) {
    clear_output(output, output_size);
    if (report) *report = velmora_json_report{};
    if (!known_format(format)) return VELMORA_ERROR_FORMAT;
    return convert_json_memory(input, size, output, output_size, writer_format(format), true, report);
}

velmora_status VELMORA_CALL velmora_json2xml_file_ex(const char* input_path, const char* output_path,
                                                     const velmora_options* options, velmora_report* report) {
    return file_ex(input_path, output_path, options, report, true,
                   [](const FileCall& call, const velmora_options& o, velmora_report& full) {
                       const XmlFormat format =
                           format_number(o.format) == 0 ? XmlFormat::Jsonx : writer_format(o.format);
                       return convert_json_file(call, format, true, &full.json);
                   });
}

velmora_status VELMORA_CALL velmora_xml2json_file_ex(const char* input_path, const char* output_path,
                                                     const velmora_options* options, velmora_report* report) {
    return file_ex(input_path, output_path, options, report, false,
                   [](const FileCall& call, const velmora_options&, velmora_report& full) {
                       return convert_xml_file(call, &full.xml_error);
                   });
}

void VELMORA_CALL velmora_free(char* output) { std::free(output); }

const char* VELMORA_CALL velmora_status_text(velmora_status status) {
    // Any int from a C caller: switched on as the int it is.
    static_assert(sizeof(velmora_status) == sizeof(int), "a C enum is an int");
    int number = 0;
    std::memcpy(&number, &status, sizeof number);
    switch (number) {
        case VELMORA_OK: return "ok";
        case VELMORA_ERROR_ARGUMENT: return "missing argument";
        case VELMORA_ERROR_INPUT: return "cannot open input";
        case VELMORA_ERROR_OUTPUT: return "cannot write output";
        case VELMORA_ERROR_SYNTAX: return "malformed XML";
        case VELMORA_ERROR_MEMORY: return "out of memory";
        case VELMORA_ERROR_INTERNAL: return "internal error";
        case VELMORA_ERROR_FORMAT: return "unknown format";
        case VELMORA_ERROR_KEY: return "a key cannot be written in this dialect";
        case VELMORA_NO_ROOT: return "the JSON root could not be read";
        case VELMORA_CANCELLED: return "cancelled";
        case VELMORA_OUTPUT_EXISTS: return "the output exists";
    }
    return "unknown status";
}

const char* VELMORA_CALL velmora_version(void) { return VELMORA_VERSION_STRING; }

}  // extern "C"
