// XML that nobody checked: constructs cut off at the very end, floods of
// references, enormous names, wide elements, and NUL and 0x1A bytes at
// every position of a small document, and a NUL that ends a buffer said
// to be far longer.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "support/guarded_page.h"
#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

struct Result {
    velmora_status status;
    std::string text;  // the JSON, or the message of a syntax error
    size_t offset;
};

Result to_json(const std::string& xml) {
    char* out = nullptr;
    size_t size = 0;
    velmora_xml_error error{};
    Result r{velmora_xml_to_json(xml.data(), xml.size(), &out, &size, &error), "", 0};
    if (r.status == VELMORA_OK) r.text.assign(out, size);
    if (r.status == VELMORA_ERROR_SYNTAX) {
        r.text = error.message;
        r.offset = error.offset;
    }
    velmora_free(out);
    return r;
}

// The file export's outcome: the bytes written, or "(refused)" when it
// returned 0 and left the fresh output path absent.
std::string file_outcome(const ScratchDir& dir, const std::string& bytes) {
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    write_file(in, bytes);
    ::unlink(out.c_str());
    if (ConvertXML2Json(in.c_str(), out.c_str()) == 1) return read_file(out);
    return file_exists(out) ? "(refused, output left)" : "(refused)";
}

TEST(HostileXml, ConstructCutOffAtTheEnd) {
    struct Case {
        const char* xml;
        const char* message;  // always raised at the very end of the text
    } cases[] = {
        {"<a>text", "unexpected end of data"},
        {"<a><!-- a comment -", "unexpected end of data"},
        {"<a><![CDATA[raw ]]", "unexpected end of data"},
        {"<!DOCTYPE a [ <!ELEMENT a ANY> ", "unexpected end of data"},
        {"<!DOCTYPE a SYSTEM 'a.dtd'", "unexpected end of data"},
        {"<?xml version='1.0'?", "unexpected end of data"},
        {"<!something", "unexpected end of data"},
        {"<a", "expected >"},
        {"<a/", "expected >"},
        {"<a b", "expected ="},
        {"<a b=", "expected ' or \""},
        {"<a b='1", "expected ' or \""},
        {"<a></a", "expected >"},
        {"<a>&#65", "expected ;"},
        {"<", "expected element name or prefix"},
        {"<p:", "expected element local name"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        const std::string xml = c.xml;
        const Result r = to_json(xml);
        EXPECT_EQ(r.status, VELMORA_ERROR_SYNTAX) << xml;
        EXPECT_EQ(r.text, c.message) << xml;
        EXPECT_EQ(r.offset, xml.size()) << xml;
        EXPECT_EQ(file_outcome(dir, xml), "(refused)") << xml;
    }
}

TEST(HostileXml, TenMegabytesOfReferences) {
    struct Reference {
        const char* written;
        const char* decoded;
    } references[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\\\""}, {"&apos;", "'"},
                      {"&#65;", "A"}, {"&#x20AC;", "\xE2\x82\xAC"}, {"&#x1F600;", "\xF0\x9F\x98\x80"}};
    std::string written, decoded;
    for (size_t i = 0; written.size() < 10 * 1000 * 1000; ++i) {
        const Reference& r = references[(i * 7) % (sizeof references / sizeof references[0])];
        written += r.written;
        decoded += r.decoded;
    }
    // The same run as text and as an attribute value (which ends at its
    // quote, so &quot; inside stays a reference).
    const Result text = to_json("<a>" + written + "</a>");
    ASSERT_EQ(text.status, VELMORA_OK) << text.text;
    EXPECT_TRUE(text.text == "{\"a\":\"" + decoded + "\"}");
    const Result attribute = to_json("<a v=\"" + written + "\"/>");
    ASSERT_EQ(attribute.status, VELMORA_OK) << attribute.text;
    EXPECT_TRUE(attribute.text == "{\"a\":{\"@v\":\"" + decoded + "\"}}");
}

