// The JSONx reader (convert/jsonx_to_json.h): foreign documents and
// Velmora's own in every dialect read back, refusals with their messages
// and places, detection, names, strict, warnings, layout, the fast paths
// against their twins, and the capacities of its buffers and stack.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/jsonx_to_json.h"
#include "entry/conversions.h"
#include "jsonxreader/json_escape.h"
#include "jsonxreader/key_table.h"
#include "jsonxreader/key_text.h"
#include "jsonxreader/refusals.h"
#include "jsonxreader/scratch_text.h"
#include "jsonxreader/text_copy.h"
#include "jsonxreader/jsonx_reader.h"
#include "text/memory_sink.h"
#include "text/text_buffer.h"
#include "velmora.h"
#include "xmlreader/parse_error.h"

namespace {

using namespace velmora;

// What one read gave. A refusal leaves json empty and sets error and offset; a successful read
// leaves error empty and offset at 0, so offset says nothing unless error is set.
struct Read {
    std::string json;
    std::string error;  // empty: read
    // Counted in bytes from the start of the text handed to read_back, so a test can compare it
    // with what find() returns on its own string.
    size_t offset = 0;
    Findings findings;
};

// Runs one conversion on a copy of `xml` and folds its outcome into a Read. Just parse_error is
// caught, so another exception, Cancelled among them, goes on to the test. Settings are taken by
// value: the findings pointer set here replaces whatever the caller had put there, and the
// caller's own settings stay as they were.
Read read_back(const std::string& xml, ConversionSettings settings = {}, bool followed = false) {
    Read r;
    settings.findings = &r.findings;
    TextBuffer text;
    EXPECT_TRUE(text.assign(xml.data(), xml.size()));
    MemorySink out;
    try {
        // The null pointer is the cancel flag's place, so no read made through this helper can be
        // cancelled. `followed` tells the reader that the caller's bytes go on behind the text's
        // end.
        jsonx_to_json(text.data(), xml.size(), settings, out.sink(), nullptr, followed);
        r.json.assign(out.data(), out.size());
    } catch (const parse_error& e) {
        r.error = e.what();
        // The exception carries a pointer into `text`, which lives just as long as this call, so
        // it has to become an offset here, before the buffer is gone.
        r.offset = static_cast<size_t>(e.position() - text.data());
    }
    return r;
}

const std::string kNs = "http://www.ibm.com/xmlns/prod/2009/jsonx";

// Velmora's own JSONx of `json` in `format`, in memory (LF line ends).
std::string velmora_xml(const std::string& json, velmora_xml_format format) {
    char* out = nullptr;
    size_t size = 0;
    // A failed conversion is reported without ending the helper, which is why the next line takes
    // a null result as an empty string instead of reading through it.
    EXPECT_EQ(velmora_json_to_xml_format(json.data(), json.size(), &out, &size, format), VELMORA_OK) << json;
    std::string xml(out ? out : "", size);
    velmora_free(out);
    return xml;
}

// ---- foreign documents -------------------------------------------------

struct Foreign {
    const char* what;
    std::string xml;
    const char* json;
};

// Each row has to read without a refusal, give exactly the expected bytes and leave no warning at
// all. A row for a harmless feature therefore also proves that the feature is not reported.
TEST(JsonxReader, ReadsJsonxWrittenElsewhere) {
    // Starts with a blank so that it can be put straight behind an element's name.
    const std::string ns = " xmlns:json=\"" + kNs + "\"";
    // In the CR LF row the raw CR LF and the lone CR both become LF, while the CR written as &#13;
    // stays a CR: a\r\nb\rc&#13; gives a\nb\nc\r. Line ends are unified in the raw bytes, and a
    // character that comes from a reference is no longer one of them.
    const std::vector<Foreign> rows = {
        {"no declaration, another prefix", "<j:object xmlns:j=\"" + kNs + "\"><j:number name=\"a\">1</j:number></j:object>",
         "{\"a\":1}"},
        {"the default namespace",
         "<object xmlns=\"" + kNs + "\"><array name=\"a\"><null/><boolean>false</boolean></array></object>",
         "{\"a\":[null,false]}"},
        {"declaration, comments, PIs and blanks",
         "<?xml version=\"1.0\"?>\n<!-- c -->\n<?pi x?>\n<json:array" + ns +
             ">\n  <!-- between -->\n  <?p?>\n  <json:string>a</json:string>\n</json:array>\n<!-- after -->\n",
         "[\"a\"]"},
        {"a BOM", "\xEF\xBB\xBF<json:string" + ns + ">x</json:string>", "\"x\""},
        {"a DOCTYPE skipped", "<!DOCTYPE json:string [<!ENTITY e \"]>\">]><json:string" + ns + ">x</json:string>",
         "\"x\""},
        {"CDATA, comment and references join into one string",
         "<json:string" + ns + ">a<![CDATA[<b>&amp;]]><!--c-->&lt;&#x41;&#66;&quot;&apos;&gt;&amp;</json:string>",
         "\"a<b>&amp;<AB\\\"'>&\""},
        {"whitespace-only strings kept", "<json:object" + ns + "><json:string name=\"a\"> </json:string></json:object>",
         "{\"a\":\" \"}"},
        {"CR LF and a lone CR read as LF", "<json:string" + ns + ">a\r\nb\rc&#13;</json:string>", "\"a\\nb\\nc\\r\""},
        {"CR LF between elements", "<json:array" + ns + ">\r\n\t<json:number> 2 </json:number>\r\n</json:array>\r\n",
         "[2]"},
        {"references in attributes", "<json:object" + ns + "><json:null name=\"a&amp;&#98;&lt;\"/></json:object>",
         "{\"a&b<\":null}"},
        {"single quotes, blanks in tags",
         "<json:object" + ns + " ><json:number  name = 'x\"y' >-0.5e+3</json:number ></json:object >",
         "{\"x\\\"y\":-0.5e+3}"},
        {"a number split by a comment", "<json:number" + ns + ">1<!-- -->2</json:number>", "12"},
        {"an empty string, both forms",
         "<json:array" + ns + "><json:string/><json:string></json:string></json:array>", "[\"\",\"\"]"},
        {"an empty object and array written open",
         "<json:array" + ns + "><json:object> </json:object><json:array>\n</json:array></json:array>", "[{},[]]"},
        {"a null written open", "<json:null" + ns + "> <!-- --> </json:null>", "null"},
        {"the prefix bound again, to the same namespace, inside",
         "<a:array xmlns:a=\"" + kNs + "\"><a:array xmlns:a=\"" + kNs +
             "\"><a:null/></a:array><a:null/></a:array>",
         "[[null],null]"},
        {"a prefix declared on the element itself",
         "<json:array" + ns + "><k:string xmlns:k=\"" + kNs + "\">v</k:string></json:array>", "[\"v\"]"},
        {"jelement by hand: quotes and blanks", "<j son='o'><j  son = \"s:a\">x</j><j son='b:b'>true</j></j>",
         "{\"a\":\"x\",\"b\":true}"},
        {"jelement: a son with references", "<j son=\"o\"><j son=\"s:a&amp;b\\&quot;\">x</j></j>",
         "{\"a&b\\\"\":\"x\"}"},
        {"named by hand", "<JsonItem type='json:object'><x name='n' type = \"json:number\">1</x>"
                          "<y type=\"json:&#115;tring\" name=\"s\">v</y></JsonItem>",
         "{\"n\":1,\"s\":\"v\"}"},
        {"xsi attributes and declarations are not foreign",
         "<json:object" + ns +
             " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"x\"/>",
         "{}"},
    };
    for (const Foreign& row : rows) {
        const Read r = read_back(row.xml);
        EXPECT_EQ(r.error, "") << row.what;
        EXPECT_EQ(r.json, row.json) << row.what;
        // Warnings do not stop a read, so a row with the right JSON could still have raised one.
        // This check is what tells the two apart.
        EXPECT_FALSE(r.findings.any()) << row.what;
    }
}

// ---- refusals ----------------------------------------------------------

struct Refused {
    std::string xml;
    const char* message;
    const char* at;  // the text from the offending byte on (its first occurrence); null: the end
};

// Each row is read twice, by default and strict, and has to give the same message at the same
// offset both times. A new refusal that the strict check words or places differently from the
// reader fails in the second half of the loop.
TEST(JsonxReader, RefusesWithFixedMessageAtTheOffendingByte) {
    namespace m = jsonx_refusal;
    const std::string o = "<json:object xmlns:json=\"" + kNs + "\">";
    const std::string a = "<json:array xmlns:json=\"" + kNs + "\">";
    // A marker has to be long enough for its first occurrence to be the offending one. The root
    // also starts with json:array xmlns:json=, so the row that binds the prefix elsewhere goes on
    // to "urn to reach the inner element. Faults in an element are placed at its name, behind the
    // < or </, while faults in a reference's form are placed where reading it broke off: at ZZ; in
    // &#xZZ;.
    const std::vector<Refused> rows = {
        {"", m::kNoRoot, nullptr},
        {"<?xml version=\"1.0\"?>\n<!-- only -->\n", m::kNoRoot, nullptr},
        {a + "</json:array><json:null/>", m::kSecondRoot, "<json:null/>"},
        {a + "</json:array>zz", m::kTextAfterRoot, "zz"},
        {"zz" + a, m::kTextBeforeRoot, "zz"},
        {"<![CDATA[x]]>" + a, m::kCdataOutsideRoot, "<![CDATA[x]]><json"},
        {a + "</json:array><![CDATA[x]]>", m::kCdataOutsideRoot, "<![CDATA[x]]>"},
        {a + "</json:array><!DOCTYPE x>", m::kDoctypeInside, "<!DOCTYPE x>"},
        {a + "<json:null/>", m::kEndOfData, nullptr},
        {a + "<json:string>abc", m::kEndOfData, nullptr},
        {a + "<json:null/ >", m::kExpectedEnd, " >"},
        {a + "<json:number>1</json:numberx></json:array>", m::kEndTagMismatch, "json:numberx"},
        {a + "</json:object>", m::kEndTagMismatch, "json:object>"},
        {a + "<json:null name></json:array>", m::kExpectedEquals, "></json:array>"},
        {a + "<json:null name=x/></json:array>", m::kExpectedQuote, "x/>"},
        {a + "<json:string>&nbsp;</json:string></json:array>", m::kUndeclaredEntity, "&nbsp;"},
        {a + "<json:string>a & b</json:string></json:array>", m::kBareAmpersand, "& b"},
        {a + "<json:string>&#xZZ;</json:string></json:array>", m::kReferenceDigits, "ZZ;"},
        {a + "<json:string>&#65 </json:string></json:array>", m::kExpectedSemicolon, " </json:string>"},
        {a + "<json:string>&amp </json:string></json:array>", m::kExpectedSemicolon, " </json:string>"},
        {a + "<json:string>&#x110000;</json:string></json:array>", m::kReferenceRange, "&#x110000;"},
        {a + "<json:text>x</json:text></json:array>", m::kUnknownElement, "json:text"},
        {a + "<x:string xmlns:x=\"urn:other\">x</x:string></json:array>", m::kUnknownNamespace, "x:string"},
        {a + "<y:string>x</y:string></json:array>", m::kUnknownPrefix, "y:string"},
        // The prefix the elements before were read under, bound elsewhere.
        {a + "<json:null/><json:string xmlns:json=\"urn:other\">x</json:string></json:array>", m::kUnknownNamespace,
         "json:string xmlns"},
        {a + "<json:array xmlns:json=\"urn:other\"></json:array></json:array>", m::kUnknownNamespace,
         "json:array xmlns:json=\"urn"},
        {"<array xmlns=\"" + kNs + "\"><null/><null xmlns=\"\"/></array>", m::kUnknownElement, "null xmlns"},
        {a + "<json:null y:z=\"1\"/></json:array>", m::kUnknownPrefix, "y:z"},
        {"<object><string/></object>", m::kUnknownElement, "object"},
        {o + "x</json:object>", m::kTextInObject, "x</"},
        {a + "<![CDATA[ y ]]></json:array>", m::kTextInArray, "y ]]>"},
        {a + "&#32;</json:array>", m::kTextInArray, "&#32;"},
        {a + "<json:null>x</json:null></json:array>", m::kTextInNull, "x</"},
        {a + "<json:string>a<b/></json:string></json:array>", m::kElementInString, "<b/>"},
        {a + "<json:number>1<json:null/></json:number></json:array>", m::kElementInNumber, "<json:null/></json:n"},
        {a + "<json:boolean><x/></json:boolean></json:array>", m::kElementInBoolean, "<x/>"},
        {a + "<json:null><x/></json:null></json:array>", m::kElementInNull, "<x/>"},
        {a + "<json:number> 01 </json:number></json:array>", m::kNotNumber, "01 <"},
        {a + "<json:number>1.</json:number></json:array>", m::kNotNumber, "1.<"},
        {a + "<json:number>+1</json:number></json:array>", m::kNotNumber, "+1<"},
        {a + "<json:number/></json:array>", m::kNotNumber, "/></json:array>"},
        {a + "<json:boolean>True</json:boolean></json:array>", m::kNotBoolean, "True"},
        {o + "<json:null name=\"a\\q\"/></json:object>", m::kBadKey, "a\\q"},
        {a + "<!ELEMENT x ANY></json:array>", m::kUnknownMarkup, "<!ELEMENT"},
        {a + "<!DOCTYPE x></json:array>", m::kDoctypeInside, "<!DOCTYPE x>"},
        {"</json:array>", m::kExpectedName, "/json:array>"},
        {a + "</json:array></json:array >", m::kEndTagOutside, "</json:array >"},
        {a + "<></json:array>", m::kExpectedName, "></json:array>"},
        {a + "<!-- open", m::kEndOfData, nullptr},
        {"<JsonItem type=\"json:text\"/>", m::kUnknownType, "json:text"},
        {"<j son=\"q\"/>", m::kUnknownType, "q\""},
        {"<j son=\"sa\">x</j>", m::kUnknownType, "sa"},
        {"<j/>", m::kUnknownElement, "j/>"},
    };
    ConversionSettings strict;
    strict.strict = true;
    for (const Refused& row : rows) {
        const Read r = read_back(row.xml);
        EXPECT_EQ(r.error, row.message) << row.xml;
        // A null marker stands for a text that ended too early, which is placed just behind its
        // last byte. For the empty text that is offset 0.
        const size_t expected = row.at ? row.xml.find(row.at) : row.xml.size();
        // A marker missing from its own row would give npos and a confusing offset failure;
        // stopping here names the row instead.
        ASSERT_NE(expected, std::string::npos) << row.xml;
        EXPECT_EQ(r.offset, expected) << row.xml;
        // The strict mode, which checks well-formedness first, tells the
        // faults both find in the same words.
        const Read s = read_back(row.xml, strict);
        EXPECT_EQ(s.error, row.message) << "strict: " << row.xml;
        EXPECT_EQ(s.offset, expected) << "strict: " << row.xml;
    }
}

TEST(JsonxReader, RefusalsAreShortAndDistinct) {
    for (const char* message : jsonx_refusal::kAll) {
        // At most 63 characters, so that a message and its closing NUL fit in 64 bytes.
        EXPECT_LT(std::strlen(message), 64u) << message;
        for (const char* other : jsonx_refusal::kAll) {
            // The inner loop meets the message itself as well, which is skipped by its address;
            // the others are compared by their characters.
            if (other != message) {
                EXPECT_STRNE(message, other);
            }
        }
    }
}

TEST(JsonxReader, RefusalIsPlacedByLineAndColumn) {
    const std::string xml = "<json:array xmlns:json=\"" + kNs + "\">\n\t<json:number>\n x</json:number>\n</json:array>";
    const Read r = read_back(xml);
    EXPECT_EQ(r.error, jsonx_refusal::kNotNumber);
    size_t line = 0, column = 0;
    locate_offset(xml.c_str(), r.offset, line, column);
    EXPECT_EQ(line, 3u);
    EXPECT_EQ(column, 2u);
}

// ---- Velmora's own documents --------------------------------------------

TEST(JsonxReader, ReadsBackEveryDialectVelmoraWrites) {
    // Keys already sorted and unique, as the writer holds them.
    const std::vector<std::string> texts = {
        "{\"a\":\" \"}",
        "{\"\":1,\" \":\"\\t\\n\",\"a\\\"b\":\"x\"}",
        "{\"k\\\\/&<>'\":\"&<>\\\"'\\\\/\"}",
        "[\"\\r\",\"a\\r\\nb\",\"\\n\\n\",\"   \"]",
        "{\"a\":{\"b\":[[],{},[null,true,false,-1.5e+300,0]]},\"z\":\"\"}",
        "[{\"x\":[{\"y\":{}}]}]",
        "{\"\\u00e9t\\u00e9\":\"\\u20ac\",\"\\ud83d\\ude00\":\"\\ud83d\\ude00\"}",
    };
    // Each text goes through each of the four dialects twice, once with the dialect detected and
    // once with it given, so a text added above is covered in eight ways.
    const velmora_xml_format formats[] = {VELMORA_FORMAT_JSONX, VELMORA_FORMAT_JELEMENT,
                                          VELMORA_FORMAT_JELEMENT_VALUE, VELMORA_FORMAT_NAMED};
    for (velmora_xml_format format : formats) {
        for (const std::string& json : texts) {
            const std::string xml = velmora_xml(json, format);
            rapidjson::Document want;
            want.Parse(json.c_str(), json.size());
            ASSERT_FALSE(want.HasParseError());
            for (bool detect : {true, false}) {
                ConversionSettings settings;
                settings.detect_format = detect;
                // The cast keeps the number, so XmlFormat and velmora_xml_format have to number
                // the dialects alike. Renumbering one of them alone would make the reader take the
                // text for another dialect.
                settings.format = static_cast<XmlFormat>(format);
                const Read r = read_back(xml, settings);
                // Ends the test here, since a refused read leaves no JSON for the parse below.
                ASSERT_EQ(r.error, "") << format << " " << xml;
                rapidjson::Document got;
                got.Parse(r.json.c_str(), r.json.size());
                ASSERT_FALSE(got.HasParseError()) << r.json;
                EXPECT_TRUE(got == want) << format << " " << json << " -> " << r.json;
                EXPECT_FALSE(r.findings.any()) << format << " " << json;
            }
        }
    }
}

// Uses the reader class itself because jsonx_to_json does not hand back the dialect it settled on.
TEST(JsonxReader, DetectsTheDialect) {
    struct Row {
        std::string xml;
        jsonx_dialect::Dialect dialect;
    };
    using jsonx_dialect::Dialect;
    // The two j dialects differ in whether a named member repeats its value in an attribute called
    // like its key: son="s:a" with a="v" is JElementValue, without it JElement. In the last row
    // the first member is son="n", which has no key and decides nothing; the next, son="s:k", has
    // no attribute k, so the result is JElement. A document with no named member comes out as
    // JElement too.
    const std::vector<Row> rows = {
        {"<json:null xmlns:json=\"" + kNs + "\"/>", Dialect::Jsonx},
        {"<null xmlns=\"" + kNs + "\"/>", Dialect::Jsonx},
        {"<JsonItem type=\"json:object\"><a type=\"json:null\" name=\"a\"/></JsonItem>", Dialect::Named},
        {"<x type=\"json:string\">v</x>", Dialect::Named},
        {"<j son=\"o\"><j son=\"s:a\">v</j></j>", Dialect::JElement},
        {"<j son=\"o\"><j son=\"s:a\" a=\"v\">v</j></j>", Dialect::JElementValue},
        {"<j son=\"a\"><j son=\"s\">v</j></j>", Dialect::JElement},
        // Decided by the first named member, wherever it is.
        {"<j son=\"a\"><j son=\"o\"><j son=\"s:k\" k=\"v\">v</j></j></j>", Dialect::JElementValue},
        {"<j son=\"o\"><j son=\"n\">1</j><j son=\"s:k\">v</j></j>", Dialect::JElement},
    };
    for (const Row& row : rows) {
        TextBuffer text;
        ASSERT_TRUE(text.assign(row.xml.data(), row.xml.size()));
        MemorySink out;
        Findings findings;
        ConversionSettings settings;
        jsonx_reader::JsonxReader reader(text.data(), settings, findings, out.sink(), nullptr);
        // The dialect is worked out from the text while it is read, so run() has to come before
        // dialect() is asked.
        reader.run();
        EXPECT_EQ(reader.dialect(), row.dialect) << row.xml;
        EXPECT_FALSE(findings.any()) << row.xml;
    }
    // Given a dialect, a root of another is not read.
    ConversionSettings named;
    // With detection off the given format is binding: a root that detection would take for a j
    // dialect is refused here for want of a type attribute.
    named.detect_format = false;
    named.format = XmlFormat::NamedElement;
    EXPECT_EQ(read_back("<j son=\"s\">v</j>", named).error, jsonx_refusal::kNoType);
    ConversionSettings jsonx;
    // The format keeps its default value. The same document is detected as the named dialect in
    // the rows above; without detection its root is refused by its name.
    jsonx.detect_format = false;
    EXPECT_EQ(read_back("<x type=\"json:string\">v</x>", jsonx).error, jsonx_refusal::kUnknownElement);
}

TEST(JsonxReader, NamesReadAsJsonOrPlain) {
    const std::string xml = "<json:object xmlns:json=\"" + kNs +
                            "\"><json:null name=\"a\\&quot;b\\u0041\\/\"/><json:null name=\"C:\\dir\"/></json:object>";
    ConversionSettings plain;
    plain.names = NamesMode::Plain;
    EXPECT_EQ(read_back(xml, plain).json, "{\"a\\\\\\\"b\\\\u0041\\\\/\":null,\"C:\\\\dir\":null}");
    // By default a name is read as the inside of a JSON string, and \d in C:\dir is no JSON
    // escape, so the same document is refused.
    EXPECT_EQ(read_back(xml).error, jsonx_refusal::kBadKey);
    const std::string json_names = "<json:object xmlns:json=\"" + kNs +
                                   "\"><json:null name=\"a\\&quot;b\\u0041\\/\\n\"/></json:object>";
    EXPECT_EQ(read_back(json_names).json, "{\"a\\\"bA/\\n\":null}");
    // In jelement the key follows the first colon of son, read the same way.
    EXPECT_EQ(read_back("<j son=\"o\"><j son=\"s:a:b\\t\">v</j></j>").json, "{\"a:b\\t\":\"v\"}");
    ConversionSettings jplain;
    jplain.names = NamesMode::Plain;
    // The type ends at the first colon, so s:a:b\t is a string whose key is a:b\t. In plain mode
    // the backslash is a character of the key and is doubled.
    EXPECT_EQ(read_back("<j son=\"o\"><j son=\"s:a:b\\t\">v</j></j>", jplain).json, "{\"a:b\\\\t\":\"v\"}");
    // A member without a key is the empty key.
    EXPECT_EQ(read_back("<j son=\"o\"><j son=\"n\">1</j></j>").json, "{\"\":1}");
    EXPECT_EQ(read_back("<JsonItem type=\"json:object\"><JsonItem type=\"json:null\"/></JsonItem>").json,
              "{\"\":null}");
}

// ---- strict --------------------------------------------------------------

TEST(JsonxReader, StrictRefusesIllFormedXmlAndUnnamedMembers) {
    // Most faults are checked in pairs, the same text once strict and once by default, so that a
    // change to one mode that leaks into the other shows up.
    ConversionSettings strict;
    strict.strict = true;
    const std::string a = "<json:array xmlns:json=\"" + kNs + "\">";
    const Read good = read_back(a + "<json:string>x</json:string></json:array>", strict);
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.json, "[\"x\"]");
    // Raw control bytes the default mode reads back with a warning.
    EXPECT_NE(read_back(a + "<json:string>\x01</json:string></json:array>", strict).error, "");
    EXPECT_EQ(read_back(a + "<json:string>\x01</json:string></json:array>").error, "");
    // Attribute names given twice.
    EXPECT_NE(read_back(a + "<json:null a=\"1\" a=\"2\"/></json:array>", strict).error, "");
    // The default mode reads this member under the empty key, which JSON allows; strict refuses
    // it. Elements in an array need no name, which is why the accepted document above has none.
    const Read unnamed = read_back("<json:object xmlns:json=\"" + kNs + "\"><json:null/></json:object>", strict);
    EXPECT_EQ(unnamed.error, jsonx_refusal::kUnnamedMember);
    EXPECT_EQ(read_back("<json:object xmlns:json=\"" + kNs + "\"><json:null/></json:object>").json, "{\"\":null}");
}

