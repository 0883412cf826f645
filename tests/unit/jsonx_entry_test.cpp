// JSONx to JSON through its two C functions: the input front it shares
// with XML to JSON (byte-order marks, UTF-16, declared encodings, a text
// ended by NUL or 0x1A, a file's CR LF), its options (dialect, names,
// indent, strict, line ends) and their checks, refusals and warnings
// placed in the caller's bytes, and a refused file leaving no output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "support/test_support.h"
#include "support/utf16_units.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

const std::string kOpen = "<json:object xmlns:json=\"http://www.ibm.com/xmlns/prod/2009/jsonx\">";
const std::string kClose = "</json:object>";

// An object of the given members, as Velmora writes JSONx (one line).
std::string jsonx(const std::string& members) { return kOpen + members + kClose; }

struct Outcome {
    velmora_status status = VELMORA_OK;
    std::string json;  // memory: the result; files: the output's bytes
    bool output = false;
    velmora_report report{};
};

velmora_options options_of(uint32_t flags = 0) {
    velmora_options o{};
    o.size = sizeof o;
    o.flags = flags;
    return o;
}

Outcome in_memory(const std::string& text, const velmora_options& o) {
    Outcome r;
    r.report.size = sizeof r.report;
    char* out = reinterpret_cast<char*>(&r);  // must be cleared on failure
    size_t size = 1;
    r.status = velmora_jsonx_to_json(text.data(), text.size(), &o, &out, &size, &r.report);
    r.output = out != nullptr;
    if (out) r.json.assign(out, size);
    if (!out) {
        EXPECT_EQ(size, 0u);
    }
    velmora_free(out);
    return r;
}

Outcome from_file(const std::string& text, const velmora_options& o, const std::string& old = "") {
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    write_file(in, text);
    if (!old.empty()) write_file(out, old);
    Outcome r;
    r.report.size = sizeof r.report;
    r.status = velmora_jsonx2json_file(in.c_str(), out.c_str(), &o, &r.report);
    r.output = file_exists(out);
    if (r.output) r.json = read_file(out);
    return r;
}

// A document both functions read: the JSON in memory, the same with the
// file's line end, and the one warning it gives, at the first byte of
// `marker` (texts of one line).
struct Read {
    const char* what;
    std::string text;
    velmora_options options;
    std::string json;       // in memory
    std::string file_json;  // the file's bytes
    int warning;            // a kind, or -1
    std::string marker;
};

TEST(JsonxEntry, ReadsThroughTheInputFront) {
    velmora_options lf = options_of(VELMORA_LF);
    velmora_options indented = options_of();
    indented.indent = 2;
    velmora_options indented_lf = options_of(VELMORA_LF);
    indented_lf.indent = VELMORA_INDENT_TAB;
    velmora_options plain = options_of();
    plain.names = VELMORA_NAMES_PLAIN;
    velmora_options source = options_of();
    source.numbers = VELMORA_NUMBERS_SOURCE;  // not this direction's: no effect
    velmora_options declared = options_of();
    declared.encoding = VELMORA_ENCODING_DECLARED;
    const std::string member = "<json:string name=\"a\">x</json:string>";
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" +
                               jsonx("<json:string name=\"a\">\xE9</json:string>");
    const Read cases[] = {
        {"JSONx", jsonx(member), options_of(), "{\"a\":\"x\"}", "{\"a\":\"x\"}\r\n", -1, ""},
        {"--lf", jsonx(member), lf, "{\"a\":\"x\"}", "{\"a\":\"x\"}\n", -1, ""},
        {"indented", jsonx(member), indented, "{\n  \"a\": \"x\"\n}", "{\r\n  \"a\": \"x\"\r\n}\r\n", -1, ""},
        {"tab, LF", jsonx(member), indented_lf, "{\n\t\"a\": \"x\"\n}", "{\n\t\"a\": \"x\"\n}\n", -1, ""},
        {"UTF-8 mark", "\xEF\xBB\xBF" + jsonx(member), options_of(), "{\"a\":\"x\"}", "{\"a\":\"x\"}\r\n", -1, ""},
        {"UTF-16", "\xFF\xFE" + ascii_units(jsonx(member), false), options_of(), "{\"a\":\"x\"}",
         "{\"a\":\"x\"}\r\n", -1, ""},
        {"JSON names", jsonx("<json:number name=\"a\\&quot;b\">1</json:number>"), options_of(),
         "{\"a\\\"b\":1}", "{\"a\\\"b\":1}\r\n", -1, ""},
        {"plain names", jsonx("<json:number name=\"a\\&quot;b\">1</json:number>"), plain,
         "{\"a\\\\\\\"b\":1}", "{\"a\\\\\\\"b\":1}\r\n", -1, ""},
        {"numbers as written", jsonx("<json:number name=\"n\"> 1.50E+3 </json:number>"), source,
         "{\"n\":1.50E+3}", "{\"n\":1.50E+3}\r\n", -1, ""},
        {"ended by NUL", jsonx(member) + std::string("\0<x", 3), options_of(), "{\"a\":\"x\"}",
         "{\"a\":\"x\"}\r\n", VELMORA_WARNING_AFTER_ROOT, std::string(1, '\0')},
        {"8-bit bytes as they are", latin1, options_of(), "{\"a\":\"\xE9\"}", "{\"a\":\"\xE9\"}\r\n",
         VELMORA_WARNING_ENCODING, "\xE9"},
        {"8-bit bytes decoded", latin1, declared, "{\"a\":\"\xC3\xA9\"}", "{\"a\":\"\xC3\xA9\"}\r\n", -1, ""},
    };
    for (const Read& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome memory = in_memory(c.text, c.options), file = from_file(c.text, c.options);
        EXPECT_EQ(memory.status, VELMORA_OK);
        EXPECT_EQ(memory.json, c.json);
        EXPECT_EQ(file.status, VELMORA_OK);
        EXPECT_EQ(file.json, c.file_json);
        for (int kind = 0; kind < VELMORA_WARNING_KINDS; ++kind) {
            const size_t expected = kind == c.warning ? 1 : 0;
            EXPECT_EQ(memory.report.warnings[kind].count != 0, expected != 0) << kind;
            EXPECT_EQ(file.report.warnings[kind].count != 0, expected != 0) << kind;
        }
        if (c.warning < 0) continue;
        const size_t at = c.text.find(c.marker);
        for (const Outcome* r : {&memory, &file}) {
            const velmora_warning& w = r->report.warnings[c.warning];
            EXPECT_EQ(w.offset, at);
            EXPECT_EQ(w.line, 1u);
            EXPECT_EQ(w.column, at + 1);
        }
    }
}