TEST(HostileXml, MegabyteNames) {
    const std::string name(1 << 20, 'n'), attribute(1 << 20, 'v'), prefix(1 << 20, 'p');
    struct Case {
        std::string xml, json;
    } cases[] = {
        {"<" + name + ">t</" + name + ">", "{\"" + name + "\":\"t\"}"},
        {"<" + prefix + ":" + name + "/>", "{\"" + name + "\":null}"},
        {"<a " + attribute + "='1'>t</a>", "{\"a\":{\"#text\":\"t\",\"@" + attribute + "\":\"1\"}}"},
        {"<r><" + name + "/><" + name + "/></r>", "{\"r\":{\"" + name + "\":[null,null]}}"},
    };
    for (const Case& c : cases) {
        const Result r = to_json(c.xml);
        ASSERT_EQ(r.status, VELMORA_OK) << r.text;
        EXPECT_TRUE(r.text == c.json) << c.xml.substr(0, 40);
    }
    // Cut off inside the name: the error is at the end, a megabyte in.
    const Result cut = to_json("<" + name);
    EXPECT_EQ(cut.text, "expected >");
    EXPECT_EQ(cut.offset, name.size() + 1);
}

// 200,000 children named after 50,000 keys, each key four times, in an
// order that scatters the repeats across the element.  The expected text
// comes from a model of the member rules (a repeated key moves its member
// to the end and the last member into its place) with an index, so the
// model itself stays linear.
TEST(HostileXml, WideElementWithScatteredRepeats) {
    const size_t children = 200000, keys = 50000;
    std::string xml = "<r>";
    struct Member {
        std::string key;
        std::vector<size_t> texts;
    };
    std::vector<Member> members;
    std::unordered_map<std::string, size_t> where;
    for (size_t i = 0; i < children; ++i) {
        const std::string key = "k" + std::to_string((i * 7919) % keys);
        xml += "<" + key + ">" + std::to_string(i) + "</" + key + ">";
        auto found = where.find(key);
        if (found == where.end()) {
            where.emplace(key, members.size());
            members.push_back({key, {i}});
            continue;
        }
        const size_t at = found->second;
        Member moved = std::move(members[at]);
        moved.texts.push_back(i);
        if (at + 1 != members.size()) {
            members[at] = std::move(members.back());
            where[members[at].key] = at;
        }
        members.pop_back();
        where[key] = members.size();
        members.push_back(std::move(moved));
    }
    xml += "</r>";
    std::string expected = "{\"r\":{";
    for (const Member& m : members) {
        if (expected.back() != '{') expected += ',';
        expected += "\"" + m.key + "\":";
        if (m.texts.size() == 1) {
            expected += "\"" + std::to_string(m.texts[0]) + "\"";
            continue;
        }
        expected += '[';
        for (size_t t = 0; t < m.texts.size(); ++t) expected += (t ? ",\"" : "\"") + std::to_string(m.texts[t]) + "\"";
        expected += ']';
    }
    expected += "}}";
    ASSERT_EQ(members.size(), keys);
    const Result r = to_json(xml);
    ASSERT_EQ(r.status, VELMORA_OK) << r.text;
    EXPECT_TRUE(r.text == expected) << "first bytes: " << r.text.substr(0, 200);
}

