/*
 * Holds the help as three fixed texts and picks one by topic: a command's page for its exact name,
 * the overview for an empty topic or any other word. main prints the chosen text unchanged and
 * turns a failed write into exit status 1. parse_options sets the topic from the word after help,
 * or from the command that --help or -h followed, and refuses unknown words first. The texts
 * restate rules kept in options.cpp and main.cpp, so options, defaults and exit statuses must be
 * changed together.
 */
#include "help.h"

namespace velmora_cli {

namespace {

// Adjacent literals join into one string, so each line needs its own newline. The paragraph on two
// operands restates how parse_options sets batch: a b alone writes b, while -j 2 a b reads both.
// On POSIX systems the last two statuses are 128 plus the signal number, 128 + 2 and 128 + 15.
const char* const kOverview =
    "Usage: velmora json2xml INPUT OUTPUT        one JSON file to XML\n"
    "       velmora json2xml [OPTIONS] INPUT...  many files, or folders with -r\n"
    "       velmora xml2json INPUT OUTPUT        one XML file to compact JSON\n"
    "       velmora xml2json [OPTIONS] INPUT...  many files, or folders with -r\n"
    "       velmora help COMMAND                 the page of one command\n"
    "       velmora --help | --version\n"
    "\n"
    "Exactly two operands and none of -o, -j, -r: INPUT is converted into OUTPUT,\n"
    "either may be '-' for standard input or output.  Otherwise each INPUT is\n"
    "converted into a file of the same name ending in .xml (.json), beside it or\n"
    "in DIR; a failed file leaves nothing behind and does not stop the others.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir DIR  write the results into DIR, created when missing\n"
    "  -j, --jobs N          convert N files at a time (default: one per core)\n"
    "  -r, --recursive       convert the *.json (*.xml) files of folders, deeply\n"
    "      --format FORMAT   json2xml's XML: jsonx (default), jelement,\n"
    "                        jelement-value or named; see 'velmora help json2xml'\n"
    "      --strict          json2xml: a text whose root cannot be read fails\n"
    "  -h, --help            show this help, or a command's with 'COMMAND --help'\n"
    "\n"
    "Exit status: 0 when everything converted, 1 when any conversion failed,\n"
    "2 on a usage error, 130 or 143 when interrupted (SIGINT, SIGTERM).\n"
    "\n"
    "Examples:\n"
    "  velmora json2xml order.json order.xml\n"
    "  velmora xml2json -r -o json/ feeds/    # each feeds/**/*.xml into json/\n"
    "  curl -s https://example.com/data.json | velmora json2xml --format named - -\n";

// The format names must match kFormats in options.cpp, and jsonx is the default because Options
// starts with it. Without --strict, an INPUT OUTPUT run that only gave a warning still exits with
// 0: main prints the warning but takes the status from the failure text.
const char* const kJson2Xml =
    "Usage: velmora json2xml [--format FORMAT] [--strict] INPUT OUTPUT\n"
    "       velmora json2xml [-o DIR] [-j N] [-r] [--format FORMAT] [--strict]\n"
    "                        INPUT...\n"
    "\n"
    "Converts JSON to XML.  The root must be an object or an array; any other\n"
    "text (malformed, a bare value, a number too large) gives a document\n"
    "holding only the XML header line and a warning saying where reading\n"
    "stopped; with --strict it fails instead and leaves no output file.  The\n"
    "reader is permissive: single-quoted strings, // comments, trailing commas.\n"
    "Members are written in ascending byte order of their keys, one tab per level.\n"
    "\n"
    "With two operands: INPUT into OUTPUT, '-' for standard input or output.\n"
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
    "      --format FORMAT   jsonx, jelement, jelement-value or named\n"
    "      --strict          a text whose root cannot be read fails (exit\n"
    "                        status 1, no output file) instead of a warning\n"
    "\n"
    "Examples:\n"
    "  velmora json2xml order.json order.xml\n"
    "  velmora json2xml -j 4 -o out/ a.json b.json c.json\n"
    "  velmora json2xml --format jelement - - < order.json\n";

// --format and --strict are absent because parse_options refuses both for this command, with
// status 2. The last example works because a lone '-' counts as an operand, and two operands
// without -o, -j or -r select the INPUT OUTPUT form.
const char* const kXml2Json =
    "Usage: velmora xml2json INPUT OUTPUT\n"
    "       velmora xml2json [-o DIR] [-j N] [-r] INPUT...\n"
    "\n"
    "Converts XML to one line of compact JSON mirroring the element tree:\n"
    "an element is a member named by its local name, attributes are \"@name\"\n"
    "members, text is a string or a \"#text\" member, an empty element is null,\n"
    "and repeated children are gathered into an array.  Values are strings.\n"
    "Malformed XML writes nothing and is reported as INPUT:LINE:COLUMN: MESSAGE.\n"
    "\n"
    "With two operands: INPUT into OUTPUT, '-' for standard input or output.\n"
    "Otherwise each INPUT becomes INPUT with its extension changed to .json,\n"
    "beside it or in DIR; with -r a folder's *.xml files are converted, and\n"
    "their subfolders are repeated under DIR.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir DIR  write the results into DIR, created when missing\n"
    "  -j, --jobs N          convert N files at a time (default: one per core)\n"
    "  -r, --recursive       convert the *.xml files of folders and subfolders\n"
    "\n"
    "Examples:\n"
    "  velmora xml2json catalog.xml catalog.json\n"
    "  velmora xml2json -r feeds/       # feeds/**/x.xml -> x.json beside it\n"
    "  velmora xml2json - - < catalog.xml\n";

}  // namespace

// The result points to a string literal: it stays valid for the whole run and must not be freed.
const char* help_text(const std::string& topic) {
    // The names must match is_command in options.cpp; a command added only there would get the
    // overview.
    if (topic == "json2xml") return kJson2Xml;
    if (topic == "xml2json") return kXml2Json;
    return kOverview;
}

}  // namespace velmora_cli
