// The _report functions: a header-only result told as VELMORA_NO_ROOT with
// where the reader stopped, the keys two dialects refuse, and the empty
// output every in-memory failure leaves.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/c_calls.h"
#include "support/test_support.h"
#include "velmora.h"
#include "xmlwriter/document_header.h"

using namespace velmora_test;

namespace {

const std::string kHeader(velmora::kXmlHeader);

// Each text has no readable root; `at` is the furthest byte a reader of
// this grammar must look at before it can give up: the byte that ends a
// failed token, the first byte that is no bracket, or the end of the text.
const struct NoRootCase {
    const char* text;
    size_t at;
} kNoRoot[] = {
    {"", 0},
    {"  \x01 ", 4},                 // only bytes up to 0x20: the end
    {"  42", 2},                    // a bare value: its first byte
    {"\"s\"", 0},
    {"[1,2", 4},                    // runs into the end
    {"{\"a\":tru}", 8},             // "tru" is known to fail only at '}'
    {"[1e999]", 6},                 // too large: known once ']' ends it
    {"[1e]", 3},                    // an exponent marker needs a digit
    {"[1,\n x]", 5},                // line 2, column 2
    {"{\"a\" 1}", 5},               // no colon
    {"[1 2]", 3},                   // no comma
    {"[/x]", 2},                    // a lone '/' is known at the byte after it
    {"{\"a\":[1,{\"b\":nul]}", 16}, // deep inside
    {"[\n\n  }", 5},                // a root array that ends as an object
    // Escaped line feeds are decoded in place before the stop; the count
    // is still that of the text as written: line 1.
    {"{\"a\\n\\nb\":tru}", 13},
    {"[\"\\n\",1e]", 8},
};

TEST(JsonReport, NoRootTellsWhereTheReaderStopped) {
    for (const NoRootCase& c : kNoRoot) {
        const std::string text = c.text;
        for (const velmora_xml_format format : {VELMORA_FORMAT_JSONX, VELMORA_FORMAT_NAMED}) {
            char* out = reinterpret_cast<char*>(8);
            size_t size = 3;
            velmora_json_report report;
            std::memset(&report, 0x5A, sizeof report);
            ASSERT_EQ(velmora_json_to_xml_report(text.data(), text.size(), &out, &size, format, &report),
                      VELMORA_NO_ROOT)
                << text;
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::string(out, size), kHeader) << text;
            velmora_free(out);
            size_t line, column;
            line_and_column(text, c.at, line, column);
            EXPECT_EQ(report.offset, c.at) << text;
            EXPECT_EQ(report.line, line) << text;
            EXPECT_EQ(report.column, column) << text;
            EXPECT_EQ(report.key_size, 0u) << text;
            EXPECT_EQ(report.key[0], '\0') << text;
        }
        // The older functions still call it a success, with the same bytes.
        char* out = nullptr;
        size_t size = 0;
        ASSERT_EQ(velmora_json_to_xml(text.data(), text.size(), &out, &size), VELMORA_OK) << text;
        EXPECT_EQ(std::string(out, size), kHeader);
        velmora_free(out);
    }
}

TEST(JsonReport, ARootIsOkAndTheReportStaysEmpty) {
    const std::string texts[] = {"{}", "[1]", " {\"a\":[1,{}]} trailing", "[1,]"};
    for (const std::string& text : texts) {
        char* out = nullptr;
        size_t size = 0;
        velmora_json_report report;
        std::memset(&report, 0x5A, sizeof report);
        ASSERT_EQ(velmora_json_to_xml_report(text.data(), text.size(), &out, &size, VELMORA_FORMAT_JSONX, &report),
                  VELMORA_OK)
            << text;
        char* plain = nullptr;
        size_t plain_size = 0;
        ASSERT_EQ(velmora_json_to_xml(text.data(), text.size(), &plain, &plain_size), VELMORA_OK);
        EXPECT_EQ(std::string(out, size), std::string(plain, plain_size));
        EXPECT_GT(size, kHeader.size());
        velmora_free(out);
        velmora_free(plain);
        const velmora_json_report zero{};
        EXPECT_EQ(std::memcmp(&report, &zero, sizeof report), 0) << text;
    }
    // A null report is allowed.
    char* out = nullptr;
    size_t size = 0;
    ASSERT_EQ(velmora_json_to_xml_report("7", 1, &out, &size, VELMORA_FORMAT_JSONX, nullptr), VELMORA_NO_ROOT);
    velmora_free(out);
}

