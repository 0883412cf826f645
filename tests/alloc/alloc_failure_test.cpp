// Allocation failure, one allocation at a time.  This program replaces
// malloc, calloc, realloc and free with a counting layer over the C
// library's own allocator that makes the Nth allocation fail, or every
// allocation from the Nth on.  operator new and new[] reach it through
// libstdc++, whose operator new calls malloc; main() checks that first,
// since otherwise every C++ container would escape the test.
//
// The inputs are a small text in each direction (the XML and JSONx ones
// in UTF-16 too) and larger ones made here
// that take the large paths: objects of more than 64 members out of order
// with repeated keys (the record sort), elements of more than 16 children
// with repeated keys (the hash index, its growth, the gathering of
// sources), texts, values and names over 1 MiB (large requests in the
// region allocator), more than 1 MiB of output (the growth of the memory
// sink and its switch at 4 MiB) and enough values and members that the
// JSON parser's scratch stacks take several chunks.  For N over the
// allocations of a conversion (every one, or for the large inputs every
// distinct step and a sample: see chosen()), through all ten conversion
// functions, each call must:
//   - report a failure (0, or VELMORA_ERROR_MEMORY) or give exactly the
//     bytes of an unhindered run;
//   - leave no block allocated during the call alive once its result has
//     been released;
//   - leave no output file after a failure, and *output null with a zero
//     size from the in-memory functions.
// A refusal the library absorbs by taking a slower path that allocates
// more (the in-memory JSON output's buffer is sized by a guess that may be
// refused; the buffer then grows step by step) opens growth steps that no
// single refusal reaches: with that allocation refused as well, each
// allocation of a step the unhindered run never took is refused in turn.
//
// It cannot run under AddressSanitizer, which owns the allocator itself.
#include <execinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmora.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

// Test-only allocator state: the program is single-threaded, and nothing
// here allocates.
struct Injector {
    bool armed = false;
    bool persistent = false;  // fail every allocation from fail_at on
    size_t count = 0;         // allocations seen while armed
    size_t fail_at = 0;       // 0: never fail
    size_t absorbed = 0;      // refused as well (0: none), see above
    size_t failed = 0;
    bool tracing = false;     // noting each allocation's step
    bool in_backtrace = false;
    int outer_frames = 0;     // frames from the test's run() outwards
};
Injector injector;

// What an allocation is, to tell growth steps apart: the chain of calls
// that made it and the bit width of its size.  Noted by the unhindered
// runs, for the first kTraced allocations.
struct Step {
    uint64_t site;
    unsigned size_class;
    bool operator<(const Step& o) const { return site != o.site ? site < o.site : size_class < o.size_class; }
};
constexpr size_t kTraced = size_t{1} << 15;
Step trace[kTraced];

// The calls inside the library, up to the test's call of it: the frames
// further out differ between the runs that are compared.
constexpr int kFrames = 64;

uint64_t call_site() {
    // backtrace() itself allocates on its first call only, made by main()
    // before anything is armed; the guard is for safety.
    if (injector.in_backtrace) return 0;
    injector.in_backtrace = true;
    void* frames[kFrames];
    const int n = ::backtrace(frames, kFrames);
    injector.in_backtrace = false;
    const int inner = n < kFrames && n > injector.outer_frames ? n - injector.outer_frames + 1 : n;
    uint64_t h = 1469598103934665603ull;
    for (int i = 1; i < inner; ++i) h = (h ^ reinterpret_cast<uintptr_t>(frames[i])) * 1099511628211ull;
    return h;
}

// Blocks handed out while armed and not yet freed: an open-addressing set
// with tombstones, emptied after every run, big enough for the few
// thousand blocks a large run holds at once.
constexpr size_t kSlots = size_t{1} << 16;
void* const kTombstone = reinterpret_cast<void*>(uintptr_t{1});
void* live[kSlots];
size_t live_count = 0;

size_t slot_of(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 48; }

void remember(void* p) {
    for (size_t i = slot_of(p);; i = (i + 1) % kSlots) {
        if (live[i] == nullptr || live[i] == kTombstone) {
            live[i] = p;
            ++live_count;
            return;
        }
    }
}

bool forget(void* p) {
    for (size_t i = slot_of(p), probes = 0; probes < kSlots; i = (i + 1) % kSlots, ++probes) {
        if (live[i] == nullptr) return false;
        if (live[i] == p) {
            live[i] = kTombstone;
            --live_count;
            return true;
        }
    }
    return false;
}

