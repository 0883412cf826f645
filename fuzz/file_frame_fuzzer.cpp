// The file frame: the input bytes are written to a file and converted by
// both exported functions into a fresh output path.  Each call must return
// 0 or 1; on 0 the output path must still be absent, and on 1 the file must
// hold exactly what the in-memory API makes of the text as the frame reads
// it (CR LF read as LF, the text ended at 0x1A), one line end added, with
// every LF written as CR LF.  The XML half reads a text that opens as
// UTF-16 by the same rules on its characters (utf16_plain.h); so does the
// JSONx half, velmora_jsonx2json_file against velmora_jsonx_to_json, its
// status VELMORA_OK counting as 1.
//
// A 0 that comes from a failed write can leave a partial file behind; that
// only happens when the folder's file system is full, which the fuzzer's
// small files in a private scratch folder never reach, so here any file
// left after a 0 is a fault.
//
// A text whose brackets promise more JSONx indentation than the fuzzer's
// memory limit allows (deep nesting grows the result with the square of
// the depth) skips the JSON half, as in the json_to_xml target.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "utf16_plain.h"
#include "velmora.h"

namespace {

std::string scratch;  // the folder of this fuzzing process, made once

[[noreturn]] void fail(const char* why) {
    std::fprintf(stderr, "file frame invariant broken: %s\n", why);
    std::abort();
}

void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) fail("cannot write the input file");
}

bool read_bytes(const std::string& path, std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.clear();
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    std::fclose(f);
    return true;
}

// The text as the frame reads a file: CR LF as LF, nothing after 0x1A.
std::string as_read(const uint8_t* data, size_t size) {
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') continue;
        text += static_cast<char>(data[i]);
    }
    return text;
}

std::string as_written(const char* text, size_t size) {
    std::string out;
    out.reserve(size + size / 8 + 2);
    for (size_t i = 0; i < size; ++i) {
        if (text[i] == '\n') out += '\r';
        out += text[i];
    }
    out += "\r\n";
    return out;
}

constexpr uint64_t kIndentationLimit = uint64_t{256} << 20;

// Each container's two lines are indented by its depth; brackets inside
// strings count too, so this may only overstate.
uint64_t bracket_indentation(const std::string& text) {
    uint64_t depth = 0, total = 0;
    for (const char c : text) {
        if (c == '\0') break;
        if (c == '[' || c == '{') {
            total += 2 * depth++;
        } else if ((c == ']' || c == '}') && depth) {
            --depth;
        }
    }
    return total;
}

void remove_scratch() {
    ::unlink((scratch + "/in").c_str());
    ::unlink((scratch + "/out").c_str());
    ::rmdir(scratch.c_str());
}

void check(int32_t result, bool memory_ok, const char* memory_out, size_t memory_size, const std::string& out) {
    if (result != 0 && result != 1) fail("result neither 0 nor 1");
    std::string on_disk;
    const bool exists = read_bytes(out, on_disk);
    if (result == 0) {
        if (exists) fail("a 0 left an output file");
        if (memory_ok) fail("the file frame refused a text the in-memory API converts");
        return;
    }
    if (!memory_ok) fail("the file frame converted a text the in-memory API refuses");
    if (!exists) fail("a 1 left no output file");
    if (on_disk != as_written(memory_out, memory_size)) fail("the file differs from the in-memory result");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/velmora-fuzz-XXXXXX";
    if (!::mkdtemp(&pattern[0])) fail("cannot make the scratch folder");
    scratch = pattern;
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = scratch + "/in", out = scratch + "/out";
    write_bytes(in, data, size);
    const std::string text = as_read(data, size);

    char* memory = nullptr;
    size_t memory_size = 0;
    bool ok;
    if (bracket_indentation(text) <= kIndentationLimit) {
        ::unlink(out.c_str());
        ok = velmora_json_to_xml(text.data(), text.size(), &memory, &memory_size) == VELMORA_OK;
        check(ConvertJson2XML(in.c_str(), out.c_str()), ok, memory, memory_size, out);
        velmora_free(memory);
    }

    memory = nullptr;
    ::unlink(out.c_str());
    const fuzz_support::Utf16Plain plain = fuzz_support::plain_utf16(data, size, true);
    const std::string& xml = plain.utf16 ? plain.utf8 : text;
    ok = (!plain.utf16 || plain.ok) &&
         velmora_xml_to_json(xml.data(), xml.size(), &memory, &memory_size, nullptr) == VELMORA_OK;
    check(ConvertXML2Json(in.c_str(), out.c_str()), ok, memory, memory_size, out);
    velmora_free(memory);

    memory = nullptr;
    ::unlink(out.c_str());
    velmora_options options;
    std::memset(&options, 0, sizeof options);
    options.size = sizeof options;
    ok = (!plain.utf16 || plain.ok) &&
         velmora_jsonx_to_json(xml.data(), xml.size(), &options, &memory, &memory_size, nullptr) == VELMORA_OK;
    check(velmora_jsonx2json_file(in.c_str(), out.c_str(), &options, nullptr) == VELMORA_OK ? 1 : 0, ok, memory,
          memory_size, out);
    velmora_free(memory);
    return 0;
}