// ---- warnings ------------------------------------------------------------

TEST(JsonxReader, NotesEachWarningKindAtItsFirstCase) {
    const std::string a = "<json:array xmlns:json=\"" + kNs + "\">";
    const std::string o = "<json:object xmlns:json=\"" + kNs + "\">";
    // A text the reader accepts but warns about: the JSON it still gives, the one kind of warning
    // expected, and the bytes at which that warning is placed.
    struct Row {
        std::string xml;
        Finding kind;
        const char* at;
        const char* json;
    };
    const std::vector<Row> rows = {
        {a + "<json:string>a\x01</json:string></json:array>", Finding::XmlCharacter, "\x01", "[\"a\\u0001\"]"},
        {a + "<json:string>&#1;</json:string></json:array>", Finding::XmlCharacter, "&#1;", "[\"\\u0001\"]"},
        {a + "<json:string>\xEF\xBF\xBF</json:string></json:array>", Finding::XmlCharacter, "\xEF", "[\"\xEF\xBF\xBF\"]"},
        {o + "<json:null name=\"&#x1F;\"/></json:object>", Finding::XmlCharacter, "&#x1F;", "{\"\\u001F\":null}"},
        {a + "<json:string>a\xFF</json:string></json:array>", Finding::NotUtf8, "\xFF", "[\"a\xFF\"]"},
        {o + "<json:null name=\"\xC3\"/></json:object>", Finding::NotUtf8, "\xC3", "{\"\xC3\":null}"},
        {a + "<json:string>&#xD800;</json:string></json:array>", Finding::Surrogate, "&#xD800;", "[\"\xED\xA0\x80\"]"},
        {o + "<json:null name=\"\\uDC00\"/></json:object>", Finding::Surrogate, "\\uDC00", "{\"\xED\xB0\x80\":null}"},
        {a + "<json:null extra=\"1\"/></json:array>", Finding::ForeignAttribute, "extra", "[null]"},
        {a + "<json:null name=\"in an array\"/></json:array>", Finding::ForeignAttribute, "name=", "[null]"},
        {o + "<json:null name=\"a\"/><json:null name=\"a\"/></json:object>", Finding::DuplicateMember,
         "json:null name=\"a\"/></", "{\"a\":null,\"a\":null}"},
        {o + "<json:null name=\"b\"/><json:null name=\"a\"/><json:null name=\"b\"/></json:object>",
         Finding::DuplicateMember, "json:null name=\"b\"/></", "{\"b\":null,\"a\":null,\"b\":null}"},
    };
    for (const Row& row : rows) {
        const Read r = read_back(row.xml);
        ASSERT_EQ(r.error, "") << row.xml;
        EXPECT_EQ(r.json, row.json) << row.xml;
        // All slots are looked at, not just the expected one, so a case that starts to raise a
        // second kind fails too.
        for (size_t kind = 0; kind < kFindingKinds; ++kind) {
            const bool wanted = kind == static_cast<size_t>(row.kind);
            EXPECT_EQ(r.findings.slots[kind].count != 0, wanted) << row.xml << " kind " << kind;
        }
        // For a duplicate the warning belongs to the later member, so the marker is searched from
        // the end; for the other kinds the first occurrence is the place.
        const size_t at = row.kind == Finding::DuplicateMember ? row.xml.rfind(row.at) : row.xml.find(row.at);
        EXPECT_EQ(r.findings[row.kind].offset, at) << row.xml;
    }
    // Text cut off behind a NUL inside the caller's bytes, or behind it.
    const std::string doc = a + "</json:array>";
    std::string cut = doc + std::string(1, '\0') + "more";
    // The reader is given the document alone and told that more follows. The warning is placed at
    // the document's length, which in `cut` is where the NUL stands.
    const Read r = read_back(cut.substr(0, doc.size()), {}, true);
    EXPECT_EQ(r.findings[Finding::AfterRoot].count, 1u);
    EXPECT_EQ(r.findings[Finding::AfterRoot].offset, doc.size());
    EXPECT_EQ(read_back(doc).findings[Finding::AfterRoot].count, 0u);
}

