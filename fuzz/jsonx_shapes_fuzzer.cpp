// JSONx to JSON over documents Velmora wrote: the input is a program in
// the language of json_shape_text.h that writes a JSON text T; T goes
// through velmora_json_to_xml_ex in the dialect and number mode the
// program picks, giving X; X, mutated or not, is read back with
// velmora_jsonx_to_json and held to jsonx_checks.h.  When X is not mutated
// and json2xml warned of no character or byte XML cannot carry, the round
// trip holds:
//  - the reading J takes X without a warning;
//  - J written again in the same dialect and mode is X, byte for byte;
//  - when RapidJSON reads T (with comments and trailing commas), T's value
//    as Velmora keeps it (the last of a repeated key; members compared by
//    key, whatever their order) is J's: strings and keys the same bytes,
//    numbers per mode (source: the same text; shortest: the same double;
//    fixed16: the same double once rounded to 16 significant digits).
// A T json2xml cannot read gives the header alone, which is refused.
// Documents over 16 MiB of XML are read in the default mode only (the
// strict and indented readings of the smaller ones cover those), so that
// the largest stay within the run's time limit under the sanitizers.
//
// The program's second byte, besides what json_shape_text.h reads of it:
//   bits 4-5  number mode: fixed16, shortest, source, source
//   bit 6     the reading is told the dialect (else it detects it)
//   bit 7     mutations follow, before the operations: a count byte
//             (1 + byte % 4 mutations), then each: kind, position (two
//             bytes, a share of X's size), length (a count), token byte.
// Mutation kinds (kind % 6): flip a byte, insert a token, delete a range,
// cut the text, repeat a range in place, replace a range by a token.
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_shape_text.h"
#include "jsonx_checks.h"
#include "utf16_plain.h"
#include "velmora.h"

namespace {

shape::Settings settings;
char current_doc_head[1025];  // not a string: no allocation kept between runs

constexpr size_t kAllModesLimit = size_t{16} << 20;

}  // namespace

namespace fuzz_support {

[[noreturn]] void fail(const char* why, const char* detail) {
    std::fprintf(stderr, "jsonx_shapes invariant broken: %s: %.2048s\n--- JSON head ---\n%s\n", why, detail,
                 current_doc_head);
    std::abort();
}

}  // namespace fuzz_support