// A zero byte ends the text wherever it stands, in memory and in a file;
// 0x1A ends the text of a file.  So each insertion must give exactly what
// the text cut there gives.  In memory 0x1A is an ordinary byte and must
// give a defined outcome.  A zero byte right before or after the opening
// "<" makes it "<" in two bytes, a UTF-16 text (xml_encodings_test.cpp).
TEST(HostileXml, NulAndCtrlZAtEveryPosition) {
    const std::string doc = "<?xml version='1.0'?><r a=\"1&amp;\"><b>x</b><!--c--><![CDATA[y]]><p:c/></r>";
    ASSERT_EQ(to_json(doc).text, "{\"r\":{\"@a\":\"1&\",\"b\":\"x\",\"#text\":\"y\",\"c\":null}}");
    ScratchDir dir;
    for (size_t i = 0; i <= doc.size(); ++i) {
        const std::string prefix = doc.substr(0, i), rest = doc.substr(i);
        const Result cut = to_json(prefix);
        const std::string from_file = cut.status == VELMORA_OK ? cut.text + "\r\n" : "(refused)";
        if (i > 1) {
            const Result with_nul = to_json(prefix + '\0' + rest);
            EXPECT_EQ(with_nul.status, cut.status) << i;
            EXPECT_EQ(with_nul.text, cut.text) << i;
            EXPECT_EQ(with_nul.offset, cut.offset) << i;
            EXPECT_EQ(file_outcome(dir, prefix + '\0' + rest), from_file) << "NUL at " << i;
        }
        EXPECT_EQ(file_outcome(dir, prefix + '\x1A' + rest), from_file) << "0x1A at " << i;

        const Result with_ctrl_z = to_json(prefix + '\x1A' + rest);
        if (with_ctrl_z.status == VELMORA_OK) {
            // Padded: RapidJSON's SSE2 scan reads whole 16-byte blocks.
            const std::string padded = with_ctrl_z.text + std::string(16, '\0');
            rapidjson::Document parsed;
            parsed.Parse(padded.c_str());
            EXPECT_TRUE(!parsed.HasParseError() && parsed.IsObject()) << i << ": " << with_ctrl_z.text;
        } else {
            EXPECT_EQ(with_ctrl_z.status, VELMORA_ERROR_SYNTAX) << i;
            EXPECT_LE(with_ctrl_z.offset, doc.size() + 1) << i;
        }
    }
}

// The in-memory functions read a text up to its first NUL and no further
// (but for its first two bytes, which tell whether it is UTF-16): each
// text here ends with a NUL on the last readable byte before an
// unreadable page (the second byte, for the empty text), while the call is
// told the buffer runs on for 1 GiB.
// Copying or scanning past the NUL faults; the result must be that of the
// text alone, failures (and where they lie) included.
TEST(HostileXml, NothingIsReadPastTheFirstNul) {
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    const size_t claimed = size_t{1} << 30;
    for (const std::string xml : {"<r a=\"1\"><b>x</b></r>", "<r><b>x</b>", "", "<r>&amp;</r>  "}) {
        SCOPED_TRACE(xml);
        const Result cut = to_json(xml);
        char* placed = page.place_at_end(xml, xml.empty() ? 2 : 1);  // the NUL on the last readable byte
        char* out = nullptr;
        size_t size = 0;
        velmora_xml_error error{};
        const velmora_status status = velmora_xml_to_json(placed, claimed, &out, &size, &error);
        EXPECT_EQ(status, cut.status);
        if (status == VELMORA_OK) {
            EXPECT_EQ(std::string(out, size), cut.text);
        } else if (status == VELMORA_ERROR_SYNTAX) {
            EXPECT_EQ(std::string(error.message), cut.text);
            EXPECT_EQ(error.offset, cut.offset);
        }
        velmora_free(out);
    }
    // The JSON direction keeps the same rule.
    for (const std::string json : {"{\"a\":[1,\"<\"]}", "[1,", ""}) {
        SCOPED_TRACE(json);
        char* expected = nullptr;
        size_t expected_size = 0;
        const velmora_status expected_status = velmora_json_to_xml(json.data(), json.size(), &expected, &expected_size);
        char* placed = page.place_at_end(json, 1);
        char* out = nullptr;
        size_t size = 0;
        EXPECT_EQ(velmora_json_to_xml(placed, claimed, &out, &size), expected_status);
        EXPECT_EQ(std::string(out ? out : "", size), std::string(expected ? expected : "", expected_size));
        velmora_free(out);
        velmora_free(expected);
    }
}

}  // namespace
