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
template <typename Enum>
int enum_number(const Enum& value) {
    // The copy below takes sizeof(int) bytes from the value, so an enumeration of another size
    // would be read past its end or in part. This stops the build instead.
    static_assert(sizeof(Enum) == sizeof(int), "a C enum is an int");
    int number = 0;
    std::memcpy(&number, &value, sizeof number);
    return number;
}

int format_number(const velmora_xml_format& format) { return enum_number(format); }

// A test of the two ends, so it holds only while the formats between them are numbered without
// gaps. A format added after VELMORA_FORMAT_NAMED has to move the upper end, or it is refused.
bool known_format(const velmora_xml_format& format) {
    const int number = format_number(format);
    return number >= VELMORA_FORMAT_JSONX && number <= VELMORA_FORMAT_NAMED;
}

// The public numbers are those of the writer's dialects.
XmlFormat writer_format(velmora_xml_format format) { return static_cast<XmlFormat>(format); }

// The paths of a call of the functions that came before the options:
// narrow, or on Windows UTF-16 for the ...W functions.
FileCall plain_call(CallerPath input_path, CallerPath output_path, bool dashes) {
    // What is not set here keeps FileCall's own defaults; file_ex and the format functions then
    // fill in more on the result. `dashes` is false for json2xml_plain and xml2json_plain and true
    // for the other callers.
    FileCall call;
    call.input_path = input_path;
    call.output_path = output_path;
    call.dashes = dashes;
    return call;
}

// read_options refuses any bit outside this mask, so a new flag has no effect for callers until it
// is added here.
constexpr uint32_t kKnownFlags = VELMORA_STRICT | VELMORA_NO_CLOBBER | VELMORA_LF;

// Ties the internal list of findings to the public list of warnings: a kind added to one side
// alone stops the build, and so does a list longer than the slots set aside for it.
static_assert(kFindingKinds == VELMORA_WARNING_KINDS && kFindingKinds <= VELMORA_WARNING_SLOTS,
              "a finding for each warning kind");
// The count above would still agree if the kinds changed places; this pins the number of one of
// them.
static_assert(static_cast<int>(Finding::Encoding) == VELMORA_WARNING_ENCODING, "the public numbers");

// Reads a caller's options as far as its `size` reaches; what lies beyond
// keeps its default.  VELMORA_OK, or the status that refuses them.
velmora_status read_options(const velmora_options* given, velmora_options& options) {
    // Set before anything can return, so a null `given` yields the defaults. After a refusal
    // `options` may hold part of what the caller passed, so callers use it only on VELMORA_OK.
    options = velmora_options{};
    options.size = sizeof options;
    if (!given) return VELMORA_OK;
    size_t size = 0;
    // The size is read alone first, because nothing beyond it is known to exist in the caller's
    // struct yet. This needs `size` to stay the first member.
    std::memcpy(&size, given, sizeof size);
    // A size that does not even cover the size field cannot describe the struct; a struct left all
    // zero is refused here.
    if (size < sizeof(size_t)) return VELMORA_ERROR_ARGUMENT;
    // The smaller of the two sizes is copied. If this struct had 64 bytes, a caller with 48 would
    // have 48 copied and the last 16 left zero, and a caller with 80 would have its last 16
    // ignored. A new member therefore belongs at the end, with zero as a valid choice, since
    // shorter callers reach the checks below with zero in it.
    std::memcpy(&options, given, size < sizeof options ? size : sizeof options);
    // The copy has just overwritten this with the caller's size.
    options.size = sizeof options;
    // An unknown bit is refused rather than dropped, so a caller that asks for something this
    // build does not know learns of it.
    if (options.flags & ~kKnownFlags) return VELMORA_ERROR_ARGUMENT;
    // A null tag means none was given and passes.
    if (options.temporary_tag && !valid_temporary_tag(options.temporary_tag)) return VELMORA_ERROR_ARGUMENT;
    // Taken as ints before they are compared, since the caller may have stored a number that is no
    // value of the enumeration. settings_of casts them without a further test and relies on the
    // ranges checked here.
    const int numbers = enum_number(options.numbers);
    const int encoding = enum_number(options.encoding);
    if (numbers < VELMORA_NUMBERS_FIXED16 || numbers > VELMORA_NUMBERS_SOURCE) return VELMORA_ERROR_ARGUMENT;
    if (encoding < VELMORA_ENCODING_AS_IS || encoding > VELMORA_ENCODING_UTF8) return VELMORA_ERROR_ARGUMENT;
    // The tab constant is compared by name, apart from the range; any other indent must lie from 0
    // to 8, both ends included.
    if (options.indent != VELMORA_INDENT_TAB && (options.indent < 0 || options.indent > 8))
        return VELMORA_ERROR_ARGUMENT;
    // A caller whose size ends before `names` has it zeroed above: the
    // default.
    const int names = enum_number(options.names);
    if (names < VELMORA_NAMES_JSON || names > VELMORA_NAMES_PLAIN) return VELMORA_ERROR_ARGUMENT;
    // The format is left unchecked here because what is allowed depends on the direction;
    // read_options_for looks at it next.
    return VELMORA_OK;
}

