// Allocation failure, one allocation at a time.  This program replaces
// malloc, calloc, realloc and free (operator new and new[] reach them
// through the C++ runtime) with a counting layer over the C library's own
// allocator that makes the Nth allocation fail, or every allocation from
// the Nth on.  For N over every allocation a small conversion makes, in
// both directions, through the exported functions and the in-memory API,
// each call must:
//   - report a failure (0, or an error status) or give exactly the bytes
//     of an unhindered run;
//   - leave no block allocated during the call alive once its result has
//     been released;
//   - leave no output file after a failure that happened before writing.
// It cannot run under AddressSanitizer, which owns the allocator itself.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
    size_t failed = 0;
};
Injector injector;

// Blocks handed out while armed and not yet freed: an open-addressing set
// with tombstones, big enough for the few hundred blocks of a small run.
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

// Whether this allocation is the one to refuse.
bool refuse() {
    if (!injector.armed) return false;
    ++injector.count;
    const bool fail = injector.fail_at != 0 &&
                      (injector.count == injector.fail_at || (injector.persistent && injector.count > injector.fail_at));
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
    if (refuse()) return nullptr;
    return track(__libc_malloc(size));
}

void* calloc(size_t count, size_t size) {
    if (refuse()) return nullptr;
    return track(__libc_calloc(count, size));
}

void* realloc(void* p, size_t size) {
    if (refuse()) return nullptr;
    void* q = __libc_realloc(p, size);
    if (q) {
        const bool tracked = p && forget(p);
        if (tracked || injector.armed) remember(q);
    }
    return q;
}

void* aligned_alloc(size_t alignment, size_t size) {
    if (refuse()) return nullptr;
    return track(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    if (refuse()) return ENOMEM;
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

const char kJson[] = "{\"b\":[1,2.5,\"x&<\\u00e9\",true,null,{},[]],\"a\":{'k':'v'}, // note\n\"c\":\"\"}";
const char kXml[] =
    "<?xml version=\"1.0\"?><!DOCTYPE r><r a=\"1&amp;\"><b>x&#x20AC;</b><b>y</b><!--c--><![CDATA[z]]>"
    "<p:c q=\"2\"/>text</r>";

struct Outcome {
    bool ok = false;
    int status = 0;  // the export's 0 or 1, or the velmora_status
    std::string bytes;
    bool output_left = false;
};

std::string scratch;
int faults = 0;

bool read_all(const std::string& path, std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return true;
}

void write_all(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fputs(text, f) < 0 || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
}

enum class Way { JsonMemory, XmlMemory, JsonExport, XmlExport, JsonFileStatus, XmlFileStatus };
const char* const kWayNames[] = {"velmora_json_to_xml", "velmora_xml_to_json", "ConvertJson2XML",
                                 "ConvertXML2Json", "velmora_json2xml_file", "velmora_xml2json_file"};

// One call with the injector armed around it and nothing else.
Outcome run(Way way) {
    const std::string in = scratch + (way == Way::JsonExport || way == Way::JsonFileStatus ? "/in.json" : "/in.xml");
    const std::string out = scratch + "/out";
    ::unlink(out.c_str());
    Outcome o;
    char* buffer = nullptr;
    size_t size = 0;
    velmora_xml_error error;
    injector.count = 0;
    injector.armed = true;
    switch (way) {
        case Way::JsonMemory: o.status = velmora_json_to_xml(kJson, sizeof kJson - 1, &buffer, &size); break;
        case Way::XmlMemory: o.status = velmora_xml_to_json(kXml, sizeof kXml - 1, &buffer, &size, &error); break;
        case Way::JsonExport: o.status = ConvertJson2XML(in.c_str(), out.c_str()); break;
        case Way::XmlExport: o.status = ConvertXML2Json(in.c_str(), out.c_str()); break;
        case Way::JsonFileStatus: o.status = velmora_json2xml_file(in.c_str(), out.c_str()); break;
        case Way::XmlFileStatus: o.status = velmora_xml2json_file(in.c_str(), out.c_str(), &error); break;
    }
    injector.armed = false;
    const bool exported = way == Way::JsonExport || way == Way::XmlExport;
    o.ok = exported ? o.status == 1 : o.status == VELMORA_OK;
    if (way == Way::JsonMemory || way == Way::XmlMemory) {
        if (o.ok) o.bytes.assign(buffer, size);
        velmora_free(buffer);
    } else {
        struct stat st;
        o.output_left = ::stat(out.c_str(), &st) == 0;
        if (o.ok) read_all(out, o.bytes);
    }
    return o;
}

void report(Way way, size_t n, bool persistent, const char* what) {
    ++faults;
    std::fprintf(stderr, "FAULT %s, allocation %zu%s refused: %s\n", kWayNames[static_cast<int>(way)], n,
                 persistent ? " and later ones" : "", what);
}

}  // namespace

// Arguments, when given, name the functions to exercise (default: all).
int main(int argc, char** argv) {
    char pattern[] = "/tmp/velmora-alloc-XXXXXX";
    if (!::mkdtemp(pattern)) return 2;
    scratch = pattern;
    write_all(scratch + "/in.json", kJson);
    write_all(scratch + "/in.xml", kXml);

    size_t runs = 0;
    for (int w = 0; w <= static_cast<int>(Way::XmlFileStatus); ++w) {
        const Way way = static_cast<Way>(w);
        bool chosen = argc < 2;
        for (int a = 1; a < argc; ++a) chosen = chosen || std::strcmp(argv[a], kWayNames[w]) == 0;
        if (!chosen) continue;
        injector.fail_at = 0;
        const Outcome clean = run(way);
        const size_t allocations = injector.count;
        if (!clean.ok || live_count != 0) {
            report(way, 0, false, "the unhindered run fails or leaks");
            continue;
        }
        for (int persistent = 0; persistent <= 1; ++persistent) {
            for (size_t n = 1; n <= allocations; ++n) {
                injector.fail_at = n;
                injector.persistent = persistent != 0;
                injector.failed = 0;
                const Outcome o = run(way);
                ++runs;
                if (injector.failed == 0) report(way, n, o.ok, "the allocation did not happen");
                if (live_count != 0) {
                    report(way, n, injector.persistent, "memory left allocated");
                    std::memset(live, 0, sizeof live);
                    live_count = 0;
                }
                if (o.ok && o.bytes != clean.bytes) report(way, n, injector.persistent, "success with other bytes");
                if (!o.ok && o.output_left) report(way, n, injector.persistent, "failure left an output file");
                const bool status_way = way == Way::JsonMemory || way == Way::XmlMemory ||
                                        way == Way::JsonFileStatus || way == Way::XmlFileStatus;
                if (status_way && !o.ok && o.status != VELMORA_ERROR_MEMORY)
                    report(way, n, injector.persistent, velmora_status_text(static_cast<velmora_status>(o.status)));
            }
        }
        std::printf("%-22s %3zu allocations, each refused alone and with all later ones\n", kWayNames[w],
                    allocations);
    }
    ::unlink((scratch + "/in.json").c_str());
    ::unlink((scratch + "/in.xml").c_str());
    ::unlink((scratch + "/out").c_str());
    ::rmdir(scratch.c_str());
    std::printf("%zu runs, %d faults\n", runs, faults);
    return faults == 0 ? 0 : 1;
}
