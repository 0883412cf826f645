// Writes COUNT JSON inputs, mutated deterministically from pieces of the
// corpus's JSON files and from generated shapes, for comparing two builds
// of the command on them (bench/compare_mutants.sh json).  Not a test: the
// comparison is between builds, before and after a change that must not
// alter a byte.
//
//   velmora-json-mutants CORPUS_JSON_DIR OUT_DIR COUNT [FIRST]
//
// Input i (FIRST <= i < FIRST + COUNT) depends on i alone, so that batches
// can be written and compared one after another.  Without the corpus only
// the generated shapes are written.  The shapes meet the converter's rules:
// repeated keys (the last is kept), keys out of byte order, objects just
// below and above the member count where sorting changes its method, keys
// sharing long prefixes, keys no XML name can hold (leading digits,
// "xmlns", "son"), deep nesting, every spelling of a number, strings with
// every escape, surrogates paired and lone, raw control and invalid UTF-8
// bytes, a byte order mark, zero bytes, and the permissive forms (single
// quotes, comments, trailing commas, empty slots).  The mutations cut,
// double, drop and replace bytes and spans, so that many inputs are still
// read and the others stop at every kind of place.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mutant_files.h"

namespace {

using mutants::Random;

template <size_t N>
const char* pick(const char* const (&list)[N], Random& random) {
    return list[random.below(N)];
}

// A window of a corpus file from one of its brackets, ended before a comma
// or after a bracket where a value is complete, and closed to the depth its
// brackets leave open.  A window that begins inside a string is read as it
// comes: the result is then only an odder input.
std::string corpus_piece(const std::string& file, Random& random) {
    size_t at = file.find_first_of("{[", random.below(file.size()));
    if (at == std::string::npos) at = file.find_first_of("{[");
    if (at == std::string::npos) return "[" + file.substr(0, 200) + "]";
    const size_t length = 16 + random.below(random.one_in(4) ? 20000 : 1500);
    const std::string window = file.substr(at, length);
    std::vector<char> open;
    std::vector<char> open_at_end;
    size_t end = 0;
    bool in_string = false;
    for (size_t i = 0; i < window.size(); ++i) {
        const char c = window[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            open.push_back(c == '{' ? '}' : ']');
            end = i + 1;
            open_at_end = open;
        } else if (c == '}' || c == ']') {
            if (!open.empty()) open.pop_back();
            end = i + 1;
            open_at_end = open;
            if (open.empty()) break;
        } else if (c == ',') {
            end = i;
            open_at_end = open;
        }
    }
    std::string s = window.substr(0, end);
    for (size_t i = open_at_end.size(); i-- > 0;) s += open_at_end[i];
    return s;
}

// Keys: repeats, the empty key, keys sorting near one another by bytes,
// eight-byte shared prefixes, NULs and escapes that spell the same bytes as
// a plain key, and the keys some formats cannot turn into a name.
const char* const kKeys[] = {"a",
                             "b",
                             "c",
                             "a",
                             "B",
                             "",
                             "0",
                             "1",
                             "10",
                             "2",
                             "1a",
                             "9z",
                             "-1",
                             ".5",
                             "xmlns",
                             "xmlnsx",
                             "xmlns:a",
                             "XMLNS",
                             "son",
                             "sonx",
                             "Son",
                             "so",
                             "json",
                             "a b",
                             "a-b",
                             "a_b",
                             "a.b",
                             "_",
                             "__",
                             "\\u00e9",
                             "\xC3\xA9",
                             "\xC3\xA9t\xC3\xA9",
                             "\\u0000",
                             "a\\u0000",
                             "a\\u0000b",
                             "\\u0061",
                             "aaaaaaaa",
                             "aaaaaaaa1",
                             "aaaaaaaa2",
                             "aaaaaaab",
                             "aaaaaaa",
                             "aaaaaaaaa",
                             "\\ud83d\\ude00",
                             "\\t",
                             "\\\"",
                             "\\\\",
                             "<",
                             "&",
                             "'",
                             "~",
                             "\xFF",
                             "\x7F",
                             "\\u007f",
                             "k\\nv",
                             "\\/",
                             "name",
                             "type",
                             "json:array",
                             "j",
                             "n:k",
                             "JsonItem",
                             "item",
                             "\xE2\x82\xAC"};

// Bytes of string contents: escapes of every kind, surrogates paired and
// lone, raw control bytes and invalid UTF-8.
const char* const kStringPieces[] = {"v",
                                     "text",
                                     " ",
                                     "\\\"",
                                     "\\\\",
                                     "\\/",
                                     "\\b",
                                     "\\f",
                                     "\\n",
                                     "\\r",
                                     "\\t",
                                     "\\u0041",
                                     "\\u00e9",
                                     "\\u20AC",
                                     "\\u0000",
                                     "\\u001f",
                                     "\\u007F",
                                     "\\uFFFF",
                                     "\\uFEFF",
                                     "\\ud83d\\ude00",
                                     "\\uD83D\\uDE00",
                                     "\\ud83d",
                                     "\\ude00",
                                     "\\ud83d\\u0041",
                                     "\\ud83dx",
                                     "\\udbff\\udfff",
                                     "\\ud800\\udc00",
                                     "\\u12g4",
                                     "\\x41",
                                     "\\q",
                                     "\\'",
                                     "\t",
                                     "\n",
                                     "\r",
                                     "\r\n",
                                     "\x01",
                                     "\x1F",
                                     "\x7F",
                                     "\xC3\xA9",
                                     "\xE2\x82\xAC",
                                     "\xF0\x9F\x98\x80",
                                     "\xFF",
                                     "\xC3",
                                     "\xC0\xAF",
                                     "\xED\xA0\x80",
                                     "\xF4\x90\x80\x80",
                                     "<",
                                     ">",
                                     "&",
                                     "'",
                                     "]]>",
                                     "&amp;",
                                     "\xEF\xBB\xBF",
                                     "//"};
// Pieces the reader refuses: a short \u, and a backslash that takes the
// closing quote.
const char* const kRefusedPieces[] = {"\\u12", "\\u", "\\"};

// Numbers: every form the reader takes, the exact and the rounded paths,
// and the edges of the double range.
const char* const kNumbers[] = {
    "0",
    "-0",
    "1",
    "-1",
    "+1",
    "00",
    "007",
    "-007",
    "0.0",
    "-0.0",
    ".5",
    "5.",
    "-.5",
    "1.",
    "1e5",
    "1E+5",
    "1e-5",
    "1e0",
    "1.5e308",
    "1.7976931348623157e308",
    "1.7976931348623158e308",
    "4.9e-324",
    "2.5e-324",
    "2.4e-324",
    "1e-400",
    "2.2250738585072011e-308",
    "2.2250738585072014e-308",
    "123456789012345",
    "1234567890123456",
    "12345678901234567890",
    "9007199254740993",
    "9223372036854775807",
    "-9223372036854775808",
    "18446744073709551615",
    "18446744073709551616",
    "123456789012345678901234567890",
    "0.1",
    "0.30000000000000004",
    "1e22",
    "1e23",
    "123456789012345e-22",
    "123456789012345e-23",
    "1234567890123456789e5",
    "0.000000000000000000000000001",
    "1e0000000000000000001",
    "1e-1000000000000",
    "0e999999",
    "0.0000e500",
    "00000000000000000000001",
    "000000000000000000000000000000.5",
    "3.14159265358979323846264338327950288",
    "100000000000000000000000",
    "1.0e+0",
    "-1e-7",
    "1e21",
    "1e-5",
    "123.456e-789",
    "9.999999999999999e22",
    "5e-324",
    "0.1e1",
};

// A number made of random parts: digit counts from one to forty, leading
// zeros, fractions and exponents from far below to far above the range.
// Spellings the reader refuses, magnitudes beyond the range among them.
const char* const kRefusedNumbers[] = {"1e",       "1e+",       "-",
                                       "+",        ".",         "1.7976931348623159e308",
                                       "1.8e308",  "-1.8e308",  "1e309",
                                       "1e400",    "0x10",      "1_000",
                                       "Infinity", "-Infinity", "NaN",
                                       "12e",      "--1",       "1..2",
                                       "1e5.5",    "-e5",       "1e99999999999999999999"};

// Whether the document being made avoids the forms the reader refuses.
// Most do, so that most unmutated inputs are read whole and their output
// is compared; the others put a refused form anywhere.
bool clean_document = true;

std::string generated_number(Random& random) {
    std::string s;
    if (random.one_in(3)) s += random.one_in(4) ? "+" : "-";
    const size_t int_digits = random.one_in(8) ? 0 : 1 + random.below(random.one_in(3) ? 40 : 6);
    for (size_t i = 0; i < int_digits; ++i) s += static_cast<char>('0' + random.below(10));
    if (random.one_in(2)) {
        s += '.';
        const size_t frac = random.below(random.one_in(3) ? 40 : 6);
        for (size_t i = 0; i < frac; ++i) s += static_cast<char>('0' + random.below(10));
    }
    if (clean_document && s.find_first_of("0123456789") == std::string::npos) s += '0';
    if (random.one_in(3)) {
        s += random.one_in(2) ? 'e' : 'E';
        if (random.one_in(2)) s += random.one_in(2) ? '+' : '-';
        s += std::to_string(random.below(random.one_in(4) ? (clean_document ? 250 : 400) : 30));
    }
    return s;
}

// The text with a backslash before each bare `quote` (one no backslash
// escapes already), so that it can stand between two of them.
std::string escaped_quotes(const std::string& text, char quote) {
    std::string s;
    bool escaped = false;
    for (const char c : text) {
        if (c == quote && !escaped) s += '\\';
        s += c;
        escaped = c == '\\' && !escaped;
    }
    return s;
}

std::string quoted_key(Random& random) {
    std::string key;
    if (random.one_in(30)) {
        // Long keys: across the 48 bytes a refusal shows, and past a line.
        static const size_t lengths[] = {47, 48, 49, 4090, 4100};
        key.assign(lengths[random.below(5)], static_cast<char>('a' + random.below(3)));
    } else {
        key = pick(kKeys, random);
        if (random.one_in(8)) key += pick(kKeys, random);
    }
    if (random.one_in(25)) {
        return "'" + escaped_quotes(key, '\'') + "'";
    }
    return "\"" + key + "\"";
}

std::string string_value(Random& random) {
    std::string s;
    const size_t n = random.one_in(200) ? 2000 + random.below(3000) : random.below(6);
    for (size_t i = 0; i < n; ++i)
        s += !clean_document && random.one_in(40) ? pick(kRefusedPieces, random) : pick(kStringPieces, random);
    if (random.one_in(20)) return "'" + escaped_quotes(s, '\'') + "'";
    return "\"" + escaped_quotes(s, '"') + "\"";
}

// Whitespace and comments between tokens, mostly none.
std::string gap(Random& random) {
    switch (random.below(24)) {
        case 0: return " ";
        case 1: return "\n";
        case 2: return "\r\n\t";
        case 3: return "\v\f";
        case 4: return "// note\n";
        case 5: return "//\r";
        case 6: return clean_document ? "\t" : "/* not a comment */";
        default: return "";
    }
}

std::string leaf(Random& random) {
    switch (random.below(10)) {
        case 0:
        case 1:
        case 2: return string_value(random);
        case 3: return !clean_document && random.one_in(4) ? pick(kRefusedNumbers, random) : pick(kNumbers, random);
        case 4:
        case 5: return generated_number(random);
        case 6: return random.one_in(2) ? "true" : "false";
        case 7: return random.one_in(4) ? "tr// x\nue" : "null";
        case 8:
            if (clean_document) return "false";
            return random.one_in(3) ? "nul" : random.one_in(2) ? "True" : "NULL";
        default: return random.one_in(3) ? "" : "\"\"";  // an empty slot
    }
}

// A generated container, built with an explicit stack.  Most are small;
// some are wide (across the member count where sorting changes its
// method), some deep.  Deep ones are chains (only a container's last
// child opens another), and a budget of values keeps wide ones from
// multiplying, so that no input grows past a few megabytes.
std::string shape(Random& random) {
    struct Open {
        bool object;
        size_t left;
        bool first;
    };
    size_t max_depth = 1 + random.below(6);
    if (random.one_in(40)) max_depth = 20 + random.below(300);
    if (random.one_in(2000)) max_depth = 4000 + random.below(400);
    const bool deep = max_depth > 16;
    size_t budget = 4000;
    std::string json;
    std::vector<Open> open;
    auto start = [&] {
        const bool object = random.below(3) != 0;
        json += object ? "{" : "[";
        size_t children = open.size() + 1 >= max_depth ? random.below(3) : random.below(5);
        if (deep && open.size() + 1 < max_depth) children = 1 + random.below(random.one_in(8) ? 3 : 1);
        if (!deep && random.one_in(12)) {
            static const size_t widths[] = {63, 64, 65, 66, 100, 300, 1000};
            children = widths[random.below(7)] - random.below(2);
        }
        children = std::min(children, budget);
        budget -= children;
        open.push_back({object, children, true});
    };
    start();
    while (!open.empty()) {
        Open& top = open.back();
        if (top.left == 0) {
            if (!top.first && random.one_in(15)) json += ",";  // a trailing comma
            json += gap(random) + (top.object ? "}" : "]");
            open.pop_back();
            continue;
        }
        --top.left;
        if (!top.first) json += gap(random) + ",";
        top.first = false;
        json += gap(random);
        if (top.object) {
            json += quoted_key(random) + gap(random) + (!clean_document && random.one_in(100) ? "" : ":") + gap(random);
        }
        const bool container = deep ? top.left == 0 : random.one_in(4);
        if (container && open.size() < max_depth)
            start();
        else
            json += leaf(random);
    }
    return json;
}

// Whole texts the reader treats specially: bare values, empty texts,
// several roots, and roots the array reading retries as objects.
const char* const kWholeTexts[] = {"",
                                   " ",
                                   "1",
                                   "\"a\"",
                                   "null",
                                   "{}",
                                   "[]",
                                   "{}{}",
                                   "[] x",
                                   "[",
                                   "{",
                                   "]",
                                   "[,]",
                                   "[,,1,,]",
                                   "{,}",
                                   "{\"a\":}",
                                   "{\"a\"}",
                                   "[\"a\":1]",
                                   "[1 2]",
                                   "{'a':'b'}",
                                   "//x\n[]",
                                   "/",
                                   "[1]//",
                                   "\xEF\xBB\xBF[]",
                                   "\xEF\xBB[]",
                                   "[\"\\u0000\"]",
                                   "{\"a\":1,\"a\":2}",
                                   "[1e400]",
                                   "[-1e400]",
                                   "{\"\":{}}"};

std::string seed_document(const std::vector<std::string>& corpus, Random& random) {
    clean_document = random.below(5) != 0;
    std::string json = random.one_in(8) ? "\xEF\xBB\xBF" : "";
    if (random.one_in(10)) json += gap(random);
    if (random.one_in(25)) return json + pick(kWholeTexts, random);
    if (!corpus.empty() && random.one_in(2)) {
        std::string piece = corpus_piece(corpus[random.below(corpus.size())], random);
        if (random.one_in(5)) piece = (random.one_in(2) ? "[" : "{\"w\":") + piece + (piece[0] == '[' ? "]" : "}");
        if (random.one_in(3) && piece.size() > 2) {
            // Another piece inside: repeated keys and mixed files.
            const std::string other = corpus_piece(corpus[random.below(corpus.size())], random);
            const size_t close = piece.size() - 1;
            piece.insert(close, piece[close] == '}' ? ",\"a\":" + other : "," + other);
        }
        return json + piece;
    }
    json += shape(random);
    if (random.one_in(30)) json += random.one_in(2) ? "\n" : random.one_in(2) ? " {}" : " x";
    return json;
}

const char* const kInserts[] = {
    "{", "}",     "[",  "]",      ",",         ":",       "\"",   "'",    "\\",   "/",
    " ", "0",     "//", "/*",     "\\u",       "\\ud800", "null", "tru",  "1e",   "-",
    ".", "1e999", ",,", "\"a\":", "{\"a\":1}", "[1]",     "\r",   "\xC3", "\xFF", "\\u0000"};

void mutate(std::string& s, Random& random) {
    if (s.empty()) return;
    switch (random.below(7)) {
        case 0: {  // replace one byte
            const size_t at = random.below(s.size());
            s[at] = random.one_in(4) ? static_cast<char>(random.below(256)) : kInserts[random.below(13)][0];
            break;
        }
        case 1: {  // drop a span
            const size_t at = random.below(s.size());
            s.erase(at, 1 + random.below(random.below(2) ? 3 : 40));
            break;
        }
        case 2: {  // double a span, often a member or item: from a comma to a comma
            size_t at = random.below(s.size());
            size_t n = 1 + random.below(random.below(2) ? 8 : 400);
            if (random.below(2)) {
                at = s.find(',', at);
                const size_t end = at == std::string::npos ? at : s.find(',', at + 1);
                if (end == std::string::npos) break;
                n = end - at;
            }
            s.insert(at, s.substr(at, n));
            break;
        }
        case 3: {  // insert a piece
            const size_t at = random.below(s.size() + 1);
            s.insert(at, pick(kInserts, random));
            break;
        }
        case 4: {  // cut the text short
            s.resize(random.below(s.size()));
            break;
        }
        case 5: {  // replace a span with one from elsewhere
            const size_t from = random.below(s.size());
            const std::string span = s.substr(from, 1 + random.below(30));
            const size_t at = random.below(s.size());
            s.replace(at, 1 + random.below(30), span);
            break;
        }
        default: {  // a zero byte, where the text ends
            s.insert(random.below(s.size() + 1), 1, '\0');
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return mutants::write_mutants(argc, argv, "velmora-json-mutants", ".json", 0xD1B54A32D192ED03ull, seed_document, mutate);
}