void forget_all() {
    std::memset(live, 0, sizeof live);
    live_count = 0;
}

// Whether this allocation is the one to refuse.
bool refuse(size_t size) {
    if (!injector.armed) return false;
    ++injector.count;
    const size_t n = injector.count;
    if (injector.tracing && n <= kTraced) {
        trace[n - 1].site = call_site();
        trace[n - 1].size_class = size ? 64 - static_cast<unsigned>(__builtin_clzll(size)) : 0;
    }
    const bool fail = n == injector.absorbed ||
                      (injector.fail_at != 0 && (n == injector.fail_at || (injector.persistent && n > injector.fail_at)));
    if (fail) ++injector.failed;
    return fail;
}

void* track(void* p) {
    if (p && injector.armed) remember(p);
    return p;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
    if (refuse(size)) return nullptr;
    return track(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
    if (refuse(count * size)) return nullptr;
    return track(__libc_calloc(count, size));
}

void* realloc(void* p, size_t size) {
    if (refuse(size)) return nullptr;
    void* q = __libc_realloc(p, size);
    if (q) {
        const bool tracked = p && forget(p);
        if (tracked || injector.armed) remember(q);
    }
    return q;
}

void* aligned_alloc(size_t alignment, size_t size) {
    if (refuse(size)) return nullptr;
    return track(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (refuse(size)) return ENOMEM;
    void* p = track(__libc_memalign(alignment, size));
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void free(void* p) {
    if (!p) return;
    forget(p);
    __libc_free(p);
}

}  // extern "C"

namespace {

// ---- the inputs -------------------------------------------------------------

const char kSmallJson[] = "{\"b\":[1,2.5,\"x&<\\u00e9\",true,null,{},[]],\"a\":{'k':'v'}, // note\n\"c\":\"\"}";
const char kSmallXml[] =
    "<?xml version=\"1.0\"?><!DOCTYPE r><r a=\"1&amp;\"><b>x&#x20AC;</b><b>y</b><!--c--><![CDATA[z]]>"
    "<p:c q=\"2\"/>text</r>";

// Past 1 MiB: the region allocator's large requests start there, and the
// file output's window holds that much.
constexpr size_t kLong = (size_t{1} << 20) + 4096;

struct Random {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    size_t below(size_t n) { return next() % n; }
};

std::string repeated(const std::string& piece, size_t at_least) {
    std::string s;
    s.reserve(at_least + piece.size());
    while (s.size() < at_least) s += piece;
    return s;
}

// `total` member numbers in a shuffled order, `repeats` of them twins of
// others: out of order, with repeated keys.
std::vector<size_t> shuffled_keys(size_t total, size_t repeats, Random& random) {
    const size_t distinct = total - repeats;
    std::vector<size_t> keys(distinct);
    for (size_t i = 0; i < distinct; ++i) keys[i] = i;
    for (size_t i = 0; i < repeats; ++i) keys.push_back(random.below(distinct));
    for (size_t i = keys.size(); i > 1; --i) std::swap(keys[i - 1], keys[random.below(i)]);
    return keys;
}

// A JSON object of the numbered keys.  Keys differ within their first
// eight bytes, so the sort rarely compares whole keys; `shared` of them
// share those eight bytes and are told apart by the rest.
std::string json_object(const std::vector<size_t>& keys, size_t shared) {
    std::string s = "{";
    char key[32];
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] < shared) {
            std::snprintf(key, sizeof key, "sharedprefix%zu", keys[i]);
        } else {
            std::snprintf(key, sizeof key, "%06zu-k", keys[i]);
        }
        if (i) s += ',';
        s += '"';
        s += key;
        s += "\":";
        switch (i % 4) {
            case 0: s += std::to_string(i); break;
            case 1: s += "\"v" + std::to_string(keys[i]) + "\""; break;
            case 2: s += "[true,null]"; break;
            default: s += "{\"z\":1,\"a\":2}"; break;
        }
    }
    return s + "}";
}

