// Writes COUNT XML inputs, mutated deterministically from pieces of the
// corpus's XML files and from generated shapes, for comparing two builds
// of the command on them (bench/compare_xml_mutants.sh).  Not a test: the
// comparison is between builds, before and after a change that must not
// alter a byte.
//
//   velmora-xml-mutants CORPUS_XML_DIR OUT_DIR COUNT [FIRST]
//
// Input i (FIRST <= i < FIRST + COUNT) depends on i alone, so that batches
// can be written and compared one after another.  The shapes meet the
// mapping's rules: repeated names, "@" names next to attributes of the
// same name, elements named "#text", zero bytes from "&#0;", several
// top-level nodes, wide elements.  The mutations cut, double, drop and
// replace bytes and spans, so that most inputs are still read and many
// fail at every kind of place.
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

// A window of a corpus file from one of its tags, wrapped in an element
// and closed to the depth its tags leave open (end tags close whatever is
// innermost, so their names need not match).
std::string corpus_piece(const std::string& file, Random& random) {
    size_t at = random.below(file.size());
    at = file.find('<', at);
    if (at == std::string::npos) at = file.find('<');
    const size_t length = 64 + random.below(random.below(4) == 0 ? 16000 : 1500);
    std::string window = file.substr(at, length);
    // Ends before its last tag, which the cut may have split.
    const size_t last = window.rfind('<');
    if (last != std::string::npos && last > 0) window.resize(last);
    long depth = 0;
    for (size_t i = 0; i < window.size(); ++i) {
        if (window[i] != '<' || i + 1 >= window.size()) continue;
        const char c = window[i + 1];
        if (c == '/') {
            --depth;
        } else if (c != '!' && c != '?') {
            const size_t end = window.find('>', i);
            if (end == std::string::npos) break;
            if (window[end - 1] != '/') ++depth;
        }
    }
    std::string s = "<w>" + window;
    for (long i = 0; i < depth; ++i) s += "</x>";
    s += "</w>";
    return s;
}

const char* const kNames[] = {"a", "b", "c", "p:a", "@x", "@y", "#text", "d", "e"};
const char* const kPieces[] = {"v",    "&amp;", "&quot;", "&apos;", "\\",     "&#0;",  "&#x9;", "&lt;",
                               "\xC3\xA9", " ",     "\n",     "&#x1F;", "&#127;", "\"'",   "&#xD;"};

std::string value_text(Random& random, char quote) {
    std::string s;
    const size_t n = random.below(5);
    for (size_t i = 0; i < n; ++i) {
        std::string p = kPieces[random.below(sizeof kPieces / sizeof *kPieces)];
        if (quote && p.find(quote) != std::string::npos) p = "q";
        s += p;
    }
    return s;
}

std::string attributes(Random& random) {
    std::string s;
    static const char* const names[] = {"x", "y", "p:x", "z"};
    const size_t n = random.below(4);
    for (size_t i = 0; i < n; ++i) {
        const char q = random.below(2) ? '\'' : '"';
        s += std::string(" ") + names[random.below(4)] + "=" + q + value_text(random, q) + q;
    }
    return s;
}

// A generated element, built with an explicit stack.
std::string shape(Random& random) {
    struct Open {
        std::string name;
        size_t left;
    };
    const size_t max_depth = 1 + random.below(6);
    std::string xml;
    std::vector<Open> open;
    auto start = [&] {
        const std::string name = kNames[random.below(sizeof kNames / sizeof *kNames)];
        xml += "<" + name + attributes(random);
        size_t children = open.size() >= max_depth ? 0 : random.below(5);
        if (open.size() < max_depth && random.below(10) == 0) children = 12 + random.below(40);
        if (children == 0 && random.below(2) == 0) {
            xml += "/>";
            return;
        }
        xml += ">";
        open.push_back({name, children});
    };
    start();
    while (!open.empty()) {
        if (open.back().left == 0) {
            xml += "</" + open.back().name + ">";
            open.pop_back();
            continue;
        }
        --open.back().left;
        switch (random.below(8)) {
            case 0: xml += value_text(random, 0) + "t"; break;
            case 1: xml += "<![CDATA[" + value_text(random, 0) + "]]>"; break;
            case 2: xml += random.below(2) ? "<!--c-->" : "<?pi x?>"; break;
            default: start(); break;
        }
    }
    return xml;
}

std::string seed_document(const std::vector<std::string>& corpus, Random& random) {
    std::string xml = random.below(3) == 0 ? "<?xml version=\"1.0\"?>\n" : "";
    if (random.below(6) == 0) xml = "\xEF\xBB\xBF" + xml;
    if (!corpus.empty() && random.below(2) == 0) {
        xml += corpus_piece(corpus[random.below(corpus.size())], random);
        return xml;
    }
    const size_t top = 1 + random.below(3);
    for (size_t i = 0; i < top; ++i) {
        xml += shape(random);
        if (random.below(5) == 0) xml += "<![CDATA[" + value_text(random, 0) + "]]>";
        if (random.below(5) == 0) xml += "\n";
    }
    return xml;
}

const char* const kInserts[] = {"<", ">", "&", ";", "'", "\"", "=", "/", "!", "?", "#", "@", " ", "]]>",
                                "<@x/>", "<#text/>", "<a/>", "&#0;", "<![CDATA[", "-->", "</", "&#x",
                                "<a x='1'>", "</a>"};

void mutate(std::string& s, Random& random) {
    if (s.empty()) return;
    switch (random.below(7)) {
        case 0: {  // replace one byte
            const size_t at = random.below(s.size());
            s[at] = random.below(4) == 0 ? static_cast<char>(random.below(256)) : kInserts[random.below(12)][0];
            break;
        }
        case 1: {  // drop a span
            const size_t at = random.below(s.size());
            s.erase(at, 1 + random.below(random.below(2) ? 3 : 40));
            break;
        }
        case 2: {  // double a span, often a sibling: from a tag to a tag
            size_t at = random.below(s.size());
            size_t n = 1 + random.below(random.below(2) ? 8 : 400);
            if (random.below(2)) {
                at = s.find('<', at);
                const size_t end = at == std::string::npos ? at : s.find('<', at + n);
                if (end == std::string::npos) break;
                n = end - at;
            }
            s.insert(at, s.substr(at, n));
            break;
        }
        case 3: {  // insert a piece of markup
            const size_t at = random.below(s.size() + 1);
            s.insert(at, kInserts[random.below(sizeof kInserts / sizeof *kInserts)]);
            break;
        }
        case 4: {  // cut the text short
            s.resize(random.below(s.size()));
            break;
        }
        case 5: {  // move a tag-started span elsewhere
            const size_t from = s.find('<', random.below(s.size()));
            if (from == std::string::npos) break;
            const size_t to = s.find('<', from + 1);
            if (to == std::string::npos) break;
            const std::string span = s.substr(from, to - from);
            s.erase(from, to - from);
            const size_t place = s.find('<', random.below(s.size() + 1));
            s.insert(place == std::string::npos ? s.size() : place, span);
            break;
        }
        default: {  // a zero byte in the text itself
            s.insert(random.below(s.size() + 1), 1, '\0');
            break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    return mutants::write_mutants(argc, argv, "velmora-xml-mutants", ".xml", 0x632BE59BD9B4E019ull, seed_document, mutate);
}
