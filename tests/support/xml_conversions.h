// XML to JSON through the _ex functions, in memory and through a file, for
// the tests that compare what each reports.
#pragma once

#include <cstdint>
#include <string>

#include "support/test_support.h"
#include "velmora.h"

namespace velmora_test {

struct XmlConverted {
    velmora_status status;
    std::string json;  // without the line end the file functions add
    velmora_report report;
};

inline velmora_options options_with_flags(uint32_t flags) {
    velmora_options o{};
    o.size = sizeof o;
    o.flags = flags;
    return o;
}

inline XmlConverted xml_in_memory(const std::string& xml, uint32_t flags = 0) {
    XmlConverted c{};
    c.report.size = sizeof c.report;
    const velmora_options o = options_with_flags(flags);
    char* out = nullptr;
    size_t out_size = 0;
    c.status = velmora_xml_to_json_ex(xml.data(), xml.size(), &o, &out, &out_size, &c.report);
    if (out) c.json.assign(out, out_size);
    velmora_free(out);
    return c;
}

inline XmlConverted xml_from_file(const std::string& xml, uint32_t flags = 0) {
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    write_file(in, xml);
    XmlConverted c{};
    c.report.size = sizeof c.report;
    const velmora_options o = options_with_flags(flags);
    c.status = velmora_xml2json_file_ex(in.c_str(), out.c_str(), &o, &c.report);
    if (file_exists(out)) {
        c.json = read_file(out);
        if (c.json.size() >= 2 && c.json.compare(c.json.size() - 2, 2, "\r\n") == 0) c.json.resize(c.json.size() - 2);
    }
    return c;
}

}  // namespace velmora_test