// Many members and values, few bytes each.  First an array of 20000
// values, which takes the values' scratch stack through several chunks
// and, closed before anything else, asks the arena for more than its
// first blocks hold: a block of its own size.  Then an object of 6600
// members (the members' stack, a large sort); objects of 63 to 66 members
// around the 64-member threshold of the record sort and far past it, out
// of order with repeated keys, thousands of small ones among them; and
// nesting past the writer's first 32 levels.
std::string many_json() {
    Random random{1};
    std::string s = "{\"bulk\":[";
    for (int i = 0; i < 20000; ++i) {
        if (i) s += ',';
        switch (i % 4) {
            case 0: s += std::to_string(i * 7); break;
            case 1: s += "\"s" + std::to_string(i) + "\""; break;
            case 2: s += "true"; break;
            default: s += "null"; break;
        }
    }
    s += "],\"wide\":" + json_object(shuffled_keys(6600, 600, random), 20);
    s += ",\"rows\":[";
    const size_t sizes[] = {63, 64, 65, 66, 100, 300};
    for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        if (i) s += ',';
        s += json_object(shuffled_keys(sizes[i], 6, random), 4);
    }
    // In order: no sort at all.
    s += ",{";
    for (int i = 0; i < 200; ++i) s += (i ? ",\"" : "\"") + std::to_string(1000 + i) + "\":" + std::to_string(i);
    s += "}],\"deep\":";
    for (int i = 0; i < 40; ++i) s += "{\"d\":[";
    s += "0";
    for (int i = 0; i < 40; ++i) s += "]}";
    return s + "}";
}

// Few values, long bytes: a string and a key over 1 MiB that escaping
// makes longer still, so the XML passes 4 MiB.
std::string long_json() {
    const std::string text = repeated("<a href=\\\"x\\\">&amp; caf\\u00e9\\t</a> ", kLong);
    const std::string key = repeated("k<&>\\\"", kLong);
    return "{\"text\":\"" + text + "\",\"" + key + "\":[1,\"two\",{\"b\":true,\"a\":null}],\"after\":\"x\"}";
}

std::string xml_name(size_t i) { return "n" + std::to_string(i); }

// An element of `children` children over `distinct` names, shuffled, so
// that most names repeat; the children take each form a member's value
// can take.
std::string xml_element(const std::string& name, size_t distinct, size_t children, Random& random) {
    std::string s = "<" + name + ">";
    const std::vector<size_t> keys = shuffled_keys(children, children - distinct, random);
    for (size_t i = 0; i < keys.size(); ++i) {
        const std::string n = xml_name(keys[i]);
        switch (i % 5) {
            case 0: s += "<" + n + ">t" + std::to_string(i) + "</" + n + ">"; break;
            case 1: s += "<" + n + "/>"; break;
            case 2: s += "<" + n + " a=\"" + std::to_string(i) + "\">x</" + n + ">"; break;
            case 3: s += "<" + n + "><m>1</m><m>2</m><q/></" + n + ">"; break;
            default: s += "text" + std::to_string(i); break;
        }
    }
    return s + "</" + name + ">";
}

// Many children, few bytes each: elements of 16 and 17 children, with and
// without repeated names; one of 4000 children over 700 names, whose index
// grows several times; one whose "@" child names meet its attributes (the
// literal rules, with their own index); and 200 KB of control bytes, which
// the JSON writes six times longer, so that the in-memory output grows
// past its first guess.  Early on, once the document's pool has its first
// region, an attribute name over 1 MiB, whose copy that region cannot
// hold: a large request with a region of its own.
std::string many_xml() {
    Random random{2};
    std::string s = "<?xml version=\"1.0\"?>\n<root><pre b=\"1\"/>";
    s += "<big " + repeated("attributename", kLong) + "=\"v\"/>";
    s += xml_element("sixteen", 10, 16, random);
    s += xml_element("seventeen", 17, 17, random);
    s += xml_element("repeats", 9, 17, random);
    s += xml_element("list", 700, 4000, random);
    s += "<rules a=\"1\" b=\"2\">";
    for (int i = 0; i < 40; ++i) s += i % 3 == 0 ? "<@a>x</@a>" : i % 3 == 1 ? "<@b/>" : "<c>y</c>";
    s += "</rules>";
    s += "<controls>" + std::string(200 * 1024, '\x01') + "</controls>";
    return s + "</root>";
}

