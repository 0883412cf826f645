// Writes the benchmark inputs: the big documents made of corpus copies, a
// 1 MiB piece of each, and the inputs shaped to hurt a converter whose cost
// is not linear.  Every byte depends only on the corpus and the flags, so
// two machines that run this get the same files and comparable figures.
//
//   velmora-bench-inputs [--huge-mb N] [--set big|shaped|all] CORPUS_DIR OUT_DIR
//
// --huge-mb scales the inputs that are 100 MB at full size (for quick runs).
// Files already there with the same recipe are kept: each set's recipe is
// written to OUT_DIR/recipe-SET.txt and compared first.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <dirent.h>

namespace {

constexpr size_t kBigTarget = 64u << 20;    // the big inputs end at the first copy past this
constexpr size_t kPieceTarget = 1u << 20;   // the linearity piece

// A fixed-seed generator, so "scattered" orders are the same everywhere.
struct SplitMix64 {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

template <typename T>
void shuffle(std::vector<T>& v, uint64_t seed) {
    SplitMix64 rng{seed};
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.below(i)]);
}

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return true;
}

// Writes through a temporary name so that an interrupted run never leaves
// a truncated file that a later run would take as finished.
bool write_file(const std::string& path, const std::string& data) {
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (!out) return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return false;
    std::printf("  %-28s %12zu bytes\n", path.substr(path.rfind('/') + 1).c_str(), data.size());
    return true;
}

// Sorted, so that the round-robin order does not depend on the directory.
std::vector<std::string> list_files(const std::string& dir, const char* suffix) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    const size_t sl = std::strlen(suffix);
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > sl && n.compare(n.size() - sl, sl, suffix) == 0) names.push_back(dir + "/" + n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string trim_trailing_space(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.pop_back();
    return s;
}

// ---- big inputs -----------------------------------------------------------

std::string big_json(const std::vector<std::string>& docs) {
    std::string out = "[\n";
    for (size_t i = 0; out.size() < kBigTarget; ++i) {
        if (i) out += ",\n";
        out += trim_trailing_space(docs[i % docs.size()]);
    }
    out += "\n]\n";
    return out;
}

// The root element of an XML file: everything from the first start tag
// that is not part of the prolog (declaration, comments, PIs, DOCTYPE with
// its internal subset) to the end, trailing blanks removed.
std::string xml_root_element(const std::string& text) {
    size_t i = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (i < text.size()) {
        if (text[i] != '<') { ++i; continue; }
        if (text.compare(i, 4, "<!--") == 0) {
            const size_t e = text.find("-->", i + 4);
            i = e == std::string::npos ? text.size() : e + 3;
        } else if (text.compare(i, 2, "<?") == 0) {
            const size_t e = text.find("?>", i + 2);
            i = e == std::string::npos ? text.size() : e + 2;
        } else if (text.compare(i, 9, "<!DOCTYPE") == 0) {
            // The internal subset may itself hold '>' inside its declarations.
            size_t j = i + 9;
            int bracket = 0;
            char quote = 0;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote) { if (c == quote) quote = 0; continue; }
                if (c == '"' || c == '\'') quote = c;
                else if (c == '[') ++bracket;
                else if (c == ']') --bracket;
                else if (c == '>' && bracket == 0) break;
            }
            i = j + 1;
        } else {
            return trim_trailing_space(text.substr(i));
        }
    }
    return {};
}

std::string big_xml(const std::vector<std::string>& roots) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<corpus>\n";
    const std::string close = "\n</corpus>\n";
    for (size_t i = 0; out.size() + close.size() < kBigTarget; ++i) {
        out += roots[i % roots.size()];
        out += '\n';
    }
    out += "</corpus>\n";
    return out;
}

// ---- the 1 MiB pieces -----------------------------------------------------
// A prefix of the big input cut at a value (tag) boundary, its open
// containers (elements) then closed, so the piece is the same kind of
// document as the whole and differs only in length.