TEST(JsonReport, FilesCountInTheTranslatedTextAndStillWrite) {
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    // Read as "[\n1,\nx]": 'x' is byte 5, line 3, column 1.
    write_file(in, "[\r\n1,\r\nx]");
    velmora_json_report report{};
    ASSERT_EQ(velmora_json2xml_file_report(in.c_str(), out.c_str(), VELMORA_FORMAT_JSONX, &report), VELMORA_NO_ROOT);
    EXPECT_EQ(report.offset, 5u);
    EXPECT_EQ(report.line, 3u);
    EXPECT_EQ(report.column, 1u);
    const std::string written = read_file(out);
    EXPECT_EQ(written, crlf(kHeader) + "\r\n");
    // The plain function writes the same file and calls it a success.
    ASSERT_EQ(std::remove(out.c_str()), 0);
    ASSERT_EQ(velmora_json2xml_file(in.c_str(), out.c_str()), VELMORA_OK);
    EXPECT_EQ(read_file(out), written);
    EXPECT_EQ(ConvertJson2XML(in.c_str(), out.c_str()), 1);
    // Escapes decoded before the stop do not count as lines: 'x' is on
    // line 2 of the file as written.
    write_file(in, "[\"\\n\\n\",\r\n x]");
    ASSERT_EQ(velmora_json2xml_file_report(in.c_str(), out.c_str(), VELMORA_FORMAT_JSONX, &report), VELMORA_NO_ROOT);
    EXPECT_EQ(report.line, 2u);
    EXPECT_EQ(report.column, 2u);
    // A root: OK, and the very bytes of the format function.
    write_file(in, "{\"k\":[1,\"x\"]}");
    ASSERT_EQ(velmora_json2xml_file_report(in.c_str(), out.c_str(), VELMORA_FORMAT_NAMED, &report), VELMORA_OK);
    const std::string named = read_file(out);
    ASSERT_EQ(velmora_json2xml_file_format(in.c_str(), out.c_str(), VELMORA_FORMAT_NAMED), VELMORA_OK);
    EXPECT_EQ(read_file(out), named);
}

// ---- keys -------------------------------------------------------------------

bool starts_with_digit(const std::string& key) { return !key.empty() && key[0] >= '0' && key[0] <= '9'; }

// Keys around every rule: a leading digit, the names jelement-value uses
// itself, colons and prefixes (escaped to '_'), bytes the escaping
// rewrites, and ordinary keys.
const char* const kKeys[] = {"1st",  "0",    "9a_b",  "son",  "xmlns", "xmlns:a", "a:b", ":x",   "Son",
                             "sons", "xmlnsx", "xml", "_x",   "-x",    ".5",      "a b", "\xc3\xa9", "",
                             "type", "name", "j",     "k1",   "x\ny"};

// Whether the dialect must refuse the key: only these two dialects refuse,
// and only names that escape to something no document may hold.
bool refused(velmora_xml_format format, const std::string& key) {
    if (format == VELMORA_FORMAT_NAMED) return starts_with_digit(key);
    if (format == VELMORA_FORMAT_JELEMENT_VALUE) return starts_with_digit(key) || key == "son" || key == "xmlns";
    return false;
}

std::string json_string(const std::string& key) {
    std::string s = "\"";
    for (const char c : key) {
        if (c == '\n') {
            s += "\\n";
        } else {
            s += c;
        }
    }
    return s + "\"";
}

// The key at the root and deep inside, once with a leaf, once with a
// container, behind a key that sorts first.
std::string document_with(const std::string& key) {
    const std::string k = json_string(key);
    return "{\"\":0," + k + ":1,\"zz\":[{\"a\":{" + k + ":[true]}}]}";
}

TEST(JsonReport, DialectsRefuseKeysThatCannotBeWellFormed) {
    ScratchDir dir;
    std::vector<std::string> written;
    const velmora_xml_format formats[] = {VELMORA_FORMAT_JSONX, VELMORA_FORMAT_JELEMENT, VELMORA_FORMAT_JELEMENT_VALUE,
                                          VELMORA_FORMAT_NAMED};
    for (const char* const key_text : kKeys) {
        const std::string key = key_text;
        const std::string json = document_with(key);
        for (const velmora_xml_format format : formats) {
            char* out = reinterpret_cast<char*>(8);
            size_t size = 3;
            velmora_json_report report;
            std::memset(&report, 0x5A, sizeof report);
            const velmora_status status =
                velmora_json_to_xml_report(json.data(), json.size(), &out, &size, format, &report);
            char* formatted = reinterpret_cast<char*>(8);
            size_t formatted_size = 3;
            const velmora_status plain = velmora_json_to_xml_format(json.data(), json.size(), &formatted,
                                                                    &formatted_size, format);
            EXPECT_EQ(plain, status) << key << " format " << format;
            if (refused(format, key)) {
                EXPECT_EQ(status, VELMORA_ERROR_KEY) << key << " format " << format;
                EXPECT_EQ(out, nullptr);
                EXPECT_EQ(size, 0u);
                EXPECT_EQ(formatted, nullptr);
                EXPECT_EQ(report.key_size, key.size());
                EXPECT_EQ(std::string(report.key), key);
                continue;
            }
            ASSERT_EQ(status, VELMORA_OK) << key << " format " << format;
            EXPECT_EQ(std::string(out, size), std::string(formatted, formatted_size));
            const std::string path = dir.file("k" + std::to_string(written.size()) + ".xml");
            write_file(path, std::string(out, size));
            written.push_back(path + " (key \"" + key + "\", format " + std::to_string(format) + ")");
            velmora_free(out);
            velmora_free(formatted);
        }
    }
    // Whatever is not refused must be well-formed, namespaces included, by
    // a checker of its own: no error and no warning from xmllint.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
    for (const std::string& entry : written) {
        const std::string path = entry.substr(0, entry.find(' '));
        const std::string command = "xmllint --noout '" + path + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string said;
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe)) said += chunk;
        const int status = pclose(pipe);
        EXPECT_TRUE(status == 0 && said.empty()) << entry << ": " << said;
    }
}

