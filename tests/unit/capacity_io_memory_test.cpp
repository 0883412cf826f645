// Where the in-memory side runs out of room, crossed one byte short,
// exactly and one byte past: the growing buffer of the in-memory results
// (its first size, its doubling, the switch at 4 MiB to a buffer moved by
// hand), the fitting of its block on release, the room the in-memory
// conversions (and jsonx2json's file frame) reserve for their result, and
// the size limit a JSON document is checked against before it is written.
// The expected bytes come from small models written here; the library's
// own numbers are used only to find where a limit lies.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/json_to_xml.h"
#include "entry/conversions.h"
#include "support/drivers.h"
#include "text/memory_sink.h"
#include "velmora.h"
#include "xmlwriter/document_header.h"
#include "support/guarded_page.h"
#include "support/padded_text.h"
#include "support/test_support.h"

namespace {

using velmora::MemorySink;

constexpr size_t kLarge = size_t{4} << 20;  // where the sink stops using realloc

const std::string kHeader(velmora::kXmlHeader);
const std::string kRootAttributes(velmora::kJsonxRootAttributes);

// No period that divides a buffer size, so a block copied to the wrong
// offset shows.
std::string pattern_text(size_t n) {
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

size_t capacity(MemorySink& sink) { return sink.size() + sink.sink().room(); }

// Releases the sink and checks that it held exactly `expected`, NUL-terminated.
void expect_released(MemorySink& sink, const char* expected, size_t n) {
    size_t size = 0;
    char* p = sink.release(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, n);
    EXPECT_TRUE(size == n && std::memcmp(p, expected, n) == 0) << "the bytes of a " << n << "-byte text";
    EXPECT_EQ(p[size], '\0');
    velmora_free(p);
}

// A sink filled byte by byte: its first buffer is 4096 bytes with one kept
// for the terminating NUL, and each growth at least doubles the room (less
// that byte).  Every room it passes through, below and above the 4 MiB
// switch, is then crossed by a text one byte shorter, exactly as long and
// one byte longer.
TEST(CapacityIoMemorySink, FirstBufferAndDoubling) {
    const std::string text = pattern_text(9 << 20);
    std::vector<size_t> rooms;
    {
        MemorySink sink;
        for (char c : text) {
            sink.sink().put(c);
            if (rooms.empty() || capacity(sink) != rooms.back()) rooms.push_back(capacity(sink));
        }
        expect_released(sink, text.data(), text.size());
    }
    ASSERT_GE(rooms.size(), 2u);
    EXPECT_EQ(rooms[0], 4095u);
    for (size_t i = 1; i < rooms.size(); ++i) EXPECT_GE(rooms[i], 2 * rooms[i - 1] - 1) << "growth " << i;
    EXPECT_LT(rooms.front() + 1, kLarge);
    EXPECT_GT(rooms.back() + 1, kLarge) << "the fill must pass the switch to hand-moved buffers";

    for (size_t room : rooms) {
        for (size_t n : {room - 1, room, room + 1}) {
            if (n > text.size()) continue;
            MemorySink sink;
            sink.sink().append(text.data(), n);
            expect_released(sink, text.data(), n);
        }
    }
    MemorySink empty;
    expect_released(empty, "", 0);
}

// expect() makes the room asked for at once.  Around 4 MiB the buffer it
// makes is one byte short of the switch, exactly at it and one past; each
// is filled to its last byte (no further growth) and one byte beyond,
// after text already held had to be moved into it.
TEST(CapacityIoMemorySink, ExpectAroundTheLargeSwitch) {
    const std::string text = pattern_text(kLarge + 4096);
    const size_t held = 5000;
    for (size_t expected : {kLarge - 2, kLarge - 1, kLarge}) {
        SCOPED_TRACE(expected);
        MemorySink sink;
        sink.sink().append(text.data(), held);
        const size_t before = capacity(sink);
        sink.expect(before - 1);
        sink.expect(before);
        EXPECT_EQ(capacity(sink), before) << "room already there is kept";
        sink.expect(expected);
        EXPECT_EQ(capacity(sink), expected);
        sink.sink().append(text.data() + held, expected - held);
        EXPECT_EQ(sink.sink().room(), 0u);
        EXPECT_EQ(capacity(sink), expected) << "filling the reserved room exactly does not grow it";
        sink.sink().put(text[expected]);
        EXPECT_GE(capacity(sink), 2 * expected - 1);
        expect_released(sink, text.data(), expected + 1);
    }
    // One byte past the room held doubles it rather than adding one byte.
    MemorySink sink;
    sink.sink().append(text.data(), held);
    const size_t before = capacity(sink);
    sink.expect(before + 1);
    EXPECT_GE(capacity(sink), 2 * before - 1);
    expect_released(sink, text.data(), held);
}

// A block of `block` bytes (text, NUL and spare) holding a text of
// `used - 1` bytes, released: the text must come back whole, in a block
// fitted as `fitting` says.  A kept block is still the whole block; a
// copied one holds the text and at most the heap's rounding; a shrunk one
// at most one page more.
void expect_fitted(size_t block, size_t used, MemorySink::Fitting fitting, const std::string& text) {
    ASSERT_GE(block, 4096u);
    ASSERT_LE(used, block);
    ASSERT_LE(used, text.size() + 1);
    MemorySink sink;
    sink.expect(block - 1);
    ASSERT_EQ(capacity(sink) + 1, block) << "the block asked for";
    sink.sink().append(text.data(), used - 1);
    size_t size = 0;
    char* p = sink.release(size);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(size, used - 1);
    EXPECT_TRUE(std::memcmp(p, text.data(), size) == 0) << "the bytes of a " << size << "-byte text";
    EXPECT_EQ(p[size], '\0');
    const size_t usable = malloc_usable_size(p);
    EXPECT_GE(usable, used);
    switch (fitting) {
        case MemorySink::Fitting::Kept:
            EXPECT_GE(usable, block) << "kept as it was";
            break;
        case MemorySink::Fitting::Copied:
            EXPECT_LT(usable, used + 32) << "copied into a block of its size";
            break;
        case MemorySink::Fitting::Shrunk:
            EXPECT_LE(usable, used + 4096) << "shrunk to its pages";
            EXPECT_LT(usable, block);
            break;
    }
    velmora_free(p);
}

// The least `used` whose spare in a block of `block` bytes is no longer
// worth fitting; the model: fitted while the spare is over an eighth of
// the text plus 64 bytes.
size_t first_kept(size_t block) {
    // Counted up from a little below where the spare's share meets it.
    size_t used = block / 9 * 8 - 128;
    EXPECT_GT(block - used, used / 8 + 64) << "counting starts too high";
    while (block - used > used / 8 + 64) ++used;
    return used;
}

const char* fitting_name(MemorySink::Fitting f) {
    return f == MemorySink::Fitting::Kept ? "kept" : f == MemorySink::Fitting::Copied ? "copied" : "shrunk";
}

// Each of release()'s limits crossed one short, at it and one past: the
// spare that is worth fitting, on a small block (copied) and on a block
// past the kept room (shrunk); the largest text that is copied; and the
// largest block that keeps its room.
TEST(CapacityIoMemorySink, FittedOnRelease) {
    using F = MemorySink::Fitting;
    const size_t copied_whole = MemorySink::kCopiedWhole, kept_room = MemorySink::kKeptRoom;
    ASSERT_EQ(copied_whole, size_t{64} << 10);
    ASSERT_EQ(kept_room, size_t{32} << 20);
    const std::string text = pattern_text(kept_room + (kept_room >> 3));
    const struct Case {
        size_t block, used;
        F fitting;
    } cases[] = {
        // The spare of a 4096-byte block, the sink's first.
        {4096, first_kept(4096) - 2, F::Copied},
        {4096, first_kept(4096) - 1, F::Copied},
        {4096, first_kept(4096), F::Kept},
        {4096, first_kept(4096) + 1, F::Kept},
        // The largest copied text, in a block with room to spare.
        {4 * copied_whole, copied_whole - 1, F::Copied},
        {4 * copied_whole, copied_whole, F::Copied},
        {4 * copied_whole, copied_whole + 1, F::Kept},
        // The largest block that keeps its room.
        {kept_room - 1, 1 << 20, F::Kept},
        {kept_room, 1 << 20, F::Kept},
        {kept_room + 1, 1 << 20, F::Shrunk},
        // The spare past the kept room.
        {kept_room + (kept_room >> 3), first_kept(kept_room + (kept_room >> 3)) - 1, F::Shrunk},
        {kept_room + (kept_room >> 3), first_kept(kept_room + (kept_room >> 3)), F::Kept},
        {kept_room + (kept_room >> 3), first_kept(kept_room + (kept_room >> 3)) + 1, F::Kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("block " + std::to_string(c.block) + ", used " + std::to_string(c.used));
        EXPECT_STREQ(fitting_name(MemorySink::fitting_of(c.block, c.used)), fitting_name(c.fitting));
        expect_fitted(c.block, c.used, c.fitting, text);
    }
    // first_kept sits where the spare is exactly the kept share.
    const size_t n = first_kept(4096);
    EXPECT_EQ(4096 - n, n / 8 + 64);
}

// The JSONx of <depth - 1 arrays>["<k times><f times a>"]: each < is
// written as &lt;, so the result outgrows the JSON text, which is what
// the reservation is sized from.  Each array's lines are indented by its
// depth in tabs.
std::string jsonx_of_nested_string(size_t depth, size_t k, size_t f) {
    std::string out = kHeader + "<json:array" + kRootAttributes + ">\n";
    for (size_t d = 1; d < depth; ++d) out += std::string(d, '\t') + "<json:array>\n";
    out += std::string(depth, '\t') + "<json:string>";
    for (size_t i = 0; i < k; ++i) out += "&lt;";
    out.append(f, 'a');
    out += "</json:string>\n";
    for (size_t d = depth - 1; d >= 1; --d) out += std::string(d, '\t') + "</json:array>\n";
    return out + "</json:array>\n";
}

std::string json_of_nested_string(size_t depth, size_t k, size_t f) {
    return std::string(depth, '[') + "\"" + std::string(k, '<') + std::string(f, 'a') + "\"" + std::string(depth, ']');
}

// The room velmora_json_to_xml reserves for this text's result, and
// whether that is the document's expected size (rather than the bytes the
// call holds besides).
struct Room {
    long long bytes;
    bool is_expected_size;
};
Room reservation(const std::string& json) {
    velmora::TextBuffer copy = velmora_test::padded_text(json);
    velmora::JsonxDocument document;
    document.read(copy.data(), copy.size());
    const uint64_t room = velmora::json_result_room(document, copy.size(), UINT64_MAX);
    return {static_cast<long long>(room), room == document.expected_size()};
}

// velmora_json_to_xml reserves room for its result from the document's
// shape, or more than the rest of its heap where that is larger: a single
// string is held by the room of its copy and tree, 1000 nested arrays by
// their indentation, in the expected size.  For each, the count of escaped
// bytes is the first whose result outgrows the room by 2 or more; with
// more plain bytes the room grows faster than the result, so the gap
// between them falls by 0 or 1 per byte and meets every value: a result
// one byte shorter than the room, exactly as long and one longer.
TEST(CapacityIoReservation, JsonToXmlResultAtTheReservedRoom) {
    for (const size_t depth : {size_t{1}, size_t{1000}}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const auto gap = [&](size_t k, size_t f) {
            return static_cast<long long>(jsonx_of_nested_string(depth, k, f).size()) -
                   reservation(json_of_nested_string(depth, k, f)).bytes;
        };
        // Each escaped byte adds 4 to the result and 1 or 2 to the room.
        size_t low_k = 1, high_k = 1;
        while (gap(high_k, 0) < 2) high_k *= 2;
        while (low_k < high_k) {
            const size_t mid = (low_k + high_k) / 2;
            if (gap(mid, 0) >= 2) {
                high_k = mid;
            } else {
                low_k = mid + 1;
            }
        }
        const size_t k = low_k;
        EXPECT_EQ(reservation(json_of_nested_string(depth, k, 0)).is_expected_size, depth > 1);
        size_t high = 1;
        while (gap(k, high) > -1) high *= 2;
        for (long long wanted : {1LL, 0LL, -1LL}) {
            SCOPED_TRACE(wanted);
            // The first filler count whose gap is at most `wanted`.
            size_t low = 0, top = high;
            while (low < top) {
                const size_t mid = (low + top) / 2;
                if (gap(k, mid) <= wanted) {
                    top = mid;
                } else {
                    low = mid + 1;
                }
            }
            ASSERT_EQ(gap(k, low), wanted);
            const std::string json = json_of_nested_string(depth, k, low);
            EXPECT_EQ(reservation(json).is_expected_size, depth > 1);
            char* out = nullptr;
            size_t size = 0;
            ASSERT_EQ(velmora_json_to_xml(json.data(), json.size(), &out, &size), VELMORA_OK);
            const std::string expected = jsonx_of_nested_string(depth, k, low);
            EXPECT_TRUE(std::string(out, size) == expected) << "result of " << size << " bytes";
            EXPECT_EQ(out[size], '\0');
            velmora_free(out);
        }
    }
}

// velmora_xml_to_json reserves the input's size plus 4096 bytes.  Each "
// is written as \" in JSON, so <r> with q quotes gives a result of
// 2q + 8 bytes from 7 + q bytes of input: q = 4094, 4095, 4096 end one
// byte short of that room, exactly at it and one byte past.
TEST(CapacityIoReservation, XmlToJsonResultAtTheReservedRoom) {
    for (size_t q : {4094u, 4095u, 4096u}) {
        const std::string xml = "<r>" + std::string(q, '"') + "</r>";
        std::string expected = "{\"r\":\"";
        for (size_t i = 0; i < q; ++i) expected += "\\\"";
        expected += "\"}";
        ASSERT_EQ(static_cast<long long>(expected.size()) - static_cast<long long>(xml.size() + 4096),
                  static_cast<long long>(q) - 4095);
        char* out = nullptr;
        size_t size = 0;
        ASSERT_EQ(velmora_xml_to_json(xml.data(), xml.size(), &out, &size, nullptr), VELMORA_OK) << q;
        EXPECT_TRUE(std::string(out, size) == expected) << q;
        EXPECT_EQ(out[size], '\0');
        velmora_free(out);
    }
}

// JSONx to JSON holds its JSON in a buffer given the same room, the
// text's size plus 4096 bytes, in memory and for a file.  An array of one
// string of q quotes, from P + q bytes of JSONx, gives 2q + 4 bytes of
// JSON: q = P + 4091, P + 4092, P + 4093 end one byte short of that room,
// exactly at it and one byte past.
TEST(CapacityIoReservation, JsonxToJsonResultAtTheReservedRoom) {
    const std::string open = "<json:array xmlns:json=\"http://www.ibm.com/xmlns/prod/2009/jsonx\"><json:string>";
    const std::string close = "</json:string></json:array>";
    const size_t fixed = open.size() + close.size();
    velmora_test::ScratchDir dir;
    const std::string in = dir.file("in.xml"), out_file = dir.file("out.json");
    velmora_options lf{};
    lf.size = sizeof lf;
    lf.flags = VELMORA_LF;
    for (size_t q : {fixed + 4091, fixed + 4092, fixed + 4093}) {
        const std::string jsonx = open + std::string(q, '"') + close;
        std::string expected = "[\"";
        for (size_t i = 0; i < q; ++i) expected += "\\\"";
        expected += "\"]";
        ASSERT_EQ(static_cast<long long>(expected.size()) - static_cast<long long>(jsonx.size() + 4096),
                  static_cast<long long>(q - fixed) - 4092);
        char* out = nullptr;
        size_t size = 0;
        ASSERT_EQ(velmora_jsonx_to_json(jsonx.data(), jsonx.size(), nullptr, &out, &size, nullptr), VELMORA_OK) << q;
        EXPECT_TRUE(std::string(out, size) == expected) << q;
        EXPECT_EQ(out[size], '\0');
        velmora_free(out);
        velmora_test::write_file(in, jsonx);
        ASSERT_EQ(velmora_jsonx2json_file(in.c_str(), out_file.c_str(), &lf, nullptr), VELMORA_OK) << q;
        EXPECT_TRUE(velmora_test::read_file(out_file) == expected + "\n") << q;
    }
}

// json_to_xml(..., limit) for one JSON text, from a fresh copy each time;
// "(refused)" when it declined, having written nothing.
std::string convert_with_limit(const std::string& json, uint64_t limit) {
    velmora::TextBuffer copy = velmora_test::padded_text(json);
    MemorySink sink;
    if (!velmora::json_to_xml(copy.data(), copy.size(), sink.sink(), limit)) {
        return sink.size() == 0 ? "(refused)" : "(refused after writing)";
    }
    return std::string(sink.data() ? sink.data() : "", sink.size());
}

// A document is refused before anything is written when even a lower
// bound of its size is over the limit (the file and memory conversions
// pass the machine's memory).  The limit where that flips is crossed
// below, at and above; it must never refuse a result that fits exactly.
TEST(CapacityIoReservation, SizeLimitOfADocument) {
    // Not a container: the result is the header alone.
    for (const char* json : {"", "5", " \"text\""}) {
        const uint64_t n = kHeader.size();
        EXPECT_EQ(convert_with_limit(json, n - 1), "(refused)") << json;
        EXPECT_EQ(convert_with_limit(json, n), kHeader) << json;
        EXPECT_EQ(convert_with_limit(json, n + 1), kHeader) << json;
    }
    const struct {
        const char* json;
        std::string jsonx;
    } cases[] = {
        {"[1]", kHeader + "<json:array" + kRootAttributes + ">\n\t<json:number>1</json:number>\n</json:array>\n"},
        {"{\"key\":\"value\"}", kHeader + "<json:object" + kRootAttributes +
                                    ">\n\t<json:string name=\"key\">value</json:string>\n</json:object>\n"},
        {"[[[]]]", kHeader + "<json:array" + kRootAttributes +
                       ">\n\t<json:array>\n\t\t<json:array>\n\t\t</json:array>\n\t</json:array>\n</json:array>\n"},
        {"[\"<&>\",true,null]", kHeader + "<json:array" + kRootAttributes +
                                    ">\n\t<json:string>&lt;&amp;&gt;</json:string>\n\t<json:boolean>true</json:boolean>"
                                    "\n\t<json:null />\n</json:array>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        ASSERT_EQ(convert_with_limit(c.json, UINT64_MAX), c.jsonx);
        // The smallest limit that is not refused.
        uint64_t low = 0, top = c.jsonx.size();
        while (low < top) {
            const uint64_t mid = (low + top) / 2;
            if (convert_with_limit(c.json, mid) == "(refused)") {
                low = mid + 1;
            } else {
                top = mid;
            }
        }
        ASSERT_GT(low, 0u);
        EXPECT_LE(low, c.jsonx.size()) << "a result that fits exactly must not be refused";
        EXPECT_EQ(convert_with_limit(c.json, low - 1), "(refused)");
        EXPECT_EQ(convert_with_limit(c.json, low), c.jsonx);
        EXPECT_EQ(convert_with_limit(c.json, low + 1), c.jsonx);
        EXPECT_EQ(convert_with_limit(c.json, c.jsonx.size()), c.jsonx);
    }
}

}  // namespace

namespace {

// The caller's text needs no padding: the in-memory conversions copy it
// into a padded buffer before any sixteen-byte load reads it.  Texts of
// every length from 0 to 20 bytes (whole documents from 4 and 7 bytes on,
// cut ones below, which are refused), ending at the last readable byte
// before an unreadable page, give what the same text gives from an
// ordinary string.
TEST(CapacityIoMemoryInput, CallerTextsEndingBeforeAnUnreadablePage) {
    velmora_test::GuardedPage page;
    ASSERT_TRUE(page.ready());
    const std::string json_letters = "abcdefghijklmnopq", xml_letters = "abcdefghijklm";
    for (size_t length = 0; length <= 20; ++length) {
        const std::string json = length >= 4 ? "[\"" + json_letters.substr(0, length - 4) + "\"]"
                                             : std::string("[\"ab").substr(0, length);
        const std::string xml = length >= 7 ? "<a>" + xml_letters.substr(0, length - 7) + "</a>"
                                            : std::string("<a>bc<").substr(0, length);
        ASSERT_EQ(json.size(), length);
        ASSERT_EQ(xml.size(), length);
        for (const bool to_xml : {true, false}) {
            const std::string& text = to_xml ? json : xml;
            SCOPED_TRACE(text);
            std::string results[2];
            velmora_status statuses[2];
            for (const bool guarded : {true, false}) {
                const char* input = guarded ? page.place_at_end(text, 0) : text.data();
                char* out = nullptr;
                size_t size = 0;
                statuses[guarded] = to_xml ? velmora_json_to_xml(input, text.size(), &out, &size)
                                           : velmora_xml_to_json(input, text.size(), &out, &size, nullptr);
                results[guarded].assign(out ? out : "", size);
                velmora_free(out);
            }
            EXPECT_EQ(statuses[true], statuses[false]);
            EXPECT_EQ(results[true], results[false]);
        }
    }
}

}  // namespace