// What the checked options ask of the converters.
ConversionSettings settings_of(const velmora_options& options) {
    // `findings` is not set here: memory_ex attaches a collector of its own, while file_ex passes
    // the report along in the FileCall.
    ConversionSettings settings;
    // 0: json2xml writes JSONx, jsonx2json reads the dialect the text shows.
    settings.detect_format = format_number(options.format) == 0;
    // Zero is replaced by a definite dialect instead of being cast, so a writer that does not look
    // at detect_format still has one to write.
    settings.format = settings.detect_format ? XmlFormat::Jsonx : writer_format(options.format);
    // These three casts carry the number over unchanged, so the internal enumerations must keep
    // the same numbering as the public ones.
    settings.names = static_cast<NamesMode>(enum_number(options.names));
    settings.numbers = static_cast<NumberMode>(enum_number(options.numbers));
    settings.encoding = static_cast<EncodingMode>(enum_number(options.encoding));
    settings.strict = (options.flags & VELMORA_STRICT) != 0;
    settings.indent = options.indent;
    settings.lf = (options.flags & VELMORA_LF) != 0;
    return settings;
}

// The report is filled whole inside and handed over as far as the
// caller's `size` reaches.
class ReportOut {
public:
    // Only the size is read from the caller's report, so its other fields may be uninitialised,
    // but `size` must be set before the call. A null report leaves size_ at 0.
    explicit ReportOut(velmora_report* given) : given_(given) {
        if (given_) std::memcpy(&size_, given_, sizeof size_);
    }
    // A null report is not refused: the caller just gets no report. With an 8-byte size_t, a size
    // of 7 is refused, while 8 is accepted and has nothing but the size written back.
    bool refused() const { return given_ && size_ < sizeof(size_t); }
    // Usable even when the caller gave no report, so converters can fill it without asking. The
    // reference is good for as long as this object lives.
    velmora_report& full() { return full_; }
    // Passes the status through so that a function can end in a single return. It copies on
    // failures too, which is how error details reach the caller.
    velmora_status hand_over(velmora_status status) {
        if (given_ && !refused()) {
            // The caller's own size goes back in before the copy, which would otherwise overwrite
            // it with the zero of full_. The same report can then be passed to another call
            // without setting it up again.
            full_.size = size_;
            std::memcpy(given_, &full_, size_ < sizeof full_ ? size_ : sizeof full_);
        }
        return status;
    }

private:
    velmora_report* given_;
    size_t size_ = 0;
    // Starts zeroed, so whatever a run does not fill reaches the caller as zero and not as a
    // leftover of an earlier call.
    velmora_report full_{};
};

// The three directions of the _ex functions and jsonx2json's.
enum class Direction { JsonToXml, XmlToJson, JsonxToJson };

