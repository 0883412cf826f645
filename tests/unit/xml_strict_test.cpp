// The strict mode of XML to JSON: a table of well-formed and ill-formed
// documents, each refusal with its fixed message at the offending byte;
// what it accepts converts to the JSON the default mode writes; and
// xmllint, run as a black box where it is installed, agrees on which
// documents are well-formed, but for the rows that say why not.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/test_support.h"
#include "support/xml_conversions.h"
#include "velmora.h"

namespace {

using velmora_test::ScratchDir;

// Why xmllint's status may differ from the strict mode's verdict.
enum class Lint {
    // xmllint exits with 0 exactly when the row's message is null. XmllintAgrees checks this in
    // both directions, so a document that only one of the two refuses fails the test.
    Agrees,
    // A name XML 1.0 allows that is a namespace error (xmllint's status
    // stays 0) and that the reader cannot split into prefix and name.
    Namespace,
    // An entity the document declares, or one an external subset might
    // declare: xmllint takes it, the strict mode expands no entity.
    Entity,
};

// One document with its expected verdict. message and at go together: both are null for a
// well-formed row and both are set for a refused one, and the tests look at at only after they
// have seen a message.
struct Row {
    // Used only as the label of a failed check, so it has to tell the row apart from its
    // neighbours.
    const char* what;
    // Built from a literal, so a NUL byte would cut the document short there; the row about U+0000
    // writes it as the reference &#0; instead.
    std::string xml;
    const char* message;  // null: well-formed
    // Long enough that its first occurrence is the offending one. For the second DOCTYPE,
    // "<!DOCTYPE a>" alone would be found at offset 0; with "<a/>" after it the search passes the
    // first and stops at offset 12. An empty string stands for the end of the document.
    const char* at;       // the text from the offending byte on (its first occurrence)
    // Read by XmllintAgrees alone; the strict mode's own verdict does not depend on it.
    Lint lint;
};

// Shared by the rows where the names differ. The offending byte is the first one of the end tag's
// name, after the "</": in "<a>text</b>" that is offset 9, and in "<a><b></a></b>" offset 8.
const char kUnmatched[] = "an end tag that does not match its start tag";

// Three tests walk this table, so a new row is checked for its verdict, for the length of its
// message and against xmllint. A hex escape takes in each hex digit that follows it, so a literal
// is split where the next character is one, as between "\x81" and "b='2'".
const Row kRows[] = {
    // Well-formed.
    {"one element", "<a/>", nullptr, nullptr, Lint::Agrees},
    {"declaration, comments, PIs and blanks around the root",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\"?>\n<!-- c --><?pi data?>\n<r>x</r>\n"
     "<!-- after --><?pi?>\n",
     nullptr, nullptr, Lint::Agrees},
    {"DOCTYPE with an external identifier", "<!DOCTYPE r PUBLIC \"-//A//DTD B//EN\" 'b.dtd'><r/>", nullptr, nullptr,
     Lint::Agrees},
    {"DOCTYPE with an internal subset",
     "<!DOCTYPE r [\n<!ELEMENT r (#PCDATA)>\n<!ATTLIST r a CDATA \"x>y\">\n<!-- ] > -->\n<?pi ]>?>\n"
     "<!ENTITY % p 'q'>\n<!NOTATION n SYSTEM 'n'>\n]>\n<r a='1'/>",
     nullptr, nullptr, Lint::Agrees},
    {"nested elements, mixed content, CDATA and references",
     "<r><a x='1' y=\"&lt;&amp;&gt;&apos;&quot;\">t<b/>u<![CDATA[<&]]>]</a>&#65;&#x10FFFF;&#x9;</r>", nullptr,
     nullptr, Lint::Agrees},
    {"names of the whole Name rule",
     "<\xC3\x80-x.\xCC\x80\xC2\xB7 _:a='1' \xE3\x80\x81" "b='2'>\xF0\x90\x80\x80</\xC3\x80-x.\xCC\x80\xC2\xB7>", nullptr,
     nullptr, Lint::Agrees},
    {"prefixed names and end tags", "<p:a xmlns:p='u' p:b='1'><p:c/></p:a>", nullptr, nullptr, Lint::Agrees},
    {"a name of two colons", "<a:b:c xmlns:a='u'/>", nullptr, nullptr, Lint::Agrees},
    {"blanks in end tags and around =", "<a b = '1' >x</a >", nullptr, nullptr, Lint::Agrees},
    {"a lone ']' and ']]' in text", "<a>]] ]x]</a>", nullptr, nullptr, Lint::Agrees},
    {"'>' in text and values", "<a b='>'>></a>", nullptr, nullptr, Lint::Agrees},
    {"characters at the ends of the allowed ranges", "<a>\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBD\xF4\x8F\xBF\xBF\x7F</a>",
     nullptr, nullptr, Lint::Agrees},
    {"a lone CR", "<a>x\ry</a>", nullptr, nullptr, Lint::Agrees},

    // Structure.
    {"empty text", "", "no root element", "", Lint::Agrees},
    {"only a declaration and a comment", "<?xml version='1.0'?><!-- c -->", "no root element", "", Lint::Agrees},
    {"text before the root", "x<a/>", "text before the root element", "x<a/>", Lint::Agrees},
    {"text after the root", "<a/>x", "text after the root element", "x", Lint::Agrees},
    {"a second root", "<a/><b/>", "a second root element", "<b/>", Lint::Agrees},
    {"an end tag after the root", "<a></a></b>", "an end tag outside the root element", "</b>", Lint::Agrees},
    {"an end tag of another name", "<a>text</b>", kUnmatched, "b>", Lint::Agrees},
    {"crossed end tags", "<a><b></a></b>", kUnmatched, "a></b>", Lint::Agrees},
    {"an end tag with no name", "<a></ >", "expected a name", " >", Lint::Agrees},
    {"an element without its end tag", "<a><b/>", "unexpected end of data", "", Lint::Agrees},
    {"CDATA outside the root", "<![CDATA[x]]><a/>", "a CDATA section outside the root element", "<![CDATA[",
     Lint::Agrees},
    {"the declaration not at the start", " <?xml version='1.0'?><a/>", "an XML declaration not at the start",
     "xml", Lint::Agrees},
    {"the declaration inside the root", "<a><?xml version='1.0'?></a>", "an XML declaration not at the start", "xml",
     Lint::Agrees},
    {"a reserved PI target", "<a><?XmL x?></a>", "a reserved processing instruction target", "XmL", Lint::Agrees},
    {"a declaration without its version", "<?xml encoding='UTF-8'?><a/>", "expected the version of the XML declaration",
     "encoding", Lint::Agrees},
    {"a declaration of another version", "<?xml version='2.0'?><a/>", "invalid XML declaration", "2.0",
     Lint::Agrees},
    {"a declaration with an unknown pseudo-attribute", "<?xml version='1.0' other='x'?><a/>",
     "invalid XML declaration", "other", Lint::Agrees},
    {"two DOCTYPEs", "<!DOCTYPE a><!DOCTYPE a><a/>", "a second DOCTYPE", "<!DOCTYPE a><a/>", Lint::Agrees},
    {"a DOCTYPE after the root", "<a/><!DOCTYPE a>", "a DOCTYPE not before the root element", "<!DOCTYPE",
     Lint::Agrees},
    {"a DOCTYPE inside the root", "<a><!DOCTYPE a></a>", "a DOCTYPE not before the root element", "<!DOCTYPE",
     Lint::Agrees},
    {"a DOCTYPE without a name", "<!DOCTYPE><a/>", "expected whitespace", "><a/>", Lint::Agrees},
    {"a DOCTYPE written in lower case", "<!doctype a><a/>", "invalid markup after '<!'", "<!doctype",
     Lint::Agrees},
    {"an unknown declaration in the subset", "<!DOCTYPE a [<!FOO x>]><a/>", "invalid DOCTYPE declaration", "FOO",
     Lint::Agrees},
    {"other markup after '<!'", "<a><!x></a>", "invalid markup after '<!'", "<!x", Lint::Agrees},

    // Start tags and attributes.
    {"a repeated attribute", "<a b='1' b='2'/>", "a repeated attribute name", "b='2'", Lint::Agrees},
    {"a repeated attribute among many",
     "<a a1='' a2='' a3='' a4='' a5='' a6='' a7='' a8='' a9='' a10='' a11='' a12='' a13='' a14='' a15='' a16='' "
     "a17='' a18='' a7=''/>",
     "a repeated attribute name", "a7=''/>", Lint::Agrees},
    {"'<' in a value", "<a b='x<y'/>", "a '<' in an attribute value", "<y", Lint::Agrees},
    {"an unquoted value", "<a b=1/>", "expected ' or \"", "1/>", Lint::Agrees},
    {"an attribute without a value", "<a b/>", "expected =", "/>", Lint::Agrees},
    {"attributes without a blank between", "<a b='1'c='2'/>", "expected whitespace or >", "c=", Lint::Agrees},
    {"a blank after '<'", "< a/>", "expected a name", " a/>", Lint::Agrees},
    {"'/' not followed by '>'", "<a/ >", "expected >", " >", Lint::Agrees},
    {"a name starting with a digit", "<1a/>", "expected a name", "1a", Lint::Agrees},
    {"a name starting with '-'", "<a -b='1'/>", "expected a name", "-b", Lint::Agrees},
    {"U+00D7, not a name character", "<a\xC3\x97/>", "expected whitespace or >", "\xC3\x97", Lint::Agrees},
    {"U+0300, not a name start", "<\xCC\x80/>", "expected a name", "\xCC\x80", Lint::Agrees},

    // Characters and bytes.
    {"a byte that is not UTF-8 in text", "<a>caf\xE9</a>", "bytes that are not UTF-8", "\xE9", Lint::Agrees},
    {"a byte that is not UTF-8 in a name", "<caf\xE9/>", "bytes that are not UTF-8", "\xE9", Lint::Agrees},
    {"a byte that is not UTF-8 in a comment", "<!-- \xFF --><a/>", "bytes that are not UTF-8", "\xFF",
     Lint::Agrees},
    {"an overlong form", "<a>\xC0\xBC</a>", "bytes that are not UTF-8", "\xC0", Lint::Agrees},
    {"a surrogate in UTF-8 form", "<a>\xED\xA0\x80</a>", "bytes that are not UTF-8", "\xED", Lint::Agrees},
    {"a control character", "<a>\x01</a>", "a character XML 1.0 does not allow", "\x01", Lint::Agrees},
    {"U+FFFE", "<a b='\xEF\xBF\xBE'/>", "a character XML 1.0 does not allow", "\xEF\xBF\xBE", Lint::Agrees},
    {"U+FFFF in a comment", "<a><!--\xEF\xBF\xBF--></a>", "a character XML 1.0 does not allow", "\xEF\xBF\xBF",
     Lint::Agrees},
    {"a form feed in a PI", "<a><?p \x0C?></a>", "a character XML 1.0 does not allow", "\x0C", Lint::Agrees},
    {"']]>' in text", "<a>x]]>y</a>", "']]>' in text", "]]>", Lint::Agrees},
    {"'--' inside a comment", "<a><!-- x -- y --></a>", "'--' inside a comment", "-- y", Lint::Agrees},
    {"a comment ending in '--->'", "<a><!-- x ---></a>", "'--' inside a comment", "--->", Lint::Agrees},
    {"an unterminated comment", "<a><!-- x </a>", "unexpected end of data", "", Lint::Agrees},

    // References.
    {"an undeclared entity", "<a>&nbsp;</a>", "undeclared entity", "&nbsp;", Lint::Agrees},
    {"an undeclared entity in a value", "<a b='&x;'/>", "undeclared entity", "&x;", Lint::Agrees},
    {"an '&' that starts no reference", "<a>AT&T</a>", "expected ;", "</a>", Lint::Agrees},
    {"an '&' before a blank", "<a>a & b</a>", "an '&' that starts no reference", "& b", Lint::Agrees},
    {"a predefined entity without ';'", "<a>&amp </a>", "expected ;", " </a>", Lint::Agrees},
    {"a reference to U+0000", "<a>x&#0;y</a>", "a reference to a character XML 1.0 does not allow", "&#0;",
     Lint::Agrees},
    {"a reference to a surrogate", "<a>&#xD800;</a>", "a reference to a character XML 1.0 does not allow",
     "&#xD800;", Lint::Agrees},
    {"a reference to U+FFFE", "<a>&#65534;</a>", "a reference to a character XML 1.0 does not allow", "&#65534;",
     Lint::Agrees},
    {"a reference past U+10FFFF", "<a>&#x110000;</a>", "a reference to a character XML 1.0 does not allow",
     "&#x110000;", Lint::Agrees},
    {"a reference to a control character", "<a b='&#x1F;'/>", "a reference to a character XML 1.0 does not allow",
     "&#x1F;", Lint::Agrees},
    {"a reference without digits", "<a>&#;</a>", "expected the digits of a character reference", ";</a>",
     Lint::Agrees},
    {"a reference with an upper-case X", "<a>&#X41;</a>", "expected the digits of a character reference",
     "X41", Lint::Agrees},

    // Where xmllint's status says otherwise, and why.
    {"an entity the internal subset declares", "<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
     "an entity reference, which is not expanded", "&e;", Lint::Entity},
    {"an entity an external subset might declare", "<!DOCTYPE a SYSTEM 'a.dtd'><a>&e;</a>", "undeclared entity",
     "&e;", Lint::Entity},
    {"a name that begins with ':'", "<:a/>", "expected element name or prefix", ":a", Lint::Namespace},
    {"a name that ends with ':'", "<a:/>", "expected element local name", "/>", Lint::Namespace},
};

using Converted = velmora_test::XmlConverted;

// Both modes go through this one call, so the flags are the only difference between two results
// that a test compares: VELMORA_STRICT for the strict mode, 0 for the default one.
Converted convert(const std::string& xml, uint32_t flags) { return velmora_test::xml_in_memory(xml, flags); }

// Each row is converted in strict mode first. A well-formed row must succeed and is then compared
// with the default mode; a refused row must give its exact message, its offset and no JSON.
TEST(XmlStrict, RefusesWhatIsNotWellFormed) {
    for (const Row& row : kRows) {
        const Converted strict = convert(row.xml, VELMORA_STRICT);
        // This branch has to end in the continue below: at is null in these rows, and the code
        // after it reads its first character.
        if (!row.message) {
            const Converted plain = convert(row.xml, 0);
            // The parser's message is printed with a failure, since the status alone would not
            // tell what was refused.
            EXPECT_EQ(strict.status, VELMORA_OK) << row.what << ": " << strict.report.xml_error.message;
            // The default reader ends a DOCTYPE at a "]" and ">" even in
            // a comment of the subset; the strict mode reads it whole.
            if (plain.status == VELMORA_OK) {
                // Compared only where the default mode takes the document as well; a row that it
                // refuses still has its strict status checked above.
                EXPECT_EQ(strict.json, plain.json) << row.what;
            }
            continue;
        }
        // EXPECT rather than ASSERT, so one wrong row does not hide the results of those after it.
        EXPECT_EQ(strict.status, VELMORA_ERROR_SYNTAX) << row.what;
        EXPECT_STREQ(strict.report.xml_error.message, row.message) << row.what;
        // An empty `at`: the end of the text.
        const size_t at = *row.at ? row.xml.find(row.at) : row.xml.size();
        // Guards the table itself: an at that does not occur in its document is a mistake in the
        // row. Being an ASSERT, it ends the whole test there.
        ASSERT_NE(at, std::string::npos) << row.what;
        // Offsets count bytes from 0. For "<a b='1' b='2'/>" the search for "b='2'" gives 9, the
        // start of the repeated name and not of its value.
        EXPECT_EQ(strict.report.xml_error.offset, at) << row.what;
        // A refused document leaves no partial JSON, even when the error comes after a complete
        // element, as in "<a/><b/>".
        EXPECT_EQ(strict.json, "") << row.what;
    }
}

// Messages are fixed texts that fit the report, and quote nothing.
TEST(XmlStrict, MessagesFitTheReport) {
    for (const Row& row : kRows) {
        if (!row.message) continue;
        // 63 characters and the terminating NUL fill 64 bytes. This line tests the table's text,
        // the next one the message really reported.
        EXPECT_LE(std::strlen(row.message), 63u) << row.what;
        const Converted strict = convert(row.xml, VELMORA_STRICT);
        // Strictly less, because the terminator needs a byte of the array too.
        EXPECT_LT(std::strlen(strict.report.xml_error.message), sizeof strict.report.xml_error.message) << row.what;
    }
}

// Line and column are those of the offending byte, in the file too.
TEST(XmlStrict, PositionOfTheOffendingByte) {
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    velmora_test::write_file(in, "<r>\r\n  <a b='1'\r\n     b='2'/>\r\n</r>\r\n");
    velmora_options o{};
    // Everything else in the two structs stays zero; size is set in both before the call, and
    // strict is the only flag.
    o.size = sizeof o;
    o.flags = VELMORA_STRICT;
    velmora_report r{};
    r.size = sizeof r;
    EXPECT_EQ(velmora_xml2json_file_ex(in.c_str(), out.c_str(), &o, &r), VELMORA_ERROR_SYNTAX);
    EXPECT_STREQ(r.xml_error.message, "a repeated attribute name");
    EXPECT_EQ(r.xml_error.line, 3u);
    EXPECT_EQ(r.xml_error.column, 6u);
    // Nothing in this test creates the output beforehand, so a file at that path could only come
    // from the refused conversion.
    EXPECT_FALSE(velmora_test::file_exists(out));
}

// Deep nesting costs the check no machine stack.
TEST(XmlStrict, DeepNestingOnASmallStack) {
    // Start tags take 3 bytes and end tags 4, so the document has 600000 + 800000 = 1400000 bytes.
    const size_t depth = 200000;
    std::string xml;
    for (size_t i = 0; i < depth; ++i) xml += "<a>";
    for (size_t i = 0; i < depth; ++i) xml += "</a>";
    std::string unbalanced = xml;
    // Replaces the end tag that starts at 1400000 - 400000 = 1000000, after 100000 matching ones.
    // "</b>" is as long as "</a>", so the size, and the same sum used below, still hold.
    unbalanced.replace(unbalanced.size() - 4 * (depth / 2), 4, "</b>");
    // Both documents are built before this call, so the small stack has to carry only the
    // conversions and their checks.
    velmora_test::run_on_small_stack([&] {
        EXPECT_EQ(convert(xml, VELMORA_STRICT).status, VELMORA_OK);
        const Converted bad = convert(unbalanced, VELMORA_STRICT);
        EXPECT_EQ(bad.status, VELMORA_ERROR_SYNTAX);
        // The 2 skips "</": the mismatch is reported at the name, here offset 1000002.
        EXPECT_EQ(bad.report.xml_error.offset, unbalanced.size() - 4 * (depth / 2) + 2);
    });
}

// The shell returns a nonzero status when it cannot find the command, so a missing xmllint gives
// false. Both streams are discarded to keep the test output readable.
bool xmllint_present() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

// Real files, well-formed (a DOCTYPE with an internal subset, namespaces,
// much UTF-8 text): the strict mode takes each whole, with the default
// JSON and nothing to warn of.
TEST(XmlStrict, CorpusFilesPass) {
    const std::string folder = std::string(VELMORA_CORPUS_DIR) + "/xml/";
    for (const char* name : {"freedesktop-mime.xml", "iso_639-3.xml", "nes96.xml"}) {
        const std::string path = folder + name;
        // Skipping returns from the whole test, so the files after a missing one are not tried,
        // while failures already recorded for earlier ones stay.
        if (!velmora_test::file_exists(path)) GTEST_SKIP() << "no " << path;
        const std::string xml = velmora_test::read_file(path);
        const Converted strict = velmora_test::xml_from_file(xml, VELMORA_STRICT);
        const Converted plain = velmora_test::xml_from_file(xml, 0);
        EXPECT_EQ(strict.status, VELMORA_OK) << name << ": " << strict.report.xml_error.message << " at "
                                             << strict.report.xml_error.line << ":" << strict.report.xml_error.column;
        EXPECT_EQ(strict.json, plain.json) << name;
        // The counters are taken from the default run, and each kind of warning must be at zero.
        for (const velmora_warning& w : plain.report.warnings) EXPECT_EQ(w.count, 0u) << name;
        if (xmllint_present()) {
            // --noout keeps xmllint from printing the document, and --huge lifts its built-in size
            // limits for large files. The quotes let the path contain blanks.
            EXPECT_EQ(std::system(("xmllint --noout --huge '" + path + "' >/dev/null 2>&1").c_str()), 0) << name;
        }
    }
}

// The same file is rewritten for each row, so one row's document must be checked before the next
// is written.
TEST(XmlStrict, XmllintAgrees) {
    if (!xmllint_present()) GTEST_SKIP() << "xmllint is not installed";
    ScratchDir dir;
    const std::string path = dir.file("doc.xml");
    for (const Row& row : kRows) {
        velmora_test::write_file(path, row.xml);
        const std::string command = "xmllint --noout --huge '" + path + "' >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        // WEXITSTATUS has a meaning only for a process that exited normally; without this check, a
        // run ended by a signal could be read as a verdict.
        ASSERT_TRUE(WIFEXITED(status)) << row.what;
        const bool lint_well_formed = WEXITSTATUS(status) == 0;
        if (row.lint == Lint::Agrees) {
            // Compares the two verdicts, not the reasons: xmllint's own message and position are
            // not looked at.
            EXPECT_EQ(lint_well_formed, row.message == nullptr) << row.what;
        } else {
            // The reason the row gives holds: xmllint takes the document.
            EXPECT_TRUE(lint_well_formed) << row.what;
        }
    }
}

}  // namespace