std::string json_piece(const std::string& big) {
    std::vector<char> stack;
    bool in_string = false;
    for (size_t i = 0; i < big.size(); ++i) {
        const char c = big[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[': stack.push_back(']'); break;
            case '{': stack.push_back('}'); break;
            case ']': case '}': stack.pop_back(); break;
            case ',':
                // Before a comma the value to its left is complete.
                if (i >= kPieceTarget) {
                    std::string out = big.substr(0, i);
                    for (auto it = stack.rbegin(); it != stack.rend(); ++it) out += *it;
                    out += '\n';
                    return out;
                }
                break;
            default: break;
        }
    }
    return big;
}

std::string xml_piece(const std::string& big) {
    std::vector<std::string> stack;
    size_t i = big.find("<corpus>");
    while (i < big.size()) {
        if (big[i] != '<') { ++i; continue; }
        size_t end;
        if (big.compare(i, 4, "<!--") == 0) {
            end = big.find("-->", i) + 3;
        } else if (big.compare(i, 9, "<![CDATA[") == 0) {
            end = big.find("]]>", i) + 3;
        } else if (big.compare(i, 2, "<?") == 0 || big.compare(i, 2, "<!") == 0) {
            end = big.find('>', i) + 1;
        } else {
            char quote = 0;
            size_t j = i + 1;
            for (; j < big.size(); ++j) {
                const char c = big[j];
                if (quote) { if (c == quote) quote = 0; continue; }
                if (c == '"' || c == '\'') quote = c;
                else if (c == '>') break;
            }
            end = j + 1;
            if (big[i + 1] == '/') {
                stack.pop_back();
            } else if (big[j - 1] != '/') {
                size_t n = i + 1;
                while (n < j && !std::strchr(" \t\r\n/>", big[n])) ++n;
                stack.push_back(big.substr(i + 1, n - i - 1));
            }
            if (end >= kPieceTarget && !stack.empty() && stack.size() < 3) {
                std::string out = big.substr(0, end);
                for (auto it = stack.rbegin(); it != stack.rend(); ++it) out += "</" + *it + ">";
                out += '\n';
                return out;
            }
        }
        i = end;
    }
    return big;
}

// ---- shaped inputs --------------------------------------------------------

std::string number_name(const char* prefix, size_t n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%0*zu", prefix, width, n);
    return buf;
}

// 200,000 children over 50,000 names, each name four times, shuffled, so
// that every child of a repeated name must find its earlier member.
std::string xml_many_children() {
    constexpr size_t kChildren = 200000, kNames = 50000;
    std::vector<uint32_t> order(kChildren);
    for (size_t i = 0; i < kChildren; ++i) order[i] = static_cast<uint32_t>(i % kNames);
    shuffle(order, 1);
    std::string out = "<?xml version=\"1.0\"?>\n<root>\n";
    for (size_t i = 0; i < kChildren; ++i) {
        const std::string name = number_name("n", order[i], 5);
        out += "<" + name + ">" + std::to_string(i) + "</" + name + ">\n";
    }
    out += "</root>\n";
    return out;
}

std::string json_distinct_keys() {
    constexpr size_t kKeys = 1000000;
    std::vector<uint32_t> order(kKeys);
    for (size_t i = 0; i < kKeys; ++i) order[i] = static_cast<uint32_t>(i);
    shuffle(order, 2);
    std::string out = "{\n";
    for (size_t i = 0; i < kKeys; ++i) {
        if (i) out += ",\n";
        out += "\"" + number_name("k", order[i], 7) + "\":" + std::to_string(i % 1000);
    }
    out += "\n}\n";
    return out;
}

std::string json_repeated_key() {
    constexpr size_t kRepeats = 1000000;
    std::string out = "{\n";
    for (size_t i = 0; i < kRepeats; ++i) {
        if (i) out += ",\n";
        out += "\"key\":" + std::to_string(i % 1000);
    }
    out += "\n}\n";
    return out;
}

std::string json_deep() {
    constexpr size_t kDepth = 10000;
    std::string out;
    // Objects and arrays alternate so that both container kinds nest.
    for (size_t i = 0; i < kDepth; ++i) out += (i % 2) ? "[" : "{\"a\":";
    out += "1";
    for (size_t i = kDepth; i-- > 0;) out += (i % 2) ? "]" : "}";
    out += '\n';
    return out;
}