// The options as one direction takes them: VELMORA_OK, or the status
// that refuses them.  json2xml writes a dialect and jsonx2json reads one,
// so a format outside the enumeration (0 aside) is theirs to refuse.
velmora_status read_options_for(Direction direction, const velmora_options* given, velmora_options& options) {
    // The general checks come first: options with both an unknown flag and an unknown format give
    // VELMORA_ERROR_ARGUMENT, not VELMORA_ERROR_FORMAT.
    const velmora_status checked = read_options(given, options);
    if (checked != VELMORA_OK) return checked;
    // Zero passes in every direction. XmlToJson skips the test, so a number that the other two
    // refuse does not fail there.
    if (direction != Direction::XmlToJson && format_number(options.format) != 0 && !known_format(options.format))
        return VELMORA_ERROR_FORMAT;
    return VELMORA_OK;
}

// The shared course of the three file functions: check the report, read the options, build the
// call, let `run` convert, hand the report over. `run` receives the finished call and the full
// report, and picks the converter and the part of the report it fills.
template <typename Run>
velmora_status file_ex(CallerPath input_path, CallerPath output_path, const velmora_options* given,
                       velmora_report* report, Direction direction, Run&& run) {
    ReportOut out(report);
    // Tested before the options so that their refusal can already be reported. A report refused
    // here is left untouched.
    if (out.refused()) return VELMORA_ERROR_ARGUMENT;
    velmora_options options;
    const velmora_status checked = read_options_for(direction, given, options);
    if (checked != VELMORA_OK) return out.hand_over(checked);
    FileCall call = plain_call(input_path, output_path, true);
    call.settings = settings_of(options);
    call.no_clobber = (options.flags & VELMORA_NO_CLOBBER) != 0;
    // The pointers themselves go into the call, so what `cancel` and `temporary_tag` point to must
    // stay in place until the function returns.
    call.cancel = options.cancel;
    call.tag = options.temporary_tag;
    // The same object that `run` gets as its second argument: the converter may reach it both
    // through the call and through the part passed beside it.
    call.report = &out.full();
    return out.hand_over(run(call, out.full()));
}

// The in-memory _ex functions: options read, the report filled whole and
// handed over as far as the caller's size reaches.
template <typename Run>
velmora_status memory_ex(const char* input, const velmora_options* given, char** output,
                         size_t* output_size, velmora_report* report, Direction direction, Run&& run) {
    // Cleared ahead of every check, so a refused report or refused options also leave null and 0.
    // A caller may then pass the output to velmora_free whatever the status was.
    if (output) *output = nullptr;
    if (output_size) *output_size = 0;
    ReportOut out(report);
    if (out.refused()) return VELMORA_ERROR_ARGUMENT;
    velmora_options options;
    const velmora_status checked = read_options_for(direction, given, options);
    if (checked != VELMORA_OK) return out.hand_over(checked);
    // Lives on this stack frame and is reached through settings.findings, so a converter must not
    // keep the settings beyond the run.
    Findings findings;
    ConversionSettings settings = settings_of(options);
    settings.findings = &findings;
    // For JSON the findings become report entries after the run, placed against the caller's
    // input. That happens on failures too, except for a refused argument or a null input, where
    // there is no text to place them in.
    const velmora_status status = run(settings, out.full(), options.cancel);
    // The XML readers place their own: their text may be decoded.
    if (direction == Direction::JsonToXml && status != VELMORA_ERROR_ARGUMENT && input)
        report_findings(findings, input, out.full());
    return out.hand_over(status);
}

// The in-memory _ex functions of the two XML readers, whose refusals go
// to report->xml_error.
using XmlReaderMemory = velmora_status (*)(const char*, size_t, char**, size_t*, velmora_xml_error*,
                                           const ConversionSettings&, velmora_report*, const int*);