TEST(JsonReport, ARefusedKeyIsReportedByItsFirstBytes) {
    const struct {
        std::string key;
        velmora_xml_format format;
    } cases[] = {
        {std::string(254, '7'), VELMORA_FORMAT_NAMED},
        {std::string(255, '7'), VELMORA_FORMAT_NAMED},
        {std::string(256, '7'), VELMORA_FORMAT_JELEMENT_VALUE},
        {"5" + std::string(1000, 'q'), VELMORA_FORMAT_JELEMENT_VALUE},
        {std::string("1\0z", 3), VELMORA_FORMAT_NAMED},  // a decoded NUL inside
    };
    for (const auto& c : cases) {
        const bool nul = c.key.find('\0') != std::string::npos;
        const std::string json = "[{\"ok\":1},{" + (nul ? std::string("\"1\\u0000z\"") : json_string(c.key)) + ":2}]";
        char* out = nullptr;
        size_t size = 0;
        velmora_json_report report;
        std::memset(&report, 0x5A, sizeof report);
        ASSERT_EQ(velmora_json_to_xml_report(json.data(), json.size(), &out, &size, c.format, &report),
                  VELMORA_ERROR_KEY)
            << c.key.size();
        EXPECT_EQ(report.key_size, c.key.size());
        const size_t kept = c.key.size() < 255 ? c.key.size() : 255;
        EXPECT_EQ(std::string(report.key, kept), c.key.substr(0, kept));
        EXPECT_EQ(report.key[kept], '\0');
        EXPECT_EQ(report.offset, 0u);
    }
}

TEST(JsonReport, FilesWithARefusedKeyLeaveTheOutputAlone) {
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    write_file(in, "{\"a\":{\"son\":1}}");
    velmora_json_report report{};
    EXPECT_EQ(velmora_json2xml_file_report(in.c_str(), out.c_str(), VELMORA_FORMAT_JELEMENT_VALUE, &report),
              VELMORA_ERROR_KEY);
    EXPECT_EQ(std::string(report.key), "son");
    EXPECT_EQ(velmora_json2xml_file_format(in.c_str(), out.c_str(), VELMORA_FORMAT_JELEMENT_VALUE), VELMORA_ERROR_KEY);
    EXPECT_FALSE(file_exists(out)) << "an absent output stays absent";
    write_file(out, "before");
    EXPECT_EQ(velmora_json2xml_file_report(in.c_str(), out.c_str(), VELMORA_FORMAT_JELEMENT_VALUE, nullptr),
              VELMORA_ERROR_KEY);
    EXPECT_EQ(read_file(out), "before") << "an existing output is not touched";
    // The same text in the dialects that can write it.
    EXPECT_EQ(velmora_json2xml_file_format(in.c_str(), out.c_str(), VELMORA_FORMAT_NAMED), VELMORA_OK);
    EXPECT_EQ(velmora_json2xml_file(in.c_str(), out.c_str()), VELMORA_OK);
}

// ---- statuses and the empty output of a failure -------------------------------

TEST(JsonReport, NewStatusesAndBadFormats) {
    EXPECT_STREQ(velmora_status_text(VELMORA_ERROR_FORMAT), "unknown format");
    EXPECT_STREQ(velmora_status_text(VELMORA_ERROR_KEY), "a key cannot be written in this dialect");
    EXPECT_STREQ(velmora_status_text(VELMORA_NO_ROOT), "the JSON root could not be read");
    for (const int number : {0, 5, -1}) {
        velmora_json_report report;
        std::memset(&report, 0x5A, sizeof report);
        EXPECT_EQ(c_json2xml_file_report("in", "out", number, &report), VELMORA_ERROR_FORMAT);
        EXPECT_EQ(c_json2xml_file_format("in", "out", number), VELMORA_ERROR_FORMAT);
        const velmora_json_report zero{};
        EXPECT_EQ(std::memcmp(&report, &zero, sizeof report), 0);
    }
}

