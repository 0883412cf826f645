// The cancel flag inside the readers and the XML mapping: read at the
// first mark and then at least once per kCancelInterval of text, wherever
// the text gives no container to open or close; never without a flag.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "convert/xml_to_json.h"
#include "json/json_parser.h"
#include "json/json_value.h"
#include "text/cancel_check.h"
#include "text/memory_sink.h"
#include "xmlreader/well_formed.h"
#include "xmlreader/xml_document.h"
#include "support/padded_text.h"

namespace {

using velmora::Cancelled;
using velmora::kCancelInterval;

TEST(CancelCheck, MarksOneIntervalApart) {
    int flag = 0;
    velmora::CancelCheck check(&flag);
    std::vector<char> text(3 * kCancelInterval + 2);
    const char* p = text.data();
    check.at(p);  // the first mark: read, not set
    flag = 1;
    for (size_t i = 1; i < kCancelInterval; i += 4093) EXPECT_NO_THROW(check.at(p + i)) << i;
    EXPECT_THROW(check.at(p + kCancelInterval), Cancelled);
    // Without a flag nothing is ever read.
    velmora::CancelCheck none;
    EXPECT_NO_THROW(none.at(p + 3 * kCancelInterval + 1));
    velmora::CancelCheck null_flag(nullptr);
    EXPECT_NO_THROW(null_flag.at(p));
}

// A flat array has no container to open between its values: the values'
// own loop reads the flag.  The reader's release hook, called for the
// numbers before each string (one every 128 KiB), sets the flag at its
// first call and notes how far the reader got: it stops within the next
// interval, long before the text's end (where, without that check, only
// the array's close would read the flag).
TEST(CancelCheck, JsonReaderStopsInsideAFlatArray) {
    std::string json = "[";
    while (json.size() < 4 * kCancelInterval) {
        const size_t stretch = json.size() + 128 * 1024;
        while (json.size() < stretch) json += "12345,";
        json += "\"s\",";
    }
    json += "1]";
    struct Progress {
        int flag = 0;
        const char* text = nullptr;
        size_t furthest = 0;  // the end of the last stretch released
        static void note(void* context, char* begin, size_t size) {
            auto* self = static_cast<Progress*>(context);
            __atomic_store_n(&self->flag, 1, __ATOMIC_RELAXED);
            self->furthest = static_cast<size_t>(begin + size - self->text);
        }
    };
    Progress progress;
    const velmora::TextRelease release{Progress::note, &progress};
    velmora::TextBuffer text = velmora_test::padded_text(json);
    progress.text = text.data();
    velmora::JsonArena arena;
    velmora::JsonValue root;
    EXPECT_THROW(velmora::parse_array(text.data(), text.size(), arena, root, nullptr, nullptr, &release, &progress.flag),
                 Cancelled);
    EXPECT_GT(progress.furthest, 0u) << "the hook ran";
    EXPECT_LT(progress.furthest, 128 * 1024 + kCancelInterval + 128 * 1024) << "stopped within an interval";
    // The same text without a flag parses whole.
    velmora::TextBuffer whole = velmora_test::padded_text(json);
    velmora::JsonArena again;
    EXPECT_TRUE(velmora::parse_array(whole.data(), whole.size(), again, root, nullptr, nullptr, nullptr, nullptr));
}

TEST(CancelCheck, JsonReaderReadsASetFlagAtOnce) {
    const int flag = 1;
    velmora::TextBuffer text = velmora_test::padded_text("{\"a\":[1,2,{\"b\":3}]}");
    velmora::JsonArena arena;
    velmora::JsonValue root;
    EXPECT_THROW(velmora::parse_object(text.data(), text.size(), arena, root, nullptr, nullptr, nullptr, &flag),
                 Cancelled);
}

// The XML reader reads the flag at its markups: set before, at once; set
// by another thread during a long parse, before its end.
TEST(CancelCheck, XmlReaderStops) {
    std::string xml = "<r>";
    const std::string element = "<e a=\"1\">" + std::string(200, 't') + "</e>";
    while (xml.size() < 64 * kCancelInterval) xml += element;
    xml += "</r>";
    const int set = 1;
    velmora::TextBuffer text = velmora_test::padded_text(xml);
    auto document = std::make_unique<velmora::XmlDocument>();
    EXPECT_THROW(document->parse(text.data(), &set), Cancelled);

    int flag = 0;
    std::atomic<bool> started{false};
    std::thread setter([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        __atomic_store_n(&flag, 1, __ATOMIC_RELAXED);
    });
    while (!started) std::this_thread::yield();
    text = velmora_test::padded_text(xml);
    document = std::make_unique<velmora::XmlDocument>();
    EXPECT_THROW(document->parse(text.data(), &flag), Cancelled);
    setter.join();

    text = velmora_test::padded_text(xml);
    document = std::make_unique<velmora::XmlDocument>();
    EXPECT_NO_THROW(document->parse(text.data(), nullptr));
}

// The strict mode's check reads the flag at the markups of the content as
// well: a set flag stops it within the first interval, before any tree
// is built, and without one the long text passes whole.
TEST(CancelCheck, StrictCheckStops) {
    std::string xml = "<r>";
    const std::string element = "<e a=\"1\">" + std::string(200, 't') + "</e>";
    while (xml.size() < 4 * kCancelInterval) xml += element;
    xml += "</r>";
    const int set = 1;
    velmora::TextBuffer text = velmora_test::padded_text(xml);
    EXPECT_THROW(velmora::check_well_formed(text.data(), &set), Cancelled);
    EXPECT_NO_THROW(velmora::check_well_formed(text.data(), nullptr));
    velmora::ConversionSettings strict;
    strict.strict = true;
    velmora::JsonFromXml json(strict);
    EXPECT_THROW(json.read(text.data(), text.size(), &set), Cancelled);
}

// The mapping reads the flag as it writes the elements: a flag set after
// the parse stops the writing.
TEST(CancelCheck, XmlMappingStops) {
    velmora::TextBuffer text = velmora_test::padded_text("<r><a>1</a><b x=\"2\"><c/></b></r>");
    int flag = 0;
    velmora::JsonFromXml json;
    json.read(text.data(), text.size(), &flag);
    flag = 1;
    velmora::MemorySink sink;
    EXPECT_THROW(json.write(sink.sink()), Cancelled);
    flag = 0;
    velmora::MemorySink again;
    EXPECT_NO_THROW(json.write(again.sink()));
    EXPECT_EQ(std::string(again.data(), again.size()), "{\"r\":{\"a\":\"1\",\"b\":{\"@x\":\"2\",\"c\":null}}}");
}

}  // namespace