// Both XML readers share one signature, so the reader is passed as a plain function pointer.
// Default arguments do not carry over to a pointer, which is why the call below spells out all
// eight.
velmora_status xml_reader_ex(Direction direction, XmlReaderMemory convert, const char* input, size_t size,
                             const velmora_options* options, char** output, size_t* output_size,
                             velmora_report* report) {
    return memory_ex(input, options, output, output_size, report, direction,
                     [&](const ConversionSettings& settings, velmora_report& full, const int* cancel) {
                         // The error record is a member of the full report, so the caller sees it
                         // as far as its size reaches, once memory_ex hands the report over.
                         return convert(input, size, output, output_size, &full.xml_error, settings, &full, cancel);
                     });
}

// Every in-memory function leaves a caller's output empty on a failure,
// also when it refuses its arguments: whichever pointers it was given are
// cleared first.
void clear_output(char** output, size_t* output_size) {
    if (output) *output = nullptr;
    if (output_size) *output_size = 0;
}

// The file functions, for narrow and (on Windows) UTF-16 paths alike.
int32_t json2xml_plain(CallerPath input_path, CallerPath output_path) {
    // Every status other than VELMORA_OK becomes 0, VELMORA_NO_ROOT included; the reason is lost
    // to the caller.
    return convert_json_file(plain_call(input_path, output_path, false)) == VELMORA_OK ? 1 : 0;
}

int32_t xml2json_plain(CallerPath input_path, CallerPath output_path) {
    // With no error record passed, the place of a syntax error is not told either.
    return convert_xml_file(plain_call(input_path, output_path, false), nullptr) == VELMORA_OK ? 1 : 0;
}

velmora_status json2xml_file(CallerPath input_path, CallerPath output_path) {
    return convert_json_file(plain_call(input_path, output_path, true));
}

// `error` may be null: xml2json_plain hands null to the same converter.
velmora_status xml2json_file(CallerPath input_path, CallerPath output_path, velmora_xml_error* error) {
    return convert_xml_file(plain_call(input_path, output_path, true), error);
}

// A C caller's format may be any int, which is not a value of the
// enumeration: taken by reference, its bytes are read as an int only.
velmora_status json2xml_file_format(CallerPath input_path, CallerPath output_path, const velmora_xml_format& format) {
    // Comes before the cast in writer_format and before the converter is called, so an unknown
    // format is refused with neither path opened.
    if (!known_format(format)) return VELMORA_ERROR_FORMAT;
    FileCall call = plain_call(input_path, output_path, true);
    call.settings.format = writer_format(format);
    return convert_json_file(call);
}

velmora_status json2xml_file_report(CallerPath input_path, CallerPath output_path, const velmora_xml_format& format,
                                    velmora_json_report* report) {
    // Cleared before the format is checked, so a refusal does not leave the figures of an earlier
    // call. The struct is written whole, with no size agreed as for velmora_report, so the caller
    // must provide all of it.
    if (report) *report = velmora_json_report{};
    if (!known_format(format)) return VELMORA_ERROR_FORMAT;
    FileCall call = plain_call(input_path, output_path, true);
    call.settings.format = writer_format(format);
    return convert_json_file(call, true, report);
}

velmora_status json2xml_file_ex(CallerPath input_path, CallerPath output_path, const velmora_options* options,
                                velmora_report* report) {
    // The lambda captures nothing: the paths, settings and cancel pointer all travel in the call.
    // The same holds for the two functions after it.
    return file_ex(input_path, output_path, options, report, Direction::JsonToXml,
                   [](const FileCall& call, velmora_report& full) { return convert_json_file(call, true, &full.json); });
}

velmora_status xml2json_file_ex(CallerPath input_path, CallerPath output_path, const velmora_options* options,
                                velmora_report* report) {
    // The XML directions report into xml_error, where the JSON one above uses the json part; the
    // part not used stays zero here.
    return file_ex(input_path, output_path, options, report, Direction::XmlToJson,
                   [](const FileCall& call, velmora_report& full) { return convert_xml_file(call, &full.xml_error); });
}

