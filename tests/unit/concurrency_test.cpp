// 32 threads at once, each converting a file of its own and one input file
// that all of them share, in the three directions, through the file
// functions and the in-memory API (JSONx back to JSON reading the JSONx
// the thread wrote).  Each result must be exactly the bytes of the same
// conversion run alone.  Under ThreadSanitizer this is also the race check.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

// Also the starting value of the countdown that releases the threads, so exactly this many must be
// started, or the ones waiting would spin for ever.
constexpr int kThreads = 32;

// Size and depth grow with i, so the threads work on inputs of different lengths: i = 0 gives 50
// items and 100 nested arrays, i = 31 gives 267 and 131. Keys stand in single quotes and repeat
// after k8, and each value holds & and <, which XML has to escape.
std::string own_json(int i) {
    std::string s = "{\"thread\":" + std::to_string(i) + ",\"items\":[";
    for (int k = 0; k < 50 + i * 7; ++k) s += (k ? "," : "") + std::string("{'k") + std::to_string(k % 9) + "':\"&<" + std::to_string(k) + "\"}";
    return s + "],\"deep\":" + std::string(100 + i, '[') + std::string(100 + i, ']') + "}";
}

// Element names cycle through e0 to e12, so equal names come back thirteen siblings apart, never
// side by side. The entity, the character reference and the CDATA section add text that differs
// from its source form.
std::string own_xml(int i) {
    std::string s = "<?xml version='1.0'?><r t='" + std::to_string(i) + "'>";
    for (int k = 0; k < 50 + i * 7; ++k)
        s += "<e" + std::to_string(k % 13) + " a='&amp;" + std::to_string(k) + "'>x&#x20AC;</e" + std::to_string(k % 13) + ">";
    // One level more for each i, closed again by the same count below.
    for (int k = 0; k < 100 + i; ++k) s += "<d>";
    for (int k = 0; k < 100 + i; ++k) s += "</d>";
    return s + "<![CDATA[<raw>]]></r>";
}

// Must match the slots run_job fills: one left unfilled would stay empty in both runs and compare
// equal.
constexpr int kCalls = 9;

// Paths, input texts and results of one thread. Output paths differ between jobs, so no two
// threads write the same file; only the shared inputs are read by all.
struct Job {
    std::string json_in, xml_in, json_out, xml_out, shared_json_out, shared_xml_out, back_out, shared_back_out;
    std::string json_text, xml_text;
    std::string got[kCalls];
};

std::string memory_xml(const std::string& json) {
    char* out = nullptr;
    size_t size = 0;
    if (velmora_json_to_xml(json.data(), json.size(), &out, &size) != VELMORA_OK) return "(failed)";
    // Copied by the reported size before the library's buffer is released.
    std::string s(out, size);
    velmora_free(out);
    return s;
}

std::string memory_json(const std::string& xml) {
    char* out = nullptr;
    size_t size = 0;
    if (velmora_xml_to_json(xml.data(), xml.size(), &out, &size, nullptr) != VELMORA_OK) return "(failed)";
    std::string s(out, size);
    velmora_free(out);
    return s;
}

std::string memory_back(const std::string& jsonx) {
    char* out = nullptr;
    size_t size = 0;
    if (velmora_jsonx_to_json(jsonx.data(), jsonx.size(), nullptr, &out, &size, nullptr) != VELMORA_OK)
        return "(failed)";
    std::string s(out, size);
    velmora_free(out);
    return s;
}

// These functions report success as 1, unlike the velmora_ calls, which return VELMORA_OK.
std::string file_result(int32_t ok, const std::string& path) { return ok == 1 ? read_file(path) : "(failed)"; }

std::string file_back(const std::string& in, const std::string& out) {
    return velmora_jsonx2json_file(in.c_str(), out.c_str(), nullptr, nullptr) == VELMORA_OK ? read_file(out)
                                                                                           : "(failed)";
}

// The order matters: call 6 reads the file call 0 wrote, and call 8 takes the text call 4 left in
// its slot.
void run_job(Job& j, const std::string& shared_json, const std::string& shared_xml, const std::string& shared_jsonx) {
    j.got[0] = file_result(ConvertJson2XML(j.json_in.c_str(), j.json_out.c_str()), j.json_out);
    j.got[1] = file_result(ConvertXML2Json(j.xml_in.c_str(), j.xml_out.c_str()), j.xml_out);
    j.got[2] = file_result(ConvertJson2XML(shared_json.c_str(), j.shared_json_out.c_str()), j.shared_json_out);
    j.got[3] = file_result(ConvertXML2Json(shared_xml.c_str(), j.shared_xml_out.c_str()), j.shared_xml_out);
    j.got[4] = memory_xml(j.json_text);
    j.got[5] = memory_json(j.xml_text);
    j.got[6] = file_back(j.json_out, j.back_out);
    j.got[7] = file_back(shared_jsonx, j.shared_back_out);
    j.got[8] = memory_back(j.got[4]);
}

TEST(Concurrency, ThirtyTwoThreadsGiveTheSingleThreadedBytes) {
    ScratchDir dir;
    const std::string shared_json = dir.file("shared.json"), shared_xml = dir.file("shared.xml");
    write_file(shared_json, crlf(own_json(99)));
    write_file(shared_xml, crlf(own_xml(99)));
    const std::string shared_jsonx = dir.file("shared.jsonx");
    // Written before any thread starts, so all of them read a finished file.
    write_file(shared_jsonx, memory_xml(own_json(99)));
    std::vector<Job> jobs(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        Job& j = jobs[i];
        const std::string n = std::to_string(i);
        j.json_in = dir.file(n + ".json");
        j.xml_in = dir.file(n + ".xml");
        j.json_out = dir.file(n + ".out.xml");
        j.xml_out = dir.file(n + ".out.json");
        j.shared_json_out = dir.file(n + ".shared.out.xml");
        j.shared_xml_out = dir.file(n + ".shared.out.json");
        j.back_out = dir.file(n + ".back.json");
        j.shared_back_out = dir.file(n + ".shared.back.json");
        j.json_text = own_json(i);
        j.xml_text = own_xml(i);
        write_file(j.json_in, j.json_text);
        write_file(j.xml_in, j.xml_text);
    }
    // Alone first: the reference bytes.
    std::vector<Job> alone = jobs;
    // Uses the same output paths as the threads later do; the results are kept in memory, so
    // overwriting the files does not touch them.
    for (Job& j : alone) run_job(j, shared_json, shared_xml, shared_jsonx);
    // Without this, a call that failed both alone and in a thread would count as a match.
    for (const Job& j : alone)
        for (const std::string& g : j.got) ASSERT_NE(g, "(failed)");

    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it. The rest is by
        // reference and outlives the threads, which are joined below; jobs is not resized
        // meanwhile, and each thread writes only its own element.
        threads.emplace_back([&, i] {
            // All start together, so that the calls overlap.
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            run_job(jobs[i], shared_json, shared_xml, shared_jsonx);
        });
    }
    // The results may be read only after every join.
    for (std::thread& t : threads) t.join();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both long strings.
    for (int i = 0; i < kThreads; ++i)
        for (int k = 0; k < kCalls; ++k) EXPECT_TRUE(jobs[i].got[k] == alone[i].got[k]) << "thread " << i << ", call " << k;
}

}  // namespace
