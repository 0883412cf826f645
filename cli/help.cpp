/*
 * Holds the help pages as constant strings and picks one by topic. help_text maps a command word
 * to its page and any other topic to the overview page; usage_text calls it and cuts the page at
 * its first empty line, so the short usage and the full page come from one text. That ties the
 * layout to the code: each page has to open with its usage block, closed by an empty line. The two
 * commands that read XML share a macro for their common paragraphs. Nothing here changes at run
 * time, so the functions can be called in any order.
 */
#include "help.h"

namespace velmora_cli {

namespace {

// What the two commands that read XML say alike: their forms, and the
// options of their batches and of the text they read.
#define VELMORA_XML_READER_FORMS_AND_OPTIONS \
    "With no operand or '-': standard input to standard output.\n" \
    "With two operands: INPUT into OUTPUT, '-' for standard input or output;\n" \
    "an existing OUTPUT ending in .xml (any case) is refused unless --force or\n" \
    "it is INPUT.\n" \
    "Otherwise each INPUT becomes INPUT with its extension changed to .json,\n" \
    "beside it or in DIR; with -r a folder's *.xml files are converted, and\n" \
    "their subfolders are repeated under DIR.\n" \
    "\n" \
    "Options:\n" \
    "  -o, --output-dir DIR  write the results into DIR, created when missing\n" \
    "  -j, --jobs N          convert N files at a time (default: one per core)\n" \
    "  -r, --recursive       convert the *.xml files of folders and subfolders\n" \
    "  -n, --no-clobber      keep existing outputs: skipped, not read, and counted\n" \
    "      --force           write over an existing OUTPUT ending in .xml\n" \
    "      --indent N|tab    one member or element per line, indented by N\n" \
    "                        spaces (1 to 8) or a tab per level; \"k\": v\n" \
    "      --encoding MODE   as-is (bytes copied, the default) or declared\n" \
    "                        (ISO-8859-1, US-ASCII, windows-1252 transcoded to\n" \
    "                        UTF-8; any other declared encoding refused)\n"

// The page for an empty topic, which 'velmora --help' leaves. Adjacent literals are joined into
// one string, so each line carries its own line end, and leaving one out would run two lines
// together. The rules told here restate decisions made in code: parse_options chooses the form
// from the operands and -o, -j, -r, clobber_refusal refuses an OUTPUT, and main.cpp returns the
// statuses 0, 1 and 2. A change there needs the same change here.
const char* const kOverview =
    "Usage: velmora json2xml [OPTIONS]              standard input to standard output\n"
    "       velmora json2xml INPUT OUTPUT           one JSON file to XML\n"
    "       velmora json2xml [OPTIONS] INPUT...     many files, or folders with -r\n"
    "       velmora xml2json [OPTIONS]              standard input to standard output\n"
    "       velmora xml2json INPUT OUTPUT           one XML file to compact JSON\n"
    "       velmora xml2json [OPTIONS] INPUT...     many files, or folders with -r\n"
    "       velmora jsonx2json [OPTIONS]            standard input to standard output\n"
    "       velmora jsonx2json INPUT OUTPUT         one JSONx file back to JSON\n"
    "       velmora jsonx2json [OPTIONS] INPUT...   many files, or folders with -r\n"
    "       velmora help COMMAND                    the page of one command\n"
    "       velmora --help | --version\n"
    "\n"
    "No operand, or the one operand '-', and none of -o, -j, -r: a filter from\n"
    "standard input to standard output (with standard input a terminal, this\n"
    "usage instead).  Exactly two operands and none of -o, -j, -r: INPUT is\n"
    "converted into OUTPUT,\n"
    "either may be '-' for standard input or output; an existing OUTPUT ending in\n"
    "INPUT's own extension (.json, .xml) is refused unless --force.  Otherwise\n"
    "each INPUT is converted into a file of the same name ending in .xml (.json),\n"
    "beside it or in DIR; a failed file leaves nothing behind and does not stop\n"
    "the others.  An existing output is replaced only by a complete result.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir DIR  write the results into DIR, created when missing\n"
    "  -j, --jobs N          convert N files at a time (default: one per core)\n"
    "  -r, --recursive       convert the *.json (*.xml) files of folders, deeply\n"
    "  -n, --no-clobber      keep existing outputs: skipped, not read, and counted\n"
    "      --force           INPUT OUTPUT: write over an OUTPUT of INPUT's extension\n"
    "      --format FORMAT   json2xml's XML: jsonx (default), jelement,\n"
    "                        jelement-value or named; see 'velmora help json2xml';\n"
    "                        jsonx2json: the dialect read (default: detected)\n"
    "      --strict          any warning fails the file, leaving no output; json2xml:\n"
    "                        so does a root that cannot be read; xml2json and\n"
    "                        jsonx2json: so does XML that is not well-formed XML 1.0\n"
    "      --lf              end output lines with LF instead of CR LF\n"
    "      --indent N|tab    xml2json, jsonx2json: one member per line, N spaces\n"
    "                        (1-8) or a tab per level, instead of one compact line\n"
    "      --numbers MODE    json2xml: fixed16 (default), shortest or source\n"
    "      --encoding MODE   xml2json, jsonx2json: as-is (default) or declared\n"
    "      --names MODE      jsonx2json: keys read as json (default) or plain text\n"
    "  -h, --help            show this help, or a command's with 'COMMAND --help'\n"
    "\n"
    "What a conversion cannot carry faithfully is told as INPUT:LINE:COLUMN:\n"
    "warning: WHAT, one line per kind and file.  A batch ends with a summary:\n"
    "converted and failed, then skipped, replaced and warned when not zero, in\n"
    "that order: 318 converted, 0 failed, 3 skipped, 12 replaced, 5 warned,\n"
    "354 kB in 0.0 s.\n"
    "\n"
    "Exit status: 0 when everything converted (or was skipped), 1 when any\n"
    "conversion failed or memory ran out, 2 on a usage error or a refused OUTPUT,\n"
    "128 + the signal when interrupted: 130 SIGINT, 143 SIGTERM, 129 SIGHUP,\n"
    "131 SIGQUIT, 141 SIGPIPE (silently); what was being written is removed.\n"
    "A file size limit gives \"File too large\" and 1.\n"
    "\n"
    "Examples:\n"
    "  velmora json2xml order.json order.xml\n"
    "  velmora xml2json -r -o json/ feeds/    # each feeds/**/*.xml into json/\n"
    "  velmora jsonx2json order.xml order.json\n"
    "  curl -s https://example.com/data.json | velmora json2xml --format named\n";

// Does not use the shared macro, whose text speaks of .xml inputs and lists --indent and
// --encoding, both of which check_direction refuses for json2xml. The '*.json' paragraph follows
// from how operands are counted: in a folder with a.json and b.json the shell passes two operands,
// which parse_options takes as INPUT OUTPUT, so b.json would be the output; with three files the
// same line is a batch. The format and number names have to match kFormats and kNumberModes in
// options.cpp.
const char* const kJson2Xml =
    "Usage: velmora json2xml [CONVERSION OPTIONS] [-]\n"
    "       velmora json2xml [CONVERSION OPTIONS] [-n | --force] INPUT OUTPUT\n"
    "       velmora json2xml [CONVERSION OPTIONS] [-o DIR] [-j N] [-r] [-n] INPUT...\n"
    "Conversion options: [--format FORMAT] [--numbers MODE] [--strict] [--lf]\n"
    "\n"
    "Converts JSON to XML.  The root must be an object or an array; any other\n"
    "text (malformed, a bare value, a number too large) gives a document\n"
    "holding only the XML header line and a warning saying why and where\n"
    "reading stopped; with --strict it fails instead and leaves no output.  The\n"
    "reader is permissive: single-quoted strings, // comments, trailing commas.\n"
    "Members are written in ascending byte order of their keys, one tab per level.\n"
    "What the XML cannot carry faithfully (characters XML 1.0 cannot hold,\n"
    "bytes that are not UTF-8, unpaired surrogates, text after the root,\n"
    "duplicate keys, numbers written as a different double) is told as\n"
    "INPUT:LINE:COLUMN: warning: WHAT, one line per kind; --strict refuses it.\n"
    "\n"
    "With no operand or '-': standard input to standard output.\n"
    "With two operands: INPUT into OUTPUT, '-' for standard input or output;\n"
    "an existing OUTPUT ending in .json (any case) is refused, as 'json2xml\n"
    "*.json' with two files would overwrite one, unless --force or it is INPUT.\n"
    "Otherwise each INPUT becomes INPUT with its extension changed to .xml,\n"
    "beside it or in DIR; with -r a folder's *.json files are converted, and\n"
    "their subfolders are repeated under DIR.\n"
    "\n"
    "Formats, shown for the member \"k\":1 of an object:\n"
    "  jsonx           <json:number name=\"k\">1</json:number>      (default)\n"
    "  jelement        <j son=\"n:k\">1</j>\n"
    "  jelement-value  <j son=\"n:k\" k=\"1\">1</j>\n"
    "  named           <k type=\"json:number\" name=\"k\">1</k>  (array items: JsonItem)\n"
    "A key becomes a name in the last two, every byte but an ASCII letter or\n"
    "digit written as '_'; a file with a key that still makes no XML name (a\n"
    "leading digit; in jelement-value also \"son\" and \"xmlns\") fails there.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir DIR  write the results into DIR, created when missing\n"
    "  -j, --jobs N          convert N files at a time (default: one per core)\n"
    "  -r, --recursive       convert the *.json files of folders and subfolders\n"
    "  -n, --no-clobber      keep existing outputs: skipped, not read, and counted\n"
    "      --force           write over an existing OUTPUT ending in .json\n"
    "      --format FORMAT   jsonx, jelement, jelement-value or named\n"
    "      --numbers MODE    how numbers are written: fixed16 (16 significant\n"
    "                        digits, the default), shortest (the fewest digits\n"
    "                        that read back as the same double) or source (as\n"
    "                        written, when it is a JSON number)\n"
    "      --strict          a text whose root cannot be read, or any warning,\n"
    "                        fails (exit status 1, no output at all)\n"
    "      --lf              end lines with LF instead of CR LF\n"
    "\n"
    "Examples:\n"
    "  velmora json2xml order.json order.xml\n"
    "  velmora json2xml -j 4 -o out/ a.json b.json c.json\n"
    "  velmora json2xml --format jelement --lf < order.json\n";

// The shared macro expands to string literals, so it joins the ones around it in this single
// constant; a const char* variable could not be joined this way. Its text stops inside the option
// list, after --encoding, so the lines that follow it must go on with option entries in the same
// columns. An edit to the macro changes this page and the jsonx2json page together; --strict stays
// outside it because its wording differs between the two.
const char* const kXml2Json =
    "Usage: velmora xml2json [CONVERSION OPTIONS] [-]\n"
    "       velmora xml2json [CONVERSION OPTIONS] [-n | --force] INPUT OUTPUT\n"
    "       velmora xml2json [CONVERSION OPTIONS] [-o DIR] [-j N] [-r] [-n] INPUT...\n"
    "Conversion options: [--indent N|tab] [--encoding MODE] [--strict] [--lf]\n"
    "\n"
    "Converts XML to one line of compact JSON mirroring the element tree:\n"
    "an element is a member named by its local name, attributes are \"@name\"\n"
    "members, text is a string or a \"#text\" member, an empty element is null,\n"
    "and repeated children are gathered into an array.  Values are strings.\n"
    "Malformed XML writes nothing and is reported as INPUT:LINE:COLUMN: MESSAGE.\n"
    "What the JSON cannot carry faithfully (bytes that are not UTF-8, references\n"
    "to surrogates, a value cut at &#0;, a repeated attribute, an entity left as\n"
    "written, text after the root, declared bytes copied unconverted) is told as\n"
    "INPUT:LINE:COLUMN: warning: WHAT, one line per kind; --strict refuses it.\n"
    "\n"
    VELMORA_XML_READER_FORMS_AND_OPTIONS
    "      --strict          only well-formed XML 1.0 is read, and any warning\n"
    "                        fails (exit status 1, no output at all)\n"
    "      --lf              end the JSON with LF instead of CR LF\n"
    "\n"
    "Examples:\n"
    "  velmora xml2json catalog.xml catalog.json\n"
    "  velmora xml2json -r feeds/       # feeds/**/x.xml -> x.json beside it\n"
    "  cat catalog.xml | velmora xml2json --indent 2\n";

// Adds --format and --names to the shared list, the two options that check_direction allows here
// but not for xml2json. The --names example passes through several layers: the literal prints
// a\&quot;b, the XML reference turns that into a\"b, and reading it as JSON string content gives
// a"b, while plain keeps a\"b. The usage block has two lines of conversion options, and both must
// stay above the first empty line for usage_text to show them.
const char* const kJsonx2Json =
    "Usage: velmora jsonx2json [CONVERSION OPTIONS] [-]\n"
    "       velmora jsonx2json [CONVERSION OPTIONS] [-n | --force] INPUT OUTPUT\n"
    "       velmora jsonx2json [CONVERSION OPTIONS] [-o DIR] [-j N] [-r] [-n] INPUT...\n"
    "Conversion options: [--format FORMAT] [--names MODE] [--indent N|tab]\n"
    "                    [--encoding MODE] [--strict] [--lf]\n"
    "\n"
    "Reads JSONx, or one of its sister dialects, back into the JSON it stands\n"
    "for: what json2xml wrote comes back as the JSON it was written from, and\n"
    "JSONx written elsewhere is read too (any namespace prefix, comments, CDATA,\n"
    "references).  The output is compact JSON, members in document order;\n"
    "numbers are copied as written.  The dialect is the one the root element\n"
    "shows unless --format names one.  A document this reading refuses (an\n"
    "unknown element, text inside an object, a number that is not one, no root\n"
    "element) writes nothing and is reported as INPUT:LINE:COLUMN: MESSAGE.\n"
    "What the JSON cannot carry faithfully (characters XML does not allow, bytes\n"
    "that are not UTF-8, references to surrogates, text after the root, bytes\n"
    "copied unconverted, attributes the dialect does not define, keys given\n"
    "twice) is told as INPUT:LINE:COLUMN: warning: WHAT, one line per kind;\n"
    "--strict refuses it.\n"
    "\n"
    VELMORA_XML_READER_FORMS_AND_OPTIONS
    "      --format FORMAT   read as jsonx, jelement, jelement-value or named\n"
    "                        (default: the dialect the root element shows)\n"
    "      --names MODE      a key attribute (after XML's references) read as\n"
    "                        json string content, as Velmora writes keys (the\n"
    "                        default: a\\&quot;b is a\"b), or plain: the key as it\n"
    "                        stands, as other producers write it\n"
    "      --strict          only well-formed XML 1.0 with every member named is\n"
    "                        read, and any warning fails (exit status 1, no\n"
    "                        output at all)\n"
    "      --lf              end the JSON with LF instead of CR LF\n"
    "\n"
    "Examples:\n"
    "  velmora jsonx2json order.xml order.json\n"
    "  velmora jsonx2json --names plain -o json/ exported/*.xml\n"
    "  velmora json2xml < order.json | velmora jsonx2json --indent 2\n";

}  // namespace

// Compares the topic exactly, case included. The pointer refers to a string literal: it is not
// null, stays valid for the whole run and must not be freed. A new command needs a line here as
// well as in kCommands of options.cpp, or its help would silently be the overview.
const char* help_text(const std::string& topic) {
    if (topic == "json2xml") return kJson2Xml;
    if (topic == "xml2json") return kXml2Json;
    if (topic == "jsonx2json") return kJsonx2Json;
    // An unknown word would also end here without complaint; parse_options is what refuses one
    // given after 'help', before this is called.
    return kOverview;
}

// main.cpp prints this block directly before its own message when a command would wait on a
// terminal, so the result has to end with one line end for that message to start on a new line.
std::string usage_text(const std::string& topic) {
    const std::string page = help_text(topic);
    // Two line ends in a row mark the end of the usage block. A stray space on the empty line
    // would hide it, and the block would run on to the next empty line.
    const size_t end = page.find("\n\n");
    // The index is that of the first of the two line ends, so a length of end + 1 keeps it and
    // drops the second: for "Usage: a\n\nText" end is 8, and the 9 characters "Usage: a\n" remain.
    // A page without an empty line comes back whole.
    return end == std::string::npos ? page : page.substr(0, end + 1);
}

}  // namespace velmora_cli