TEST(JsonxReader, DuplicatesFoundInSortedAndUnsortedObjects) {
    // Sorted: each key against the one before; unsorted from the second
    // key on: every key against all before it, nested objects apart.
    const std::string o = "<json:object xmlns:json=\"" + kNs + "\">";
    // Builds one null member with the given key. The default of `value` is the text in front of
    // the key, so member("c") gives <json:null name="c"/>.
    const auto member = [](const char* key, const std::string& value = "<json:null name=\"") {
        return value + key + "\"/>";
    };
    // The inner object repeats c and a from the outer one, and d follows after it closes. Keys of
    // both objects held together would give two false duplicates, and an inner object that upset
    // the outer one's keys could spoil the check of d.
    const std::string unsorted = o + member("c") + member("a") + "<json:object name=\"b\">" + member("c") +
                                 member("a") + "</json:object>" + member("d") + "</json:object>";
    EXPECT_EQ(read_back(unsorted).findings[Finding::DuplicateMember].count, 0u);
    // The second c is not next to the first, so comparing each key with its neighbour would miss
    // it; it is found because the object went out of order at a.
    const std::string repeated = o + member("c") + member("a") + member("b") + member("c") + "</json:object>";
    EXPECT_EQ(read_back(repeated).findings[Finding::DuplicateMember].count, 1u);
    const std::string sorted = o + member("a") + member("b") + member("b") + member("c") + "</json:object>";
    EXPECT_EQ(read_back(sorted).findings[Finding::DuplicateMember].count, 1u);
    // Bytes from 0x80 up sort after ASCII; keys past 16 bytes compare
    // beyond one load.
    const std::string long_key(20, 'q');
    // Each list holds one key twice, in sorted order or not. Bytes have to compare as unsigned:
    // 0xC3 is 195, above the 97 of a, but would be -61 as a signed char. The long keys share their
    // first 20 bytes and differ in the last, so their first 16 bytes alone cannot tell them apart.
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{"a", "\xC3\xA9", "\xC3\xA9"}, std::vector<std::string>{"\xC3\xA9", "a", "\xC3\xA9"},
          std::vector<std::string>{long_key + "a", long_key + "b", long_key + "b"},
          std::vector<std::string>{long_key + "b", long_key + "a", long_key + "b"}}) {
        std::string xml = o;
        for (const std::string& key : keys) xml += member(key.c_str());
        const Read r = read_back(xml + "</json:object>");
        EXPECT_EQ(r.findings[Finding::DuplicateMember].count, 1u) << xml;
        // The repeated key is in the last member added, hence the search from the end; the added 1
        // steps over the < to the element's name.
        EXPECT_EQ(r.findings[Finding::DuplicateMember].offset, xml.rfind("<json:null") + 1) << xml;
    }
}