std::string xml_deep() {
    constexpr size_t kDepth = 10000;
    std::string out = "<?xml version=\"1.0\"?>\n";
    for (size_t i = 0; i < kDepth; ++i) out += "<a>";
    out += "x";
    for (size_t i = 0; i < kDepth; ++i) out += "</a>";
    out += '\n';
    return out;
}

// JSON escapes of every kind next to plain text and bytes that JSONx must
// escape again (<, &, >, quotes).
std::string json_escaped_string(size_t bytes) {
    static const char kUnit[] =
        "plain text \\\"quoted\\\" back\\\\slash\\/ \\n\\t\\r\\b\\f <tag> & more "
        "\\u00e9\\u20ac\\ud83d\\ude00 caf\xC3\xA9 'x' ";
    const size_t unit = sizeof kUnit - 1;
    std::string out = "[\"";
    out.reserve(bytes + 8);
    while (out.size() + unit + 3 <= bytes) out.append(kUnit, unit);
    out += "\"]\n";
    return out;
}

std::string xml_entity_run(size_t bytes) {
    static const char kUnit[] = "&amp;&lt;&gt;&quot;&apos;&#233;&#x20AC;&#10;&#x9;";
    const size_t unit = sizeof kUnit - 1;
    const std::string open = "<?xml version=\"1.0\"?>\n<r>", close = "</r>\n";
    std::string out = open;
    out.reserve(bytes + 8);
    while (out.size() + unit + close.size() <= bytes) out.append(kUnit, unit);
    out += close;
    return out;
}

std::string json_numbers() {
    constexpr size_t kNumbers = 10000000;
    std::string out = "[";
    out.reserve(kNumbers * 5);
    SplitMix64 rng{3};
    char buf[32];
    for (size_t i = 0; i < kNumbers; ++i) {
        const uint64_t r = rng.next();
        const int v = static_cast<int>(r % 1000);
        int n;
        switch ((r >> 20) % 4) {
            case 0: n = std::snprintf(buf, sizeof buf, "%d", v); break;
            case 1: n = std::snprintf(buf, sizeof buf, "-%d", v); break;
            case 2: n = std::snprintf(buf, sizeof buf, "%d.%d", v % 100, static_cast<int>((r >> 32) % 10)); break;
            default: n = std::snprintf(buf, sizeof buf, "%de%d", v % 10, static_cast<int>((r >> 32) % 5)); break;
        }
        if (i) out += ',';
        out.append(buf, static_cast<size_t>(n));
    }
    out += "]\n";
    return out;
}

