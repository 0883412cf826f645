// JSONx that nobody wrote by hand: the documents the fuzz targets found
// faults with, each cut down to what shows its fault, read through the
// public in-memory call in the default and strict modes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "velmora.h"

namespace {

struct Outcome {
    velmora_status status;
    std::string text;  // the JSON, or the message of a refusal
    size_t warnings = 0;
};

Outcome read_back(const std::string& xml, uint32_t flags) {
    velmora_options options;
    std::memset(&options, 0, sizeof options);
    options.size = sizeof options;
    options.flags = flags;
    velmora_report report;
    std::memset(&report, 0, sizeof report);
    report.size = sizeof report;
    char* out = nullptr;
    size_t size = 0;
    Outcome r{velmora_jsonx_to_json(xml.data(), xml.size(), &options, &out, &size, &report), ""};
    if (r.status == VELMORA_OK) r.text.assign(out, size);
    if (r.status == VELMORA_ERROR_SYNTAX) r.text = report.xml_error.message;
    for (const velmora_warning& w : report.warnings) r.warnings += w.count;
    velmora_free(out);
    return r;
}

const std::string kObject = "<json:object xmlns:json=\"http://www.ibm.com/xmlns/prod/2009/jsonx\">";

TEST(HostileJsonx, FuzzFindings) {
    struct Case {
        const char* what;
        std::string xml;
        velmora_status status;
        const char* text;
        size_t warnings;
        velmora_status strict;
    } cases[] = {
        // An unnamed member after a named one: its key (none) was compared
        // with the one before through memcmp on a null pointer.
        {"unnamed member after a named one", kObject + "<json:null name=\"a\"/><json:null/></json:object>",
         VELMORA_OK, "{\"a\":null,\"\":null}", 0, VELMORA_ERROR_SYNTAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome plain = read_back(c.xml, 0);
        EXPECT_EQ(plain.status, c.status);
        EXPECT_EQ(plain.text, c.text);
        EXPECT_EQ(plain.warnings, c.warnings);
        EXPECT_EQ(read_back(c.xml, VELMORA_STRICT).status, c.strict);
    }
}

}  // namespace
