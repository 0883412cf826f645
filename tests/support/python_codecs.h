// Encoded fixtures made by Python's codecs, run as a black box: the tests
// write a document once, in UTF-8, and let Python give its bytes in UTF-16
// or an 8-bit encoding (or decode 8-bit bytes to UTF-8), so that what the
// library decodes is not checked against a second encoder of our own.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace velmora_test {

constexpr const char* kPython = "/usr/bin/python3";

inline bool have_python() { return ::access(kPython, X_OK) == 0; }

struct CodecCall {
    bool encode;        // UTF-8 `bytes` to `codec`; else `codec` bytes to UTF-8
    std::string codec;  // a name Python knows: "utf-16-le", "latin-1", "cp1252", ...
    std::string bytes;
};

struct CodecResult {
    bool ok = false;  // false where the codec refused the bytes
    std::string bytes;
};

// Runs every call in one Python process; false when Python could not run.
inline bool python_codecs(const std::vector<CodecCall>& calls, std::vector<CodecResult>& results) {
    static const char kScript[] =
        "import sys\n"
        "out = []\n"
        "for line in open(sys.argv[1]):\n"
        "    op, codec, data = line.rstrip('\\n').split('\\t')\n"
        "    b = bytes.fromhex(data)\n"
        "    try:\n"
        "        r = b.decode('utf-8').encode(codec) if op == 'e' else b.decode(codec).encode('utf-8')\n"
        "        out.append('1\\t' + r.hex())\n"
        "    except UnicodeError:\n"
        "        out.append('0\\t')\n"
        "open(sys.argv[2], 'w').write(''.join(x + '\\n' for x in out))\n";
    static const char kHex[] = "0123456789abcdef";
    ScratchDir dir;
    std::string requests;
    for (const CodecCall& call : calls) {
        requests += call.encode ? "e\t" : "d\t";
        requests += call.codec + "\t";
        for (unsigned char c : call.bytes) {
            requests += kHex[c >> 4];
            requests += kHex[c & 15];
        }
        requests += '\n';
    }
    write_file(dir.file("codecs.py"), kScript);
    write_file(dir.file("in.txt"), requests);
    const std::string command = std::string(kPython) + " " + dir.file("codecs.py") + " " + dir.file("in.txt") + " " +
                                dir.file("out.txt");
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(dir.file("out.txt"));
    results.clear();
    for (std::string line; std::getline(in, line);) {
        CodecResult r;
        r.ok = line.size() >= 2 && line[0] == '1';
        for (size_t i = 2; i + 1 < line.size(); i += 2)
            r.bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        results.push_back(r);
    }
    return results.size() == calls.size();
}

// One text through one codec; empty `ok` false when it was refused.
inline CodecResult python_codec(bool encode, const std::string& codec, const std::string& bytes) {
    std::vector<CodecResult> results;
    if (!python_codecs({{encode, codec, bytes}}, results)) return {};
    return results[0];
}

}  // namespace velmora_test