velmora_status jsonx2json_file(CallerPath input_path, CallerPath output_path, const velmora_options* options,
                               velmora_report* report) {
    // A format other than 0 must be a known one here and names the dialect to read; 0 leaves it to
    // be detected from the text.
    return file_ex(input_path, output_path, options, report, Direction::JsonxToJson,
                   [](const FileCall& call, velmora_report& full) { return convert_jsonx_file(call, &full.xml_error); });
}

}  // namespace

extern "C" {

int32_t VELMORA_CALL ConvertJson2XML(const char* input_path, const char* output_path) {
    // A narrow path converts to CallerPath on its own, as a wide one does in the ...W functions;
    // both kinds of export can therefore share one implementation.
    return json2xml_plain(input_path, output_path);
}

int32_t VELMORA_CALL ConvertXML2Json(const char* input_path, const char* output_path) {
    return xml2json_plain(input_path, output_path);
}

velmora_status VELMORA_CALL velmora_json2xml_file(const char* input_path, const char* output_path) {
    return json2xml_file(input_path, output_path);
}

velmora_status VELMORA_CALL velmora_xml2json_file(const char* input_path, const char* output_path,
                                                  velmora_xml_error* error) {
    return xml2json_file(input_path, output_path, error);
}

velmora_status VELMORA_CALL velmora_json_to_xml(const char* input, size_t size, char** output,
                                                size_t* output_size) {
    // On success the caller owns *output and releases it with velmora_free.
    clear_output(output, output_size);
    return convert_json_memory(input, size, output, output_size);
}

velmora_status VELMORA_CALL velmora_xml_to_json(const char* input, size_t size, char** output,
                                                size_t* output_size, velmora_xml_error* error) {
    // Only the two output values are cleared here; `error` goes to the converter as the caller
    // left it.
    clear_output(output, output_size);
    return convert_xml_memory(input, size, output, output_size, error);
}

velmora_status VELMORA_CALL velmora_json2xml_file_format(const char* input_path, const char* output_path,
                                                         velmora_xml_format format) {
    // The format arrives by value but goes on by reference, so nothing before the range check
    // reads it as an enumeration value.
    return json2xml_file_format(input_path, output_path, format);
}

velmora_status VELMORA_CALL velmora_json_to_xml_format(const char* input, size_t size, char** output,
                                                       size_t* output_size, velmora_xml_format format) {
    clear_output(output, output_size);
    // Follows the clearing, so an unknown format still leaves null and 0 behind; the input is not
    // looked at.
    if (!known_format(format)) return VELMORA_ERROR_FORMAT;
    ConversionSettings settings;
    settings.format = writer_format(format);
    return convert_json_memory(input, size, output, output_size, settings);
}

velmora_status VELMORA_CALL velmora_json2xml_file_report(const char* input_path, const char* output_path,
                                                         velmora_xml_format format, velmora_json_report* report) {
    return json2xml_file_report(input_path, output_path, format, report);
}

velmora_status VELMORA_CALL velmora_json_to_xml_report(const char* input, size_t size, char** output,
                                                       size_t* output_size, velmora_xml_format format,
                                                       velmora_json_report* report) {
    clear_output(output, output_size);
    // Output and report are both reset before the format can be refused, in the same order of
    // steps as json2xml_file_report.
    if (report) *report = velmora_json_report{};
    if (!known_format(format)) return VELMORA_ERROR_FORMAT;
    ConversionSettings settings;
    settings.format = writer_format(format);
    return convert_json_memory(input, size, output, output_size, settings, true, report);
}

velmora_status VELMORA_CALL velmora_json2xml_file_ex(const char* input_path, const char* output_path,
                                                     const velmora_options* options, velmora_report* report) {
    return json2xml_file_ex(input_path, output_path, options, report);
}

velmora_status VELMORA_CALL velmora_xml2json_file_ex(const char* input_path, const char* output_path,
                                                     const velmora_options* options, velmora_report* report) {
    return xml2json_file_ex(input_path, output_path, options, report);
}

velmora_status VELMORA_CALL velmora_json_to_xml_ex(const char* input, size_t size, const velmora_options* options,
                                                   char** output, size_t* output_size, velmora_report* report) {
    // The lambda captures by reference, which holds because memory_ex runs it before returning.
    // Its output pointers have been cleared by then.
    return memory_ex(input, options, output, output_size, report, Direction::JsonToXml,
                     [&](const ConversionSettings& settings, velmora_report& full, const int* cancel) {
                         // Stays null unless the converter sets it, and put_reason is called
                         // whatever the status, so it has to accept null. It must run inside the
                         // lambda: memory_ex copies the report out right afterwards.
                         const char* reason = nullptr;
                         const velmora_status status = convert_json_memory(input, size, output, output_size, settings,
                                                                           true, &full.json, &reason, cancel);
                         put_reason(reason, full);
                         return status;
                     });
}

velmora_status VELMORA_CALL velmora_xml_to_json_ex(const char* input, size_t size, const velmora_options* options,
                                                   char** output, size_t* output_size, velmora_report* report) {
    // The direction decides two things in memory_ex: the format is not checked, and the findings
    // are left for the reader to place.
    return xml_reader_ex(Direction::XmlToJson, convert_xml_memory, input, size, options, output, output_size, report);
}

velmora_status VELMORA_CALL velmora_jsonx_to_json(const char* input, size_t size, const velmora_options* options,
                                                  char** output, size_t* output_size, velmora_report* report) {
    // Unlike plain XML, this direction has the format checked, so an unknown one gives
    // VELMORA_ERROR_FORMAT before the text is read.
    return xml_reader_ex(Direction::JsonxToJson, convert_jsonx_memory, input, size, options, output, output_size,
                         report);
}

velmora_status VELMORA_CALL velmora_jsonx2json_file(const char* input_path, const char* output_path,
                                                    const velmora_options* options, velmora_report* report) {
    return jsonx2json_file(input_path, output_path, options, report);
}

// Every buffer handed out through `output` must therefore come from std::malloc or std::realloc,
// not from new. Null is harmless. Freeing here also keeps to the library's own C runtime, which on
// Windows may have a different heap from the caller's.
void VELMORA_CALL velmora_free(char* output) { std::free(output); }

// Returns string literals, which the caller must not free. The result is not null for any number,
// unlike that of velmora_warning_text.
const char* VELMORA_CALL velmora_status_text(velmora_status status) {
    // Any int from a C caller: switched on as the int it is.
    static_assert(sizeof(velmora_status) == sizeof(int), "a C enum is an int");
    int number = 0;
    std::memcpy(&number, &status, sizeof number);
    switch (number) {
        case VELMORA_OK: return "ok";
        // Also the text for options that read_options refuses and for a report whose size is too
        // small.
        case VELMORA_ERROR_ARGUMENT: return "missing argument";
        case VELMORA_ERROR_INPUT: return "cannot open input";
        case VELMORA_ERROR_OUTPUT: return "cannot write output";
        // XmlInput gives the same status for an unsupported encoding and for bytes its declared
        // encoding does not allow; the exact message is in velmora_xml_error.
        case VELMORA_ERROR_SYNTAX: return "malformed XML";
        case VELMORA_ERROR_MEMORY: return "out of memory";
        case VELMORA_ERROR_INTERNAL: return "internal error";
        case VELMORA_ERROR_FORMAT: return "unknown format";
        case VELMORA_ERROR_KEY: return "a key cannot be written in this dialect";
        case VELMORA_NO_ROOT: return "the JSON root could not be read";
        case VELMORA_CANCELLED: return "cancelled";
        case VELMORA_OUTPUT_EXISTS: return "the output exists";
        case VELMORA_ERROR_UNFAITHFUL: return "the output cannot carry the input faithfully";
    }
    return "unknown status";
}

// Takes a plain int, so it can be switched on directly. An unknown kind gives null, which a caller
// must test for before printing.
const char* VELMORA_CALL velmora_warning_text(int kind) {
    switch (kind) {
        case VELMORA_WARNING_XML_CHARACTER: return "characters XML 1.0 cannot carry";
        case VELMORA_WARNING_NOT_UTF8: return "bytes that are not UTF-8";
        case VELMORA_WARNING_SURROGATE: return "unpaired surrogates";
        case VELMORA_WARNING_AFTER_ROOT: return "text after the root not converted";
        // VELMORA_WARNING_DUPLICATE_MEMBER below has the same cause but the other outcome: there
        // no value is dropped.
        case VELMORA_WARNING_DUPLICATE_KEY: return "duplicate keys, the last value kept";
        case VELMORA_WARNING_NUMBER: return "numbers written as a different double";
        case VELMORA_WARNING_VALUE_CUT: return "values cut at a reference to U+0000";
        case VELMORA_WARNING_REPEATED_ATTRIBUTE: return "repeated attribute names";
        case VELMORA_WARNING_ENTITY: return "entity references left as written";
        // XmlInput notes this when the encoding option is as-is, the declaration names something
        // other than UTF-8 or UTF-16, and the text has bytes from 0x80 up. A declared US-ASCII
        // text that keeps to ASCII gives no such warning.
        case VELMORA_WARNING_ENCODING: return "bytes copied unconverted; the JSON is not UTF-8";
        case VELMORA_WARNING_FOREIGN_ATTRIBUTE: return "attributes the dialect does not define, ignored";
        case VELMORA_WARNING_DUPLICATE_MEMBER: return "duplicate keys, each member written";
    }
    return nullptr;
}

// The macro as it stood when the library was built, so a caller can compare it with the one in the
// header it was compiled against.
const char* VELMORA_CALL velmora_version(void) { return VELMORA_VERSION_STRING; }

#if defined(_WIN32)

// Only the functions that take paths have a ...W form; the in-memory ones have nothing to widen.
int32_t VELMORA_CALL ConvertJson2XMLW(const wchar_t* input_path, const wchar_t* output_path) {
    return json2xml_plain(input_path, output_path);
}

int32_t VELMORA_CALL ConvertXML2JsonW(const wchar_t* input_path, const wchar_t* output_path) {
    return xml2json_plain(input_path, output_path);
}

velmora_status VELMORA_CALL velmora_json2xml_fileW(const wchar_t* input_path, const wchar_t* output_path) {
    return json2xml_file(input_path, output_path);
}

velmora_status VELMORA_CALL velmora_xml2json_fileW(const wchar_t* input_path, const wchar_t* output_path,
                                                   velmora_xml_error* error) {
    // The error record is the same struct as in the narrow function, so its message is narrow text
    // here too.
    return xml2json_file(input_path, output_path, error);
}

velmora_status VELMORA_CALL velmora_json2xml_file_formatW(const wchar_t* input_path, const wchar_t* output_path,
                                                          velmora_xml_format format) {
    return json2xml_file_format(input_path, output_path, format);
}

velmora_status VELMORA_CALL velmora_json2xml_file_reportW(const wchar_t* input_path, const wchar_t* output_path,
                                                          velmora_xml_format format, velmora_json_report* report) {
    return json2xml_file_report(input_path, output_path, format, report);
}

velmora_status VELMORA_CALL velmora_json2xml_file_exW(const wchar_t* input_path, const wchar_t* output_path,
                                                      const velmora_options* options, velmora_report* report) {
    // Only the paths are wide: the options, with their temporary_tag, and the report are the same
    // structs as for the narrow call, and go through the same size checks.
    return json2xml_file_ex(input_path, output_path, options, report);
}

velmora_status VELMORA_CALL velmora_xml2json_file_exW(const wchar_t* input_path, const wchar_t* output_path,
                                                      const velmora_options* options, velmora_report* report) {
    return xml2json_file_ex(input_path, output_path, options, report);
}

velmora_status VELMORA_CALL velmora_jsonx2json_fileW(const wchar_t* input_path, const wchar_t* output_path,
                                                     const velmora_options* options, velmora_report* report) {
    return jsonx2json_file(input_path, output_path, options, report);
}

#endif  // _WIN32

}  // extern "C"