// Few nodes, long bytes: a 300 KB attribute name first (the first request
// of the document's pool, larger than its first region would be), then a
// text, an attribute value, an element name and an attribute name over
// 1 MiB each.  The text is mostly control bytes, six times longer in JSON:
// the in-memory output passes its first guess, the input's size, and
// grows past 4 MiB.
std::string long_xml() {
    const std::string name = repeated("longname", kLong);
    std::string s = "<?xml version=\"1.0\"?>\n<root>";
    s += "<first " + repeated("firstattribute", 300 * 1024) + "=\"v\"/>";
    s += "<text>" + repeated("\x01\x02\x03\x04\x05\x06\"\\\tq", kLong) + "&lt;&#x20AC;" + "</text>";
    s += "<value a=\"" + repeated("v&amp;\x01 ", kLong) + "\" b=\"2\"/>";
    s += "<" + name + " c=\"3\">x</" + name + ">";
    s += "<last " + name + "=\"w\"/>";
    return s + "</root>";
}

// The small XML text in UTF-16 (little-endian, after its mark), with a CR
// LF and a surrogate pair: the decoded copy and its room are allocated
// beside the file's bytes.
std::string utf16_xml() {
    std::string s = "\xFF\xFE";
    const auto unit = [&](unsigned u) {
        s += static_cast<char>(u & 0xFF);
        s += static_cast<char>(u >> 8);
    };
    for (const char* p = kSmallXml; *p; ++p) {
        unit(static_cast<unsigned char>(*p));
        if (*p == '>') unit('\r'), unit('\n');
        if (*p == 'y') unit(0xD83D), unit(0xDE00);  // in <b>y</b>
    }
    return s;
}

// JSONx back to JSON: a small document of every value kind, written as
// other producers write it (a prefix of its own, a comment, CDATA,
// references, blanks); then a string over 1 MiB of references to control
// characters, which the JSON writes half as long again, so that the
// in-memory output grows past its first guess, and a key over 1 MiB; and
// many members, deep nesting and keys given twice.
const char* const kJsonxNamespace = "http://www.ibm.com/xmlns/prod/2009/jsonx";

std::string small_jsonx() {
    return std::string("<?xml version=\"1.0\"?>\r\n<!-- x --><j:object xmlns:j=\"") + kJsonxNamespace +
           "\">\r\n  <j:string name=\"a\\&quot;b\">x &amp; <![CDATA[<y>]]>&#xE9;</j:string>"
           "<j:number name=\"n\"> -1.5e3 </j:number><j:boolean name=\"t\">true</j:boolean><j:null name=\"z\"/>"
           "<j:array name=\"l\"><j:object/><j:array/><j:string/></j:array></j:object>";
}

std::string long_jsonx() {
    return std::string("<json:object xmlns:json=\"") + kJsonxNamespace + "\"><json:string name=\"text\">" +
           repeated("&#1;&#x2;\"\\\tq ", kLong) + "</json:string><json:number name=\"" + repeated("k&lt;", kLong) +
           "\">1</json:number></json:object>";
}

std::string many_jsonx() {
    std::string s = std::string("<json:array xmlns:json=\"") + kJsonxNamespace + "\">";
    for (int i = 0; i < 3000; ++i) {
        const std::string key = "\"k" + std::to_string(i % 700) + "\"";
        s += "<json:object><json:number name=" + key + ">" + std::to_string(i) + "</json:number><json:string name=" +
             key + ">s</json:string><json:array name=\"a\"><json:null/></json:array></json:object>";
    }
    for (int i = 0; i < 40; ++i) s += "<json:object name=\"d\"><json:array name=\"d\">";
    for (int i = 0; i < 40; ++i) s += "</json:array></json:object>";
    return s + "</json:array>";
}

// The small JSONx in UTF-16 (little-endian, after its mark).
std::string utf16_jsonx() {
    const std::string utf8 = small_jsonx();
    std::string s = "\xFF\xFE";
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned u = static_cast<unsigned char>(utf8[i]);
        if (u == 0xC3) u = 0xC0 | (static_cast<unsigned char>(utf8[++i]) & 0x3F);  // the one non-ASCII, é
        s += static_cast<char>(u & 0xFF);
        s += static_cast<char>(u >> 8);
    }
    return s;
}

// ---- the runs ---------------------------------------------------------------

enum class Way { JsonMemory, XmlMemory, JsonExport, XmlExport, JsonFileStatus, XmlFileStatus, JsonMemoryReport,
                 JsonFileReport, JsonxMemory, JsonxFile };
const char* const kWayNames[] = {"velmora_json_to_xml",  "velmora_xml_to_json",        "ConvertJson2XML",
                                 "ConvertXML2Json",      "velmora_json2xml_file",      "velmora_xml2json_file",
                                 "velmora_json_to_xml_report", "velmora_json2xml_file_report",
                                 "velmora_jsonx_to_json", "velmora_jsonx2json_file"};