// ---- layout ----------------------------------------------------------------

std::string pretty(const std::string& json, int indent) {
    rapidjson::Document d;
    d.Parse(json.c_str(), json.size());
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    // RapidJSON's indenting writer is the reference for the layout. A negative indent means one
    // tab for each level, so kIndentTab has to stay below zero for this helper to follow it.
    writer.SetIndent(indent < 0 ? '\t' : ' ', indent < 0 ? 1u : static_cast<unsigned>(indent));
    d.Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

TEST(JsonxReader, IndentedAsTheIndentingWriterLaysOut) {
    // Holds an empty object and an empty array, which stay {} and [] when indented, containers
    // nested three deep, and an escaped line feed that must not be taken for layout. Its keys are
    // in order and its spelling is compact, so the unindented result can be compared byte for
    // byte.
    const std::string json = "{\"a\":[1,{},[],{\"b\":null,\"c\":[\"x\",true]}],\"d\":\"\\n\"}";
    const std::string xml = velmora_xml(json, VELMORA_FORMAT_JSONX);
    EXPECT_EQ(read_back(xml).json, json);
    for (int indent : {1, 2, 4, 8, kIndentTab}) {
        ConversionSettings settings;
        settings.indent = indent;
        EXPECT_EQ(read_back(xml, settings).json, pretty(json, indent)) << indent;
    }
    // A root that is a single value, or an empty container, has nothing to put on lines of its
    // own, so the indent leaves no trace in it.
    ConversionSettings four;
    four.indent = 4;
    EXPECT_EQ(read_back("<json:string xmlns:json=\"" + kNs + "\">s</json:string>", four).json, "\"s\"");
    EXPECT_EQ(read_back(velmora_xml("[]", VELMORA_FORMAT_JSONX), four).json, "[]");
}

// ---- fast paths against their twins ---------------------------------------

TEST(JsonxReader, SixteenByteCopiesMatchTheirTwins) {
    // A fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 random(26);
    // Mixes bytes that need an escape or end a run of text with pieces of UTF-8. C3 A9 makes a
    // valid letter, EF BF BE and EF BF BF make characters XML does not allow, and the same bytes
    // in other orders make broken sequences. At 20 entries against 256 byte values, such
    // combinations come up often.
    const char alphabet[] = {'a', 'b', '<', '&', '"', '\\', '\r', '\n', '\t', '\x01', '\x1F', ' ',
                             '\x7F', '\xC3', '\xA9', '\xEF', '\xBF', '\xBE', '\xFF', '\0'};
    for (int round = 0; round < 2000; ++round) {
        // Lengths from 0 to 69 cover the empty text, texts shorter than one 16-byte step, and up
        // to four whole steps with five bytes left over.
        const size_t n = random() % 70;
        std::string s;
        for (size_t i = 0; i < n; ++i) s += alphabet[random() % sizeof alphabet];
        TextBuffer text;
        ASSERT_TRUE(text.assign(s.data(), s.size()));
        // The text copy: the same output, stop and notes.
        MemorySink fast, plain;
        Findings fast_found, plain_found;
        jsonx_text::TextNotes fast_notes{fast_found, text.data()}, plain_notes{plain_found, text.data()};
        // Lies one byte past the text's end, so a copy that gets as far as the end has still not
        // reached its limit. This keeps the limit out of the comparison; it is tested apart, with
        // the cancel flag.
        const char* const no_limit = text.data() + text.size() + 1;
        char* const a = jsonx_text::copy_text(text.data(), no_limit, fast.sink(), fast_notes);
        char* const b = jsonx_text::copy_text_plain(text.data(), no_limit, plain.sink(), plain_notes);
        // The two calls read the same buffer, so the places they stopped at can be compared as
        // pointers. Equal output would not be enough: a caller goes on reading from the returned
        // place.
        ASSERT_EQ(a, b) << s;
        ASSERT_EQ(std::string(fast.data(), fast.size()), std::string(plain.data(), plain.size())) << s;
        for (size_t kind = 0; kind < kFindingKinds; ++kind) {
            // The count and the first offset both have to agree, or a warning would depend on
            // which path happened to read the text.
            EXPECT_EQ(fast_found.slots[kind].count, plain_found.slots[kind].count) << s;
            EXPECT_EQ(fast_found.slots[kind].offset, plain_found.slots[kind].offset) << s;
        }
        // The key check, on the text's first bytes (up to and past 16).
        const size_t k = n < 20 ? n : 20;
        EXPECT_EQ(jsonx_text::plain_key(text.data(), k), jsonx_text::plain_key_bytes(text.data(), k)) << s;
        // The escaper, over the whole text, NUL bytes included.
        MemorySink fast_escaped, plain_escaped;
        // The length is passed and not looked for, so a NUL in the middle is escaped like another
        // control byte instead of ending the text.
        jsonx_out::write_escaped(fast_escaped.sink(), text.data(), n);
        jsonx_out::write_escaped_plain(plain_escaped.sink(), text.data(), n);
        ASSERT_EQ(std::string(fast_escaped.data(), fast_escaped.size()),
                  std::string(plain_escaped.data(), plain_escaped.size()))
            << s;
    }
}

TEST(JsonxReader, ElementsToldByNameReadAsTheGeneralPath) {
    // The elements after the first under one binding are told by their
    // name alone; a declaration on every element sends each through the
    // general reading of names and namespaces: the same JSON.
    const std::string json =
        "{\"a\":[1,\"s\",true,false,null,{},[],{\"b\":[{\"c\":-0.0025}]}],\"d\":\"x&<\",\"e\":null}";
    // The last two prefixes are 16 and 17 bytes long with their colon, either side of one 16-byte
    // load. The empty prefix stands for the default namespace.
    for (const char* prefix : {"json:", "j:", "", "abcdefghijklmno:", "abcdefghijklmnop:"}) {
        std::string xml = velmora_xml(json, VELMORA_FORMAT_JSONX);
        // The dialect's prefix replaced by this one (the default namespace
        // for none).
        std::string renamed;
        const std::string p = prefix;
        for (size_t i = 0; i < xml.size();) {
            // Replaced in tags alone, directly behind < or /. The byte before is looked at once
            // json: has matched, so the first character of the document, a <, does not lead to a
            // read at index -1.
            if (xml.compare(i, 5, "json:") == 0 && (xml[i - 1] == '<' || xml[i - 1] == '/')) {
                renamed += p;
                i += 5;
            } else if (xml.compare(i, 11, "xmlns:json=") == 0) {
                // The prefix carries its colon for use in names, and the declaration needs it
                // without: j: gives xmlns:j=, the empty prefix plain xmlns=. The 11 is the length
                // of xmlns:json=.
                renamed += p.empty() ? "xmlns=" : "xmlns:" + p.substr(0, p.size() - 1) + "=";
                i += 11;
            } else {
                renamed += xml[i++];
            }
        }
        const std::string declaration =
            p.empty() ? " xmlns=\"" + kNs + "\"" : " xmlns:" + p.substr(0, p.size() - 1) + "=\"" + kNs + "\"";
        std::string everywhere;
        for (size_t i = 0; i < renamed.size(); ++i) {
            everywhere += renamed[i];
            // Picks start tags: end tags, processing instructions, comments and a DOCTYPE are left
            // as they are. The name runs to a blank, / or >, the declaration goes in behind it,
            // and the index is set so that the loop goes on with that closing character. The root
            // now declares its namespace twice, which the default mode reads but strict would
            // refuse as a repeated attribute.
            if (renamed[i] == '<' && renamed[i + 1] != '/' && renamed[i + 1] != '?' && renamed[i + 1] != '!') {
                size_t end = renamed.find_first_of(" />", i + 1);
                everywhere += renamed.substr(i + 1, end - i - 1) + declaration;
                i = end - 1;
            }
        }
        const Read quick = read_back(renamed);
        const Read general = read_back(everywhere);
        EXPECT_EQ(quick.error, "") << renamed;
        EXPECT_EQ(quick.json, json) << prefix;
        EXPECT_EQ(general.json, json) << prefix;
    }
}

TEST(JsonxReader, EscapesAsTheXmlToJsonOutput) {
    std::string all;
    // Covers the control bytes from 1, the quote, the backslash and 0x7F. Bytes from 0x80 up are
    // left out, since one alone would not be UTF-8.
    for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
    std::string expected;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(all.data(), static_cast<rapidjson::SizeType>(all.size()));
    MemorySink out;
    // RapidJSON's String() writes the quotes around its text while the escaper writes just the
    // inside, so they are added here by hand.
    out.sink().put('"');
    // Checks the byte-by-byte twin against RapidJSON; the fast one is compared with that twin on
    // random texts above, which ties it to the same reference.
    jsonx_out::write_escaped_plain(out.sink(), all.data(), all.size());
    out.sink().put('"');
    EXPECT_EQ(std::string(out.data(), out.size()), std::string(buffer.GetString(), buffer.GetSize()));
}

// ---- capacities ------------------------------------------------------------

TEST(JsonxReader, StackAndBuffersCrossTheirCapacities) {
    const std::string open = "<json:array xmlns:json=\"" + kNs + "\">";
    // The containers' stack, around its first room.
    for (size_t depth : {jsonx_reader::kFramesStart - 1, jsonx_reader::kFramesStart, jsonx_reader::kFramesStart + 1}) {
        std::string xml = open, json = "[";
        // Starts at 1 because `open` is already the first container: a depth of 3 adds two more
        // arrays and gives [[[]]].
        for (size_t i = 1; i < depth; ++i) {
            xml += "<json:array>";
            json += "[";
        }
        for (size_t i = 1; i < depth; ++i) {
            xml += "</json:array>";
            json += "]";
        }
        xml += "</json:array>";
        json += "]";
        EXPECT_EQ(read_back(xml).json, json) << depth;
    }
    // The scratch buffers (key, attribute value, number), around their
    // first room: keys decoded through them, numbers split so that they
    // are gathered there.
    for (size_t n : {jsonx_text::kScratchStart - 1, jsonx_text::kScratchStart, jsonx_text::kScratchStart + 1}) {
        // Both texts come to exactly n bytes. The key is n-1 letters and the one & that its
        // reference decodes to. The number is a 1 and n-1 sevens, cut by an empty comment after
        // its second digit: for n = 5 that is 17<!---->777, read as 17777. Without the reference
        // and the comment, the texts could be taken straight from the source and leave the scratch
        // buffers untouched.
        const std::string key = std::string(n - 1, 'k') + "&amp;";
        const std::string digits(n - 1, '7');
        const std::string xml = "<json:object xmlns:json=\"" + kNs + "\"><json:number name=\"" + key + "\">1" +
                                digits.substr(0, 1) + "<!---->" + digits.substr(1) + "</json:number></json:object>";
        EXPECT_EQ(read_back(xml).json, "{\"" + std::string(n - 1, 'k') + "&\":1" + digits + "}") << n;
    }
}

TEST(JsonxReader, LongTextsStopForTheCancelFlag) {
    // A string of plain bytes far longer than the interval, read in
    // pieces; a flag found set stops the read.
    const std::string body(3 * kCancelInterval + 5, 'x');
    const std::string xml = "<json:string xmlns:json=\"" + kNs + "\">" + body + "</json:string>";
    EXPECT_EQ(read_back(xml).json, "\"" + body + "\"");
    // UTF-8 sequences cut at a piece's end are still read whole.
    std::string accents;
    while (accents.size() < 2 * kCancelInterval + 7) accents += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const Read read = read_back("<json:string xmlns:json=\"" + kNs + "\">" + accents + "</json:string>");
    EXPECT_EQ(read.json, "\"" + accents + "\"");
    // A sequence checked in two halves would be noted as not UTF-8 even with all its bytes copied,
    // so the JSON alone would not show the mistake.
    EXPECT_FALSE(read.findings.any());
    TextBuffer text;
    ASSERT_TRUE(text.assign(xml.data(), xml.size()));
    MemorySink out;
    Findings findings;
    ConversionSettings settings;
    settings.findings = &findings;
    // Set before the call, so the first look at the flag ends the read.
    const int cancel = 1;
    EXPECT_THROW(jsonx_to_json(text.data(), xml.size(), settings, out.sink(), &cancel), Cancelled);
    // The piece at its limit, whichever path: the plain bytes before it
    // all copied.
    TextBuffer plain;
    ASSERT_TRUE(plain.assign(body.data(), body.size()));
    jsonx_text::TextNotes notes{findings, plain.data()};
    MemorySink fast_out, plain_out;
    // Not a multiple of 16, on purpose. The plain copy stops exactly at 100, while steps of 16
    // would pass 96, still below the limit, and end at 112. The fast copy may therefore overrun,
    // but by less than 16 bytes, and a caller has to go on from the returned pointer and not from
    // the limit.
    const char* const limit = plain.data() + 100;
    char* const a = jsonx_text::copy_text(plain.data(), limit, fast_out.sink(), notes);
    char* const b = jsonx_text::copy_text_plain(plain.data(), limit, plain_out.sink(), notes);
    EXPECT_GE(a, limit);
    EXPECT_LT(a, limit + 16);
    EXPECT_EQ(b, limit);
    // Nothing in these bytes needs an escape, so the output is as long as the stretch read. A
    // shorter one would mean bytes skipped at the limit.
    EXPECT_EQ(fast_out.size(), static_cast<size_t>(a - plain.data()));
    EXPECT_EQ(plain_out.size(), static_cast<size_t>(b - plain.data()));
}

TEST(JsonxReader, StringPiecesCrossTheCancelInterval) {
    // A string's plain run is copied in pieces of kCancelInterval bytes;
    // around that length the escapes on either side of a cut still come.
    for (size_t n : {kCancelInterval - 1, kCancelInterval, kCancelInterval + 1}) {
        // The quote is the string's byte n-1 and the &amp; starts at byte n, counting from 0.
        // Around a cut at kCancelInterval, the three lengths put the & last before it, then the
        // quote last before it and the & first behind it, then the quote first behind it.
        const std::string body = std::string(n - 1, 'y') + "\"";
        const Read r = read_back("<json:string xmlns:json=\"" + kNs + "\">" + body + "&amp;</json:string>");
        EXPECT_EQ(r.json, "\"" + std::string(n - 1, 'y') + "\\\"&\"") << n;
    }
}

TEST(JsonxReader, KeyTablesCrossTheirCapacity) {
    // Keys out of order go into a table that doubles when half full: the
    // keys given twice are found however many came before, and a table
    // emptied for the next object keeps none of the last one's keys.
    const std::string o = "<json:object xmlns:json=\"" + kNs + "\">";
    // The number of keys that makes the table's first room half full. Twice as many do the same to
    // the doubled table, so the sizes below surround the first two doublings.
    const size_t half = jsonx_keys::kKeyTableStart / 2;
    for (size_t n : {half - 1, half, half + 1, 2 * half - 1, 2 * half, 2 * half + 1}) {
        std::string members, json;
        // Counts down to 0, so the keys come in falling order and the object is out of order from
        // its second key on. Starting at 1000 keeps the numbers at four digits, so that their
        // order as text is their order as numbers.
        for (size_t i = n; i-- > 0;) {
            const std::string key = "k" + std::to_string(1000 + i);
            members += "<json:null name=\"" + key + "\"/>";
            json += (json.empty() ? "\"" : ",\"") + key + "\":null";
        }
        // Repeats the key written first, which has been through each doubling since, and k1000,
        // the one written last.
        const std::string twice = "<json:null name=\"k" + std::to_string(1000 + n - 1) + "\"/><json:null name=\"k1000\"/>";
        // The second object has the same members without the repeats. Keys left over from the
        // first would turn each of them into a duplicate, and the count below would no longer be
        // 2.
        const std::string xml = "<json:array xmlns:json=\"" + kNs + "\"><json:object>" + members + twice +
                                "</json:object><json:object>" + members + "</json:object></json:array>";
        const Read r = read_back(xml);
        ASSERT_EQ(r.error, "") << n;
        EXPECT_EQ(r.findings[Finding::DuplicateMember].count, 2u) << n;
        // With more than two keys this pair stands together nowhere earlier, so the search finds
        // the first repeat; the added 1 steps over its <.
        EXPECT_EQ(r.findings[Finding::DuplicateMember].offset, xml.find(twice) + 1) << n;
        const std::string again = ",\"k" + std::to_string(1000 + n - 1) + "\":null,\"k1000\":null";
        EXPECT_EQ(r.json, "[{" + json + again + "},{" + json + "}]") << n;
    }
}

TEST(JsonxReader, ShortCopiesAroundOneLoad) {
    // Keys and numbers of up to 16 bytes are copied in one load and
    // store, longer ones byte for byte: both sides of the line.
    for (size_t n : {size_t{15}, size_t{16}, size_t{17}}) {
        const std::string key(n, 'k');
        // A 1 and n-1 zeros: n digits that are valid as a number, where a leading zero would be
        // refused.
        const std::string number = "1" + std::string(n - 1, '0');
        // The key comes twice, so the same three lengths also go through the comparison of keys,
        // which has to find the one duplicate.
        const std::string xml = "<json:object xmlns:json=\"" + kNs + "\"><json:number name=\"" + key + "\">" +
                                number + "</json:number><json:null name=\"" + key + "\"/></json:object>";
        const Read r = read_back(xml);
        EXPECT_EQ(r.json, "{\"" + key + "\":" + number + ",\"" + key + "\":null}") << n;
        EXPECT_EQ(r.findings[Finding::DuplicateMember].count, 1u) << n;
    }
}

TEST(JsonxReader, ScratchTextKeepsItsPadding) {
    jsonx_text::ScratchText scratch;
    for (size_t n : {jsonx_text::kScratchStart - 1, jsonx_text::kScratchStart, jsonx_text::kScratchStart + 1}) {
        // The same buffer is filled each time, so the later sizes also show that clear() starts
        // the count again at 0 and leaves nothing of the text before.
        scratch.clear();
        for (size_t i = 0; i < n; ++i) scratch.put('x');
        EXPECT_EQ(scratch.size(), n);
        // Not tested for equality: room beyond what the text needs is allowed, and room gained in
        // an earlier round may still be there.
        EXPECT_GE(scratch.capacity(), n);
        EXPECT_EQ(std::string(scratch.data(), n), std::string(n, 'x'));
    }
}

}  // namespace