int usage() {
    std::fprintf(stderr, "usage: velmora-bench-inputs [--huge-mb N] [--set big|shaped|all] CORPUS_DIR OUT_DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    size_t huge_mb = 100;
    std::string set = "all";
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--huge-mb" && i + 1 < argc) {
            huge_mb = std::strtoull(argv[++i], nullptr, 10);
            if (huge_mb == 0) return usage();
        } else if (a == "--set" && i + 1 < argc) {
            set = argv[++i];
            if (set != "big" && set != "shaped" && set != "all") return usage();
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            args.push_back(a);
        }
    }
    if (args.size() != 2) return usage();
    const std::string corpus = args[0], out_dir = args[1];
    if (mkdir(out_dir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::perror(out_dir.c_str());
        return 1;
    }

    const std::vector<std::string> json_files = list_files(corpus + "/json", ".json");
    const std::vector<std::string> xml_files = list_files(corpus + "/xml", ".xml");
    // What each set is made from: a changed corpus or flag makes new files.
    std::ostringstream big_recipe, shaped_recipe;
    big_recipe << "version 1\n";
    for (const auto& f : json_files) big_recipe << f << "\n";
    for (const auto& f : xml_files) big_recipe << f << "\n";
    shaped_recipe << "version 1\nhuge_mb " << huge_mb << "\n";

    std::vector<std::string> big_files, shaped_files;
    if (!json_files.empty()) big_files.insert(big_files.end(), {"big.json", "piece-1mib.json"});
    if (!xml_files.empty()) big_files.insert(big_files.end(), {"big.xml", "piece-1mib.xml"});
    shaped_files = {"shaped-many-children.xml", "shaped-distinct-keys.json", "shaped-repeated-key.json",
                    "shaped-deep.json", "shaped-deep.xml", "shaped-escaped-string.json",
                    "shaped-entity-run.xml", "shaped-numbers.json"};
    auto stale = [&](const std::string& recipe_name, const std::string& recipe,
                     const std::vector<std::string>& files) {
        std::string old;
        if (!read_file(out_dir + "/" + recipe_name, old) || old != recipe) return true;
        for (const auto& name : files) {
            struct stat st;
            if (stat((out_dir + "/" + name).c_str(), &st) != 0) return true;
        }
        return false;
    };
    const bool want_big = set != "shaped" && stale("recipe-big.txt", big_recipe.str(), big_files);
    const bool want_shaped = set != "big" && stale("recipe-shaped.txt", shaped_recipe.str(), shaped_files);
    if (!want_big && !want_shaped) {
        std::printf("benchmark inputs in %s are up to date\n", out_dir.c_str());
        return 0;
    }
    // Invalidated first: an interrupted run must not look complete.
    if (want_big) std::remove((out_dir + "/recipe-big.txt").c_str());
    if (want_shaped) std::remove((out_dir + "/recipe-shaped.txt").c_str());

    std::printf("writing benchmark inputs to %s\n", out_dir.c_str());
    bool ok = true;
    if (want_big && json_files.empty()) std::printf("  no corpus JSON in %s/json: no big.json\n", corpus.c_str());
    if (want_big && xml_files.empty()) std::printf("  no corpus XML in %s/xml: no big.xml\n", corpus.c_str());
    if (want_big && !json_files.empty()) {
        std::vector<std::string> docs;
        for (const auto& f : json_files) {
            docs.emplace_back();
            ok = read_file(f, docs.back()) && ok;
        }
        const std::string big = big_json(docs);
        ok = write_file(out_dir + "/big.json", big) && ok;
        ok = write_file(out_dir + "/piece-1mib.json", json_piece(big)) && ok;
    }
    if (want_big && !xml_files.empty()) {
        std::vector<std::string> roots;
        for (const auto& f : xml_files) {
            std::string text;
            ok = read_file(f, text) && ok;
            roots.push_back(xml_root_element(text));
        }
        const std::string big = big_xml(roots);
        ok = write_file(out_dir + "/big.xml", big) && ok;
        ok = write_file(out_dir + "/piece-1mib.xml", xml_piece(big)) && ok;
    }
    if (want_shaped) {
        const size_t huge = huge_mb * 1000000;
        ok = write_file(out_dir + "/shaped-many-children.xml", xml_many_children()) && ok;
        ok = write_file(out_dir + "/shaped-distinct-keys.json", json_distinct_keys()) && ok;
        ok = write_file(out_dir + "/shaped-repeated-key.json", json_repeated_key()) && ok;
        ok = write_file(out_dir + "/shaped-deep.json", json_deep()) && ok;
        ok = write_file(out_dir + "/shaped-deep.xml", xml_deep()) && ok;
        ok = write_file(out_dir + "/shaped-escaped-string.json", json_escaped_string(huge)) && ok;
        ok = write_file(out_dir + "/shaped-entity-run.xml", xml_entity_run(huge)) && ok;
        ok = write_file(out_dir + "/shaped-numbers.json", json_numbers()) && ok;
    }
    if (!ok) {
        std::fprintf(stderr, "velmora-bench-inputs: could not read the corpus or write %s\n", out_dir.c_str());
        return 1;
    }
    if (want_big) ok = write_file(out_dir + "/recipe-big.txt", big_recipe.str()) && ok;
    if (want_shaped) ok = write_file(out_dir + "/recipe-shaped.txt", shaped_recipe.str()) && ok;
    return ok ? 0 : 1;
}