// A C caller may pass any int as a status: every known one has its own
// text, any other the same fallback, read without undefined behaviour
// (the sanitized builds check that).
TEST(JsonReport, StatusTextOfAnyInt) {
    const std::string fallback = "unknown status";
    for (int known = VELMORA_OK; known <= VELMORA_ERROR_UNFAITHFUL; ++known) {
        EXPECT_NE(c_status_text(known), fallback) << known;
        EXPECT_STREQ(c_status_text(known), velmora_status_text(static_cast<velmora_status>(known)));
    }
    for (const int other : {-1, VELMORA_ERROR_UNFAITHFUL + 1, 16, INT_MAX, INT_MIN}) {
        EXPECT_EQ(c_status_text(other), fallback) << other;
    }
}

// Every in-memory function, every failure it can be made to give, from
// output pointers holding garbage: *output null and *output_size 0
// afterwards, for whichever of the two is given.
TEST(JsonReport, EveryInMemoryFailureLeavesTheOutputEmpty) {
    enum Function { JsonToXml, XmlToJson, JsonToXmlFormat, JsonToXmlReport };
    // A format as a C caller may pass it: any int, read into the
    // enumeration only at the call.
    const int bad_format = 9;
    const struct Case {
        Function function;
        const char* input;
        size_t size;
        bool give_output, give_size;
        int format;
        velmora_status expected;
    } cases[] = {
        {JsonToXml, nullptr, 1, true, true, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {JsonToXml, "[1]", 3, true, false, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {JsonToXml, "[1]", 3, false, true, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {XmlToJson, nullptr, 1, true, true, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {XmlToJson, "<a/>", 4, true, false, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {XmlToJson, "<a/>", 4, false, true, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {XmlToJson, "<a>", 3, true, true, VELMORA_FORMAT_JSONX, VELMORA_ERROR_SYNTAX},
        {XmlToJson, "<a b>", 5, true, true, VELMORA_FORMAT_JSONX, VELMORA_ERROR_SYNTAX},
        {XmlToJson, "<a/>", 4, false, false, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {JsonToXmlFormat, nullptr, 1, true, true, VELMORA_FORMAT_NAMED, VELMORA_ERROR_ARGUMENT},
        {JsonToXmlFormat, "[1]", 3, true, false, VELMORA_FORMAT_NAMED, VELMORA_ERROR_ARGUMENT},
        {JsonToXmlFormat, "[1]", 3, false, true, VELMORA_FORMAT_NAMED, VELMORA_ERROR_ARGUMENT},
        {JsonToXmlFormat, "[1]", 3, true, true, bad_format, VELMORA_ERROR_FORMAT},
        {JsonToXmlFormat, "[1]", 3, false, true, bad_format, VELMORA_ERROR_FORMAT},
        {JsonToXmlFormat, "{\"2\":1}", 7, true, true, VELMORA_FORMAT_NAMED, VELMORA_ERROR_KEY},
        {JsonToXmlReport, nullptr, 1, true, true, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {JsonToXmlReport, "[1]", 3, true, false, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {JsonToXmlReport, "[1]", 3, false, true, VELMORA_FORMAT_JSONX, VELMORA_ERROR_ARGUMENT},
        {JsonToXmlReport, "[1]", 3, true, true, bad_format, VELMORA_ERROR_FORMAT},
        {JsonToXmlReport, "[1]", 3, true, false, bad_format, VELMORA_ERROR_FORMAT},
        {JsonToXmlReport, "{\"son\":1}", 9, true, true, VELMORA_FORMAT_JELEMENT_VALUE, VELMORA_ERROR_KEY},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        char* out = reinterpret_cast<char*>(0x1234);
        size_t size = 77;
        char** out_p = c.give_output ? &out : nullptr;
        size_t* size_p = c.give_size ? &size : nullptr;
        velmora_xml_error error;
        velmora_json_report report;
        velmora_status status = VELMORA_OK;
        switch (c.function) {
            case JsonToXml: status = velmora_json_to_xml(c.input, c.size, out_p, size_p); break;
            case XmlToJson: status = velmora_xml_to_json(c.input, c.size, out_p, size_p, &error); break;
            case JsonToXmlFormat: status = c_json_to_xml_format(c.input, c.size, out_p, size_p, c.format); break;
            case JsonToXmlReport:
                status = c_json_to_xml_report(c.input, c.size, out_p, size_p, c.format, &report);
                break;
        }
        EXPECT_EQ(status, c.expected) << "case " << i;
        if (c.give_output) {
            EXPECT_EQ(out, nullptr) << "case " << i;
        }
        if (c.give_size) {
            EXPECT_EQ(size, 0u) << "case " << i;
        }
    }
}

}  // namespace