// Code points at the edges the decoders test: the last scalar value and
// one and two past it (and a reference whose digits run far past, clamped
// while read), the surrogate range's edges in key escapes, a pair joined.
TEST(JsonxReader, CodePointsAtTheirLimits) {
    const std::string a = "<json:array xmlns:json=\"" + kNs + "\">";
    // The last code point, in hexadecimal and then in decimal: 0x10FFFF is 1114111, and its UTF-8
    // form is F4 8F BF BF.
    EXPECT_EQ(read_back(a + "<json:string>&#x10FFFF;</json:string></json:array>").json, "[\"\xF4\x8F\xBF\xBF\"]");
    EXPECT_EQ(read_back(a + "<json:string>&#1114111;</json:string></json:array>").json, "[\"\xF4\x8F\xBF\xBF\"]");
    // The last reference has so many digits that the low 64 bits of its value are all zero. Added
    // up without a clamp it would wrap round to a small number and pass the range check.
    for (const char* code : {"&#x110000;", "&#x110001;", "&#1114112;", "&#x100000000000000000000;"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(read_back(a + "<json:string>" + code + "</json:string></json:array>").error,
                  jsonx_refusal::kReferenceRange);
    }
    // Ends inside the open name attribute, so that each key below is followed by the closing quote
    // and the end of the document.
    const std::string o = "<json:object xmlns:json=\"" + kNs + "\"><json:null name=\"";
    // D7FF and E000 lie just outside the surrogates, so each stands alone. A pair joins as 0x10000
    // + (high - 0xD800) * 0x400 + (low - 0xDC00): D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600, written F0 9F 98 80. The last two rows are the lowest and highest pairs, 0x10000
    // and 0x10FFFF.
    const struct {
        const char* key;
        const char* bytes;
    } keys[] = {{"\\uD7FF", "\xED\x9F\xBF"},
                {"\\uE000", "\xEE\x80\x80"},
                {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},
                {"\\uD800\\uDC00", "\xF0\x90\x80\x80"},
                {"\\uDBFF\\uDFFF", "\xF4\x8F\xBF\xBF"}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        const auto got = read_back(o + k.key + "\"/></json:object>");
        EXPECT_EQ(got.json, std::string("{\"") + k.bytes + "\":null}");
    }
}