namespace {

using fuzz_support::fail;
using fuzz_support::Reading;
using json_shape::JsonShapes;

// ---- Mutations --------------------------------------------------------------

constexpr std::string_view kTokens[] = {
    "<json:string>", "</json:string>", "<json:object>", "</json:object>", "<json:array>", "</json:array>",
    "<json:number>1</json:number>", "<json:null/>", "<json:boolean>true</json:boolean>", "<json:foo>",
    " name=\"k\"", " name=\"\\u0041\"", " name=\"\\ud800\"", " foo=\"1\"", " xsi:nil=\"true\"",
    " xmlns:json=\"http://www.ibm.com/xmlns/prod/2009/jsonx\"", " xmlns=\"http://www.ibm.com/xmlns/prod/2009/jsonx\"",
    " xmlns:json=\"urn:other\"", "<!-- c -->", "<![CDATA[<&]]>", "<?pi x?>", "&amp;", "&lt;", "&#65;", "&#x1;",
    "&#xD800;", "&#0;", "&#x110000;", "&nope;", "<j son=\"o\">", "</j>", " son=\"s:k\"", " son=\"x\"",
    "<JsonItem type=\"json:string\">", "</JsonItem>", " type=\"json:array\"", " type=\"json:nope\"", "\r\n", " ",
    "\x01", "\xFF", "\xEF\xBB\xBF", std::string_view("\0", 1), "\x1A", "<", ">", "&", "\"", "'", "=", ":", "/",
    "]]>", "<?xml version=\"1.0\"?>", "<!DOCTYPE json:object>", "1e5", "-0", "+1", "007", "truex", " 12 ", "\t"};
constexpr size_t kTokenCount = sizeof kTokens / sizeof kTokens[0];

struct Mutation {
    uint8_t kind;
    uint16_t share;  // of the text's size, in 1/65536
    uint64_t length;
    uint8_t token;
};

std::vector<Mutation> read_mutations(shape::Program& program) {
    std::vector<Mutation> mutations(1 + program.byte() % 4);
    for (Mutation& m : mutations) {
        m.kind = program.byte();
        m.share = static_cast<uint16_t>(program.byte() << 8);
        m.share |= program.byte();
        m.length = program.count(uint64_t{1} << 20);
        m.token = program.byte();
    }
    return mutations;
}

void mutate(std::string& text, const Mutation& m) {
    const size_t at = static_cast<size_t>((uint64_t{m.share} * (text.size() + 1)) >> 16);
    const size_t length = std::min<uint64_t>(m.length ? m.length : 1, text.size() - at);
    const std::string_view token = kTokens[m.token % kTokenCount];
    switch (m.kind % 6) {
        case 0:
            if (at < text.size()) text[at] = static_cast<char>(text[at] ^ (m.token | 1));
            break;
        case 1: text.insert(at, token.data(), token.size()); break;
        case 2: text.erase(at, length); break;
        case 3: text.resize(at); break;
        case 4: text.insert(at, text.substr(at, length)); break;
        default: text.replace(at, length, token.data(), token.size()); break;
    }
}

// ---- The value of a JSON text, as one hash ----------------------------------

uint64_t mix(uint64_t a, uint64_t b) {
    uint64_t z = a * 0x9E3779B97F4A7C15ull + b + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t hash_bytes(const char* p, size_t n) {
    shape::Hash h;
    h.add(p, n);
    return mix(h.value, h.length);
}

uint64_t hash_double(double d) {
    if (d == 0) d = 0;  // -0 and 0 are one value
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

// Builds the hash of a text's value bottom-up, without recursion: a
// container's hash is made when it closes, an object's from its members
// sorted by key, the last of a repeated key kept (`repeated` tells).
class ValueHash : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueHash> {
public:
    explicit ValueHash(velmora_number_mode mode) : mode_(mode) {}

    uint64_t result = 0;
    bool repeated = false;

    bool Null() { return value(mix(1, 0)); }
    bool Bool(bool b) { return value(mix(2, b)); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return value(mix(3, hash_bytes(s, n))); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) { return value(mix(4, number(s, n))); }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        frames_.back().key.assign(s, n);
        return true;
    }
    bool StartObject() { return open(true); }
    bool StartArray() { return open(false); }
    bool EndArray(rapidjson::SizeType) {
        const uint64_t h = mix(frames_.back().hash, 6);
        frames_.pop_back();
        return value(h);
    }
    bool EndObject(rapidjson::SizeType) {
        std::vector<std::pair<std::string, uint64_t>> members = std::move(frames_.back().members);
        frames_.pop_back();
        std::stable_sort(members.begin(), members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        uint64_t h = 7;
        for (size_t i = 0; i < members.size(); ++i) {
            if (i + 1 < members.size() && members[i + 1].first == members[i].first) {
                repeated = true;
                continue;
            }
            h = mix(h, mix(hash_bytes(members[i].first.data(), members[i].first.size()), members[i].second));
        }
        return value(h);
    }

private:
    struct Frame {
        bool object;
        uint64_t hash = 5;
        std::string key;
        std::vector<std::pair<std::string, uint64_t>> members;
    };

    uint64_t number(const char* s, size_t n) const {
        if (mode_ == VELMORA_NUMBERS_SOURCE) return hash_bytes(s, n);
        const std::string text(s, n);
        const double d = std::strtod(text.c_str(), nullptr);
        if (mode_ == VELMORA_NUMBERS_SHORTEST || !std::isfinite(d)) return hash_double(d);
        char digits[40];
        std::snprintf(digits, sizeof digits, "%.15e", d);
        return hash_double(std::strtod(digits, nullptr));
    }
    bool open(bool object) {
        frames_.emplace_back();
        frames_.back().object = object;
        return true;
    }
    bool value(uint64_t h) {
        if (frames_.empty()) {
            result = h;
        } else if (frames_.back().object) {
            frames_.back().members.emplace_back(std::move(frames_.back().key), h);
        } else {
            frames_.back().hash = mix(frames_.back().hash, h);
        }
        return true;
    }

    velmora_number_mode mode_;
    std::vector<Frame> frames_;
};

constexpr unsigned kReadFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag |
                                rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag |
                                rapidjson::kParseStopWhenDoneFlag;

// The hash of `text`'s value, or false when RapidJSON does not read it.
bool value_hash(const std::string& text, velmora_number_mode mode, uint64_t& hash, bool& repeated) {
    ValueHash handler(mode);
    rapidjson::Reader reader;
    rapidjson::StringStream in(text.c_str());
    if (reader.Parse<kReadFlags>(in, handler).IsError()) return false;
    hash = handler.result;
    repeated = handler.repeated;
    return true;
}

// ---- The round trip ---------------------------------------------------------

struct Written {
    velmora_status status = VELMORA_ERROR_INTERNAL;
    char* out = nullptr;
    size_t size = 0;
    velmora_report report;
    Written(const char* text, size_t size_in, velmora_xml_format format, velmora_number_mode mode) {
        velmora_options options;
        std::memset(&options, 0, sizeof options);
        options.size = sizeof options;
        options.format = format;
        options.numbers = mode;
        std::memset(&report, 0, sizeof report);
        report.size = sizeof report;
        status = velmora_json_to_xml_ex(text, size_in, &options, &out, &size, &report);
    }
    Written(const Written&) = delete;
    Written& operator=(const Written&) = delete;
    ~Written() { velmora_free(out); }
};

void check_round_trip(const std::string& json, const std::string& xml, const Reading& back,
                      velmora_xml_format format, velmora_number_mode mode) {
    if (back.status != VELMORA_OK) fail("Velmora's own JSONx refused", back.report.xml_error.message);
    if (back.warnings()) fail("Velmora's own JSONx read with a warning", "");
    {
        const Written again(back.out, back.size, format, mode);
        if (again.status != VELMORA_OK) fail("the JSON read back is not written again", velmora_status_text(again.status));
        if (again.size != xml.size() || std::memcmp(again.out, xml.data(), xml.size()) != 0)
            fail("the JSON read back writes other XML", back.out);
    }
    uint64_t expected = 0, got = 0;
    bool repeated = false;
    if (!value_hash(json, mode, expected, repeated)) return;
    bool repeated_back = false;
    if (!value_hash(std::string(back.out, back.size), mode, got, repeated_back))
        fail("RapidJSON does not read the JSON read back", back.out);
    if (repeated_back) fail("a key twice in the JSON read back", back.out);
    if (got != expected) fail("the JSON read back is not the value written", back.out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    settings = shape::settings_from_environment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    shape::Program program(data, size);
    JsonShapes shapes(program, shape::budget_from(program.byte(), settings.budget_ceiling));
    shapes.root();
    const uint8_t choice = shapes.root_byte;
    const velmora_number_mode mode =
        static_cast<velmora_number_mode>(((choice >> 4) & 3) == 3 ? 2 : (choice >> 4) & 3);
    const bool told = choice & 0x40;
    std::vector<Mutation> mutations;
    if (choice & 0x80) mutations = read_mutations(program);
    shape::run(
        program, json_shape::kMaxSteps, [&](uint8_t op) { shapes.step(op); }, [&] { return shapes.stopped(); });
    shapes.finish();
    const std::string& json = shapes.doc;
    std::snprintf(current_doc_head, sizeof current_doc_head, "%.*s", static_cast<int>(std::min<size_t>(json.size(), 1024)),
                  json.data());
    shape::dump(settings, json);

    std::string xml;
    velmora_status status;
    bool faithful;
    {
        const Written written(json.data(), json.size(), shapes.format, mode);
        status = written.status;
        // Keys may start with a digit, which two dialects cannot write.
        if (status == VELMORA_ERROR_KEY) return 0;
        if (status != VELMORA_OK && status != VELMORA_NO_ROOT) fail("json2xml status", velmora_status_text(status));
        xml.assign(written.out, written.size);
        faithful = !written.report.warnings[VELMORA_WARNING_XML_CHARACTER].count &&
                   !written.report.warnings[VELMORA_WARNING_NOT_UTF8].count &&
                   !written.report.warnings[VELMORA_WARNING_SURROGATE].count;
    }
    for (const Mutation& m : mutations) mutate(xml, m);

    velmora_options options;
    std::memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.format = told ? shapes.format : static_cast<velmora_xml_format>(0);
    const Reading back(xml.data(), xml.size(), options);
    // A mutation may make the text open as UTF-16, whose refusals are
    // placed in its code units (the byte-level target checks those).
    const bool wide =
        fuzz_support::plain_utf16(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), false).utf16;
    const size_t text_size = wide ? xml.size() : fuzz_support::text_length(xml.data(), xml.size());
    fuzz_support::check_reading(xml.data(), xml.size(), text_size, options, back, !wide,
                                xml.size() <= kAllModesLimit);
    if (!mutations.empty()) return 0;
    if (status == VELMORA_NO_ROOT) {
        if (back.status != VELMORA_ERROR_SYNTAX) fail("a header-only document read", "");
        return 0;
    }
    if (faithful) check_round_trip(json, xml, back, shapes.format, mode);
    return 0;
}
