// Results a program keeps cost their bytes: 200,000 results of a small
// document, in each direction, are kept alive at once, and what that adds
// to the process (VmRSS and VmSize of /proc/self/status, read before and
// after) stays within twice their bytes plus 64 bytes each, and 4 KiB of
// address space each.  A result held in a block sized for the whole call's
// heap would cost hundreds of kilobytes of address space each, and the
// touched part of that block much more than its bytes of memory.
//
// Plain builds only: a sanitizer's shadow memory and quarantine count in
// the process's figures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "velmora.h"

namespace {

constexpr size_t kKept = 200000;

struct ProcessMemory {
    uint64_t resident = 0;  // bytes
    uint64_t address_space = 0;
};

uint64_t kib_field(const std::string& status, const char* name) {
    const size_t at = status.find(name);
    if (at == std::string::npos) return 0;
    return std::strtoull(status.c_str() + at + std::strlen(name), nullptr, 10) * 1024;
}

ProcessMemory process_memory() {
    std::string status;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) status.append(chunk, n);
        std::fclose(f);
    }
    return {kib_field(status, "VmRSS:"), kib_field(status, "VmSize:")};
}

using Convert = velmora_status (*)(const std::string& input, char** output, size_t* size);

velmora_status json_to_xml(const std::string& input, char** output, size_t* size) {
    return velmora_json_to_xml(input.data(), input.size(), output, size);
}

velmora_status xml_to_json(const std::string& input, char** output, size_t* size) {
    return velmora_xml_to_json(input.data(), input.size(), output, size, nullptr);
}

void keep_many(const std::string& input, Convert convert) {
    ProcessMemory start = process_memory();
    ASSERT_GT(start.resident, 0u) << "no VmRSS in /proc/self/status";
    ASSERT_GT(start.address_space, 0u) << "no VmSize in /proc/self/status";

    // The list of results is made and touched before the first figure, so
    // that only the results themselves are counted.
    std::vector<char*> kept(kKept, nullptr);
    size_t bytes = 0;
    {
        char* first = nullptr;
        ASSERT_EQ(convert(input, &first, &bytes), VELMORA_OK);
        velmora_free(first);
    }
    ASSERT_GT(bytes, 0u);
    const ProcessMemory before = process_memory();
    for (size_t i = 0; i < kKept; ++i) {
        size_t size = 0;
        ASSERT_EQ(convert(input, &kept[i], &size), VELMORA_OK) << "result " << i;
        ASSERT_EQ(size, bytes) << "result " << i;
    }
    const ProcessMemory after = process_memory();
    // Every result whole, and the last one the same as the first.
    EXPECT_EQ(std::memcmp(kept.front(), kept.back(), bytes + 1), 0);
    for (char* p : kept) velmora_free(p);

    const uint64_t resident = after.resident > before.resident ? after.resident - before.resident : 0;
    const uint64_t address_space =
        after.address_space > before.address_space ? after.address_space - before.address_space : 0;
    const uint64_t resident_bound = kKept * (2 * bytes + 64);
    const uint64_t address_bound = kKept * uint64_t{4096};
    std::printf("%zu results of %zu bytes: resident +%.1f MB (bound %.1f MB), address space +%.1f MB (bound %.1f MB)\n",
                kKept, bytes, resident / 1e6, resident_bound / 1e6, address_space / 1e6, address_bound / 1e6);
    EXPECT_LE(resident, resident_bound) << resident / kKept << " bytes each for results of " << bytes << " bytes";
    EXPECT_LE(address_space, address_bound) << address_space / kKept << " bytes each";
}

TEST(KeptResults, JsonToXml) {
    // 27 bytes of JSON, 485 bytes of JSONx.
    const std::string json = "{\"a\":[1,2,3],\"b\":{\"c\":\"d\"}}";
    keep_many(json, json_to_xml);
}

TEST(KeptResults, XmlToJson) {
    const std::string xml = "<order id=\"7\"><item sku=\"x1\">2</item><item sku=\"y2\">5</item><note>soon</note></order>";
    keep_many(xml, xml_to_json);
}

}  // namespace