// Strict refuses any warning, and an unnamed member, with no output; a
// warning's file keeps an existing output as it was.
TEST(JsonxEntry, StrictLeavesNoOutput) {
    const velmora_options strict = options_of(VELMORA_STRICT);
    const struct {
        const char* what;
        std::string text;
        velmora_status status;
    } cases[] = {
        {"ended by NUL", jsonx("") + std::string("\0x", 2), VELMORA_ERROR_UNFAITHFUL},
        {"8-bit bytes as they are",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + jsonx("<json:string name=\"a\">\xE9</json:string>"),
         VELMORA_ERROR_UNFAITHFUL},
        {"a member without a name", jsonx("<json:null/>"), VELMORA_ERROR_SYNTAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome memory = in_memory(c.text, strict), file = from_file(c.text, strict, "old");
        EXPECT_EQ(memory.status, c.status);
        EXPECT_FALSE(memory.output);
        EXPECT_EQ(file.status, c.status);
        EXPECT_EQ(file.json, "old");
        // Without strict the same text converts.
        EXPECT_EQ(in_memory(c.text, options_of()).status, VELMORA_OK);
    }
}

// A refusal is placed as xml2json places one: offsets in the caller's
// bytes (a file's after CR LF became LF, a UTF-16 file's as they are),
// lines and columns counted there; an existing output keeps its bytes.
TEST(JsonxEntry, RefusalsArePlaced) {
    const std::string bad = "\r\n\r\n  " + kOpen + "<json:bogus/>" + kClose;
    const size_t at = bad.find("json:bogus"), line_start = 4;  // the element's name, on line 3
    const struct {
        const char* what;
        std::string text;
        bool file;
        size_t offset, line, column;
    } cases[] = {
        {"memory", bad, false, at, 3, at - line_start + 1},
        {"file, CR LF read as LF", bad, true, at - 2, 3, at - line_start + 1},
        {"UTF-16 file", "\xFF\xFE" + ascii_units(bad, false), true, 2 + 2 * at, 3, 2 * (at - line_start) + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = c.file ? from_file(c.text, options_of(), "old") : in_memory(c.text, options_of());
        EXPECT_EQ(r.status, VELMORA_ERROR_SYNTAX);
        EXPECT_STREQ(r.report.xml_error.message, "unknown element");
        EXPECT_EQ(r.report.xml_error.offset, c.offset);
        EXPECT_EQ(r.report.xml_error.line, c.line);
        EXPECT_EQ(r.report.xml_error.column, c.column);
        EXPECT_EQ(r.json, c.file ? "old" : "");
    }
    // A text without a root element is refused too.
    const Outcome none = in_memory("<?xml version=\"1.0\"?>\n", options_of());
    EXPECT_EQ(none.status, VELMORA_ERROR_SYNTAX);
    EXPECT_STREQ(none.report.xml_error.message, "no root element");
    EXPECT_EQ(none.report.xml_error.line, 2u);
}

// The dialect: 0 detects it, 1 to 4 read the text as that one, any other
// number is refused; names beyond their two modes are an argument error,
// and a caller whose options end before `names` reads JSON names.
TEST(JsonxEntry, OptionsAreChecked) {
    const std::string text = jsonx("<json:number name=\"a\\u0041\">1</json:number>");
    const auto with_format = [](int format) {
        velmora_options o = options_of();
        std::memcpy(&o.format, &format, sizeof format);
        return o;
    };
    EXPECT_EQ(in_memory(text, with_format(0)).json, "{\"aA\":1}");
    EXPECT_EQ(in_memory(text, with_format(VELMORA_FORMAT_JSONX)).json, "{\"aA\":1}");
    EXPECT_EQ(in_memory(text, with_format(VELMORA_FORMAT_JELEMENT)).status, VELMORA_ERROR_SYNTAX);
    for (const int format : {-1, 5}) {
        EXPECT_EQ(in_memory(text, with_format(format)).status, VELMORA_ERROR_FORMAT) << format;
        EXPECT_EQ(from_file(text, with_format(format)).status, VELMORA_ERROR_FORMAT) << format;
    }
    for (const int names : {-1, 2}) {
        velmora_options o = options_of();
        std::memcpy(&o.names, &names, sizeof names);
        EXPECT_EQ(in_memory(text, o).status, VELMORA_ERROR_ARGUMENT) << names;
        EXPECT_EQ(from_file(text, o).status, VELMORA_ERROR_ARGUMENT) << names;
    }
    // An older caller's options: `names` lies beyond its size, whatever
    // its bytes are.
    velmora_options older = options_of();
    std::memset(&older.names, 0x7f, sizeof older.names);
    older.size = offsetof(velmora_options, names);
    EXPECT_EQ(in_memory(text, older).json, "{\"aA\":1}");
    EXPECT_EQ(from_file(text, older).json, "{\"aA\":1}\r\n");
    older.size = offsetof(velmora_options, names) + sizeof older.names;
    EXPECT_EQ(in_memory(text, older).status, VELMORA_ERROR_ARGUMENT);
    // No options at all: the defaults.
    char* out = nullptr;
    size_t size = 0;
    ASSERT_EQ(velmora_jsonx_to_json(text.data(), text.size(), nullptr, &out, &size, nullptr), VELMORA_OK);
    EXPECT_EQ(std::string(out, size), "{\"aA\":1}");
    velmora_free(out);
    EXPECT_EQ(velmora_jsonx_to_json(nullptr, 1, nullptr, &out, &size, nullptr), VELMORA_ERROR_ARGUMENT);
    EXPECT_EQ(velmora_jsonx_to_json(text.data(), text.size(), nullptr, nullptr, &size, nullptr),
              VELMORA_ERROR_ARGUMENT);
    EXPECT_EQ(velmora_jsonx2json_file(nullptr, "out", nullptr, nullptr), VELMORA_ERROR_ARGUMENT);
}

// The in-memory calls of all three directions stop for the caller's flag,
// as the file functions do: texts of a few MiB, past the interval at which
// the flag is read.
TEST(JsonxEntry, MemoryCallsStopForTheCancelFlag) {
    std::string items;
    for (int i = 0; i < 100000; ++i) items += "<json:number>1234567890</json:number>";
    const std::string text = kOpen + "<json:array name=\"a\">" + items + "</json:array>" + kClose;
    const int flag = 1;
    velmora_options o = options_of();
    o.cancel = &flag;
    char* out = nullptr;
    size_t size = 0;
    EXPECT_EQ(velmora_jsonx_to_json(text.data(), text.size(), &o, &out, &size, nullptr), VELMORA_CANCELLED);
    const std::string xml = "<a>" + items + "</a>";
    EXPECT_EQ(velmora_xml_to_json_ex(xml.data(), xml.size(), &o, &out, &size, nullptr), VELMORA_CANCELLED);
    std::string array = "[";
    for (int i = 0; i < 200000; ++i) array += "1234567,";
    array += "1]";
    EXPECT_EQ(velmora_json_to_xml_ex(array.data(), array.size(), &o, &out, &size, nullptr), VELMORA_CANCELLED);
    EXPECT_EQ(out, nullptr);
}

}  // namespace