// What a way reads.
enum class Text { Json, Xml, Jsonx };
Text text_of(Way way) {
    switch (way) {
        case Way::XmlMemory:
        case Way::XmlExport:
        case Way::XmlFileStatus: return Text::Xml;
        case Way::JsonxMemory:
        case Way::JsonxFile: return Text::Jsonx;
        default: return Text::Json;
    }
}
bool in_memory(Way way) {
    return way == Way::JsonMemory || way == Way::XmlMemory || way == Way::JsonMemoryReport || way == Way::JsonxMemory;
}
bool exported(Way way) { return way == Way::JsonExport || way == Way::XmlExport; }

struct Input {
    const char* name;
    Text text_kind;
    std::string text;
};

struct Outcome {
    bool ok = false;
    int status = 0;  // the export's 0 or 1, or the velmora_status
    std::string bytes;
    bool output_left = false;  // a file, or a buffer or size from a failed in-memory call
};

std::string scratch;
int faults = 0;

bool read_all(const std::string& path, std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return true;
}

void write_all(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

// A buffer the in-memory functions must overwrite.
char untouched;

// The report functions write the named-element dialect, whose key check
// allocates too, except for many.json: its numbered keys start with
// digits, which that dialect refuses, so it is written as j elements.
velmora_xml_format report_format(const Input& input) {
    return std::strcmp(input.name, "many.json") == 0 ? VELMORA_FORMAT_JELEMENT : VELMORA_FORMAT_NAMED;
}

// One call with the injector armed around it and nothing else.
Outcome run(Way way, const Input& input) {
    const std::string in = scratch + "/" + input.name;
    const std::string out = scratch + "/out";
    ::unlink(out.c_str());
    Outcome o;
    char* buffer = &untouched;
    size_t size = 12345;
    velmora_xml_error error;
    velmora_json_report json_report;
    const char* text = input.text.data();
    const size_t length = input.text.size();
    injector.count = 0;
    injector.failed = 0;
    if (injector.tracing) {
        void* frames[kFrames];
        injector.outer_frames = ::backtrace(frames, kFrames);
    }
    injector.armed = true;
    switch (way) {
        case Way::JsonMemory: o.status = velmora_json_to_xml(text, length, &buffer, &size); break;
        case Way::XmlMemory: o.status = velmora_xml_to_json(text, length, &buffer, &size, &error); break;
        case Way::JsonExport: o.status = ConvertJson2XML(in.c_str(), out.c_str()); break;
        case Way::XmlExport: o.status = ConvertXML2Json(in.c_str(), out.c_str()); break;
        case Way::JsonFileStatus: o.status = velmora_json2xml_file(in.c_str(), out.c_str()); break;
        case Way::XmlFileStatus: o.status = velmora_xml2json_file(in.c_str(), out.c_str(), &error); break;
        case Way::JsonMemoryReport:
            o.status = velmora_json_to_xml_report(text, length, &buffer, &size, report_format(input), &json_report);
            break;
        case Way::JsonFileReport:
            o.status = velmora_json2xml_file_report(in.c_str(), out.c_str(), report_format(input), &json_report);
            break;
        case Way::JsonxMemory:
            o.status = velmora_jsonx_to_json(text, length, nullptr, &buffer, &size, nullptr);
            break;
        case Way::JsonxFile: o.status = velmora_jsonx2json_file(in.c_str(), out.c_str(), nullptr, nullptr); break;
    }
    injector.armed = false;
    o.ok = exported(way) ? o.status == 1 : o.status == VELMORA_OK;
    if (in_memory(way)) {
        if (o.ok) {
            o.bytes.assign(buffer, size);
            velmora_free(buffer);
        } else {
            o.output_left = buffer != nullptr || size != 0;
        }
    } else {
        struct stat st;
        o.output_left = ::stat(out.c_str(), &st) == 0;
        if (o.ok) read_all(out, o.bytes);
    }
    return o;
}

struct Refusal {
    size_t absorbed;  // 0: none
    size_t n;
    bool persistent;
};

void report(Way way, const Input& input, const Refusal& r, const char* what) {
    ++faults;
    if (faults > 50) return;
    std::fprintf(stderr, "FAULT %s on %s, ", kWayNames[static_cast<int>(way)], input.name);
    if (r.n) {
        std::fprintf(stderr, "allocation %zu%s refused", r.n, r.persistent ? " and later ones" : "");
    } else {
        std::fprintf(stderr, "no allocation refused");
    }
    if (r.absorbed) std::fprintf(stderr, " (with allocation %zu)", r.absorbed);
    std::fprintf(stderr, ": %s\n", what);
}

// One refused run and its checks; whether the call succeeded.  `made` is
// the number of allocations the call asked for.
bool refused_run(Way way, const Input& input, const Refusal& r, const std::string& expected, size_t& made) {
    injector.absorbed = r.absorbed;
    injector.fail_at = r.n;
    injector.persistent = r.persistent;
    const Outcome o = run(way, input);
    made = injector.count;
    if (made < r.n) report(way, input, r, "the allocation did not happen");
    if (live_count != 0) report(way, input, r, "memory left allocated");
    forget_all();
    if (o.ok && o.bytes != expected) report(way, input, r, "success with other bytes");
    if (!o.ok && o.output_left)
        report(way, input, r, in_memory(way) ? "failure left *output set" : "failure left an output file");
    if (!exported(way) && !o.ok && o.status != VELMORA_ERROR_MEMORY)
        report(way, input, r, velmora_status_text(static_cast<velmora_status>(o.status)));
    return o.ok;
}

// An unhindered run (apart from `absorbed`) that notes its steps: its
// bytes and how many allocations it makes.
bool reference_run(Way way, const Input& input, size_t absorbed, std::string& bytes, size_t& allocations) {
    injector.absorbed = absorbed;
    injector.fail_at = 0;
    injector.persistent = false;
    injector.tracing = true;
    const Outcome o = run(way, input);
    injector.tracing = false;
    allocations = injector.count;
    const bool leaked = live_count != 0;
    forget_all();
    bytes = o.bytes;
    return o.ok && !leaked;
}

// Up to this many allocations, each is refused in turn.  Beyond, the
// large inputs repeat a few steps hundreds of times (a sort buffer per
// small object out of order, a gathering per element with repeated
// children, a node block per 64 KiB of nodes), and refusing each, alone
// and with the later ones, takes about three times as long as the whole
// program does now (run with --every to do so): then each step, told
// apart by its call chain and size class, is refused at its first and at
// its last allocation, and an even sample of about kSample others, the
// last allocation among them.
constexpr size_t kEvery = 400;
constexpr size_t kSample = 400;
bool every = false;

// The allocations to refuse among the `allocations` of the run traced
// last.
std::vector<size_t> chosen(size_t allocations) {
    std::vector<size_t> picks;
    if (allocations <= kEvery || every) {
        for (size_t n = 1; n <= allocations; ++n) picks.push_back(n);
        return picks;
    }
    std::vector<bool> pick(allocations + 1, false);
    for (size_t n = 1; n <= allocations; n += allocations / kSample) pick[n] = true;
    pick[allocations] = true;
    const size_t traced = allocations < kTraced ? allocations : kTraced;
    std::set<Step> seen;
    for (size_t n = 1; n <= traced; ++n) {
        if (seen.insert(trace[n - 1]).second) pick[n] = true;
    }
    seen.clear();
    for (size_t n = traced; n >= 1; --n) {
        if (seen.insert(trace[n - 1]).second) pick[n] = true;
    }
    for (size_t n = 1; n <= allocations; ++n) {
        if (pick[n]) picks.push_back(n);
    }
    return picks;
}

// Whether operator new and new[] reach the replaced malloc.
void* volatile kept;

bool new_is_covered() {
    bool covered = true;
    for (int form = 0; form < 2; ++form) {
        injector.absorbed = 0;
        injector.fail_at = 1;
        injector.persistent = false;
        injector.count = injector.failed = 0;
        bool threw = false;
        injector.armed = true;
        try {
            // Kept in a volatile so that the compiler cannot drop the pair.
            if (form == 0) {
                kept = ::operator new(64);
                ::operator delete(kept);
            } else {
                kept = new char[64];
                delete[] static_cast<char*>(kept);
            }
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        injector.armed = false;
        covered = covered && threw && injector.failed == 1;
    }
    forget_all();
    return covered;
}

}  // namespace

// Arguments, when given, name the functions to exercise (default: all);
// --every refuses every allocation of the large inputs in turn.
int main(int argc, char** argv) {
    void* frame;
    ::backtrace(&frame, 1);  // loads the unwinder, which allocates, now
    if (!new_is_covered()) {
        std::fprintf(stderr, "FAULT operator new does not reach the replaced malloc\n");
        return 1;
    }
    char pattern[] = "/tmp/velmora-alloc-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    scratch = pattern;
    const Input inputs[] = {
        {"small.json", Text::Json, kSmallJson},      {"small.xml", Text::Xml, kSmallXml},
        {"many.json", Text::Json, many_json()},      {"many.xml", Text::Xml, many_xml()},
        {"long.json", Text::Json, long_json()},      {"long.xml", Text::Xml, long_xml()},
        {"utf16.xml", Text::Xml, utf16_xml()},       {"small.jsonx", Text::Jsonx, small_jsonx()},
        {"many.jsonx", Text::Jsonx, many_jsonx()},   {"long.jsonx", Text::Jsonx, long_jsonx()},
        {"utf16.jsonx", Text::Jsonx, utf16_jsonx()},
    };
    for (const Input& input : inputs) write_all(scratch + "/" + input.name, input.text);

    size_t runs = 0;
    for (int w = 0; w <= static_cast<int>(Way::JsonxFile); ++w) {
        const Way way = static_cast<Way>(w);
        bool named = false;
        bool chosen_way = false;
        for (int a = 1; a < argc; ++a) {
            if (std::strcmp(argv[a], "--every") == 0) {
                every = true;
                continue;
            }
            named = true;
            chosen_way = chosen_way || std::strcmp(argv[a], kWayNames[w]) == 0;
        }
        if (named && !chosen_way) continue;
        for (const Input& input : inputs) {
            if (input.text_kind != text_of(way)) continue;
            std::string clean;
            size_t allocations = 0;
            if (!reference_run(way, input, 0, clean, allocations)) {
                report(way, input, {0, 0, false}, "the unhindered run fails or leaks");
                continue;
            }
            const std::vector<size_t> picks = chosen(allocations);
            const std::vector<Step> clean_trace(trace, trace + (allocations < kTraced ? allocations : kTraced));
            const std::set<Step> clean_steps(clean_trace.begin(), clean_trace.end());
            size_t case_runs = 0;
            size_t absorbed = 0;
            std::vector<size_t> opening;  // absorbed refusals after which more was allocated
            for (int persistent = 0; persistent <= 1; ++persistent) {
                for (const size_t n : picks) {
                    size_t made = 0;
                    ++case_runs;
                    if (!refused_run(way, input, {0, n, persistent != 0}, clean, made) || persistent) continue;
                    ++absorbed;
                    if (made > allocations) opening.push_back(n);
                }
            }
            // After a refusal the library absorbed with more allocations,
            // the steps the unhindered run never took are refused, each
            // allocation of them in turn.  One absorbed refusal per step
            // is enough: a sort buffer's, say, opens the same retry at
            // every small object.
            std::set<Step> absorbed_steps;
            size_t opened = 0;
            for (const size_t a : opening) {
                if (a <= kTraced && !absorbed_steps.insert(clean_trace[a - 1]).second) continue;
                std::string bytes;
                size_t more = 0;
                if (!reference_run(way, input, a, bytes, more) || bytes != clean) {
                    report(way, input, {a, 0, false}, "the run fails, leaks or differs");
                    continue;
                }
                std::vector<size_t> fresh;
                for (size_t n = a + 1; n <= more && n <= kTraced; ++n) {
                    if (!clean_steps.count(trace[n - 1])) fresh.push_back(n);
                }
                opened += fresh.size();
                for (int persistent = 0; persistent <= 1; ++persistent) {
                    for (const size_t n : fresh) {
                        size_t made = 0;
                        ++case_runs;
                        refused_run(way, input, {a, n, persistent != 0}, clean, made);
                    }
                }
            }
            runs += case_runs;
            std::printf("%-22s %-10s %5zu allocations, %3zu refused, %4zu absorbed with %2zu new allocations after, "
                        "%4zu runs\n",
                        kWayNames[w], input.name, allocations, picks.size(), absorbed, opened, case_runs);
            std::fflush(stdout);
        }
    }
    for (const Input& input : inputs) ::unlink((scratch + "/" + input.name).c_str());
    ::unlink((scratch + "/out").c_str());
    ::rmdir(scratch.c_str());
    std::printf("%zu runs, %d faults\n", runs, faults);
    return faults == 0 ? 0 : 1;
}
