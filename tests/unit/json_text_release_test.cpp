// The JSON text given back while it is parsed: whole pages between two
// strings, kTextReleaseMinimum bytes or more, go back as the reader passes
// them.  Crossed with gaps of one page less than the minimum, exactly the
// minimum and one page more, at every alignment (a gap of k pages less one
// byte holds k - 1 whole pages wherever it starts), with strings of every
// kind after the gap: values, keys, escaped and single-quoted strings, a
// key given twice, strings across page edges, and refusals after a run.
// The hook's calls are checked against a model that finds the strings in
// the text; the conversions against their twin that releases nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/json_to_xml.h"
#include "json/json_parser.h"
#include "memory/poisoning.h"
#include "support/padded_text.h"
#include "support/test_support.h"
#include "text/memory_sink.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

constexpr size_t kPage = velmora::kTextReleasePage;
constexpr size_t kMinimumPages = velmora::kTextReleaseMinimum / kPage;

// Exactly `bytes` bytes (at least one) of numbers, commas, blanks, line
// ends and line comments, as between two values of an array.
std::string numbers(size_t bytes) {
    static const char* const kNumbers[] = {"1.5", "-22", "3e2", "0.125", "7", "-0", "12345678901234567890"};
    std::string out = "0";
    for (size_t i = 0; out.size() + 40 < bytes; ++i) {
        out += i % 50 == 49 ? ", // a comment\n  " : ",\n  ";
        out += kNumbers[i % 7];
    }
    out.append(bytes - out.size(), ' ');
    return out;
}

// A gap of `bytes` from one string's closing quote to the next one's
// opening quote, inside an array.
std::string array_gap(size_t bytes) { return "," + numbers(bytes - 2) + ","; }

// Gaps of kMinimumPages - 1, kMinimumPages and kMinimumPages + 1 whole
// pages wherever they start.
size_t pages_gap(size_t pages) { return (pages + 1) * kPage - 1; }

struct Case {
    const char* name;
    std::string text;
    velmora_xml_format format = VELMORA_FORMAT_JSONX;
};

std::vector<Case> make_cases() {
    const size_t below = pages_gap(kMinimumPages - 1);
    const size_t at = pages_gap(kMinimumPages);
    const size_t above = pages_gap(kMinimumPages + 1);
    const std::string long_string(3 * kPage, 's');
    std::vector<Case> cases;
    for (const size_t gap : {below, at, above}) {
        const std::string pages = std::to_string(gap / kPage);
        // Values after the gap, and the first gap counted from the text's
        // start; the tail after the last string goes too.
        cases.push_back({"values",
                         "[" + numbers(gap - 1) + ",\"a\"" + array_gap(gap) + "\"b\"" + array_gap(gap) + "\"" +
                             long_string + "\"" + array_gap(gap) + "\"c\"," + numbers(gap) + "]"});
        // A key after the gap: from the value's closing quote to the key's
        // opening one are the colon, the array and a comma.
        cases.push_back({"key", "{\"a\":[" + numbers(gap - 4) + "],\"key " + pages + "\":\"v\",\"z\":[" +
                                    numbers(gap) + "]}\n"});
        // The twin written later wins, both after long runs.
        cases.push_back({"twin keys", "{\"d\":\"first\",\"x\":[" + numbers(gap - 4) + "],\"d\":\"second\",\"y\":[" +
                                          numbers(gap - 4) + "],\"d\":[\"third\"]}"});
        // Decoded in place, shorter than written: the decoded bytes are
        // the ones the tree keeps.
        cases.push_back({"escapes", "[\"x\"" + array_gap(gap) + "\"tab\\t quote\\\" \\u00e9\\ud83d\\ude00 \\\\\"" +
                                        array_gap(gap) + "'single \\' quoted'" + array_gap(gap) + "\"y\"]"});
        // Keys a dialect refuses, after a run: the check reads them from
        // the tree.
        cases.push_back({"refused key",
                         "{\"ok\":[" + numbers(gap - 4) + "],\"1st\":true,\"z\":[" + numbers(gap) + "]}",
                         VELMORA_FORMAT_NAMED});
        // No root, after released runs full of line ends: where the
        // reader stopped, line and column counted on the text as written.
        cases.push_back({"no root at a word", "[\"a\"" + array_gap(gap) + "\"b\"" + array_gap(gap) + "tru ]"});
        cases.push_back({"no root at a number", "[\"a\"" + array_gap(gap) + "\"b\"," + numbers(gap) + ",1e]"});
        cases.push_back({"no root at the end", "{\"a\":[" + numbers(gap - 4) + "],\"b\":[" + numbers(gap)});
        cases.push_back({"no root in a string", "[\"a\"" + array_gap(gap) + "\"open " + long_string});
    }
    return cases;
}

// The strings of a text as the reader finds them, each from its opening
// quote to its closing one: outside strings these texts hold no quote.
struct Span {
    size_t open, close;
};
std::vector<Span> model_strings(const std::string& text) {
    std::vector<Span> out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            i = text.find('\n', i);
            if (i == std::string::npos) break;
            continue;
        }
        if (text[i] != '"' && text[i] != '\'') continue;
        const char quote = text[i];
        size_t j = i + 1;
        while (j < text.size() && text[j] != quote) j += text[j] == '\\' ? 2 : 1;
        out.push_back({i, j});
        i = j;
    }
    return out;
}

struct Range {
    size_t begin, end;  // offsets in the text
    bool operator==(const Range& o) const { return begin == o.begin && end == o.end; }
};

// The ranges the reader should hand back for a text at `base` (its
// address), given where its root ends: between the strings, and after the
// last one when the root was read.  A string the text runs out in ends it.
std::vector<Range> model_ranges(const std::string& text, uintptr_t base, bool parsed, size_t root_end) {
    std::vector<Range> out;
    const auto add = [&](size_t from, size_t to) {
        const uintptr_t b = (base + from + kPage - 1) / kPage * kPage;
        const uintptr_t e = (base + to) / kPage * kPage;
        if (e > b && e - b >= velmora::kTextReleaseMinimum) out.push_back({b - base, e - base});
    };
    size_t kept = 0;
    for (const Span& s : model_strings(text)) {
        if (s.open >= root_end) break;
        add(kept, s.open);
        kept = s.close + 1 + velmora::kKeptPastString;
    }
    if (parsed) add(kept, root_end);
    return out;
}

struct Released {
    std::vector<Range> ranges;
    const char* text;
};

// Records each range and spoils its bytes, as the system may: a byte the
// reader read again, or a string the tree kept there, would show in the
// result.  Under AddressSanitizer the range is also poisoned.
void spoil(void* context, char* begin, size_t size) {
    auto* released = static_cast<Released*>(context);
    released->ranges.push_back(
        {static_cast<size_t>(begin - released->text), static_cast<size_t>(begin - released->text) + size});
    std::memset(begin, '\x01', size);
    velmora::poison_room(begin, size);
}

// The document read from `text` (which it rewrites) and written.
struct Read {
    std::string xml;
    bool has_root;
    size_t examined;
};
Read read_and_write(const Case& c, char* text, const velmora::TextRelease* release) {
    velmora::JsonxDocument document(static_cast<velmora::XmlFormat>(c.format));
    document.read(text, c.text.size(), release);
    velmora::MemorySink sink;
    document.write(sink.sink());
    size_t size = 0;
    char* out = sink.release(size);
    Read read{std::string(out, size), document.has_root(), document.examined()};
    std::free(out);
    return read;
}

// Where two results part, for a failure message that fits on a screen.
std::string first_difference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i) + ": \"" + a.substr(i, 40) + "\" vs \"" + b.substr(i, 40) + "\"";
}

std::string memory_twin(const Case& c, velmora_status& status, velmora_json_report& report) {
    char* out = nullptr;
    size_t size = 0;
    status = velmora_json_to_xml_report(c.text.data(), c.text.size(), &out, &size, c.format, &report);
    std::string xml(out ? out : "", size);
    velmora_free(out);
    return xml;
}

TEST(JsonTextRelease, HookGetsTheDeadPagesOnly) {
    size_t none = 0, some = 0;
    for (const Case& c : make_cases()) {
        velmora::TextBuffer copy = padded_text(c.text);
        const Read plain = read_and_write(c, copy.data(), nullptr);
        for (const size_t shift : {size_t{0}, size_t{1}, kPage / 2, kPage - 1}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.text.size()) + " bytes at page offset " +
                         std::to_string(shift));
            const size_t bytes = (shift + c.text.size() + 1 + velmora::kTextPadding + kPage - 1) / kPage * kPage;
            char* block = static_cast<char*>(std::aligned_alloc(kPage, bytes));
            ASSERT_NE(block, nullptr);
            char* text = block + shift;
            std::memcpy(text, c.text.c_str(), c.text.size() + 1);
            std::memset(text + c.text.size() + 1, 0, velmora::kTextPadding);
            Released released{{}, text};
            const velmora::TextRelease hook{spoil, &released};
            const Read hooked = read_and_write(c, text, &hook);
            const uintptr_t base = reinterpret_cast<uintptr_t>(text);
            velmora::unpoison_room(block, bytes);
            std::free(block);

            EXPECT_TRUE(hooked.xml == plain.xml) << first_difference(hooked.xml, plain.xml);
            EXPECT_EQ(hooked.has_root, plain.has_root);
            EXPECT_EQ(hooked.examined, plain.examined);
            const size_t root_end =
                plain.has_root ? c.text.rfind(c.text[0] == '[' ? ']' : '}') + 1 : plain.examined;
            const std::vector<Range> expected =
                model_ranges(c.text, base, plain.has_root, root_end);
            EXPECT_EQ(released.ranges, expected);
            (expected.empty() ? none : some) += 1;
        }
    }
    // The table reaches both sides of the minimum.
    EXPECT_GT(none, 0u);
    EXPECT_GT(some, 0u);
}

TEST(JsonTextRelease, FileConversionMatchesMemory) {
    ScratchDir dir;
    const std::string in = dir.file("in.json");
    const std::string out = dir.file("out.xml");
    for (const Case& c : make_cases()) {
        SCOPED_TRACE(c.name + (", " + std::to_string(c.text.size()) + " bytes"));
        write_file(in, c.text);
        velmora_json_report file_report{};
        const velmora_status file_status = velmora_json2xml_file_report(in.c_str(), out.c_str(), c.format, &file_report);
        velmora_status status;
        velmora_json_report report{};
        const std::string twin = memory_twin(c, status, report);
        EXPECT_EQ(file_status, status);
        EXPECT_EQ(file_report.offset, report.offset);
        EXPECT_EQ(file_report.line, report.line);
        EXPECT_EQ(file_report.column, report.column);
        EXPECT_EQ(file_report.key_size, report.key_size);
        EXPECT_STREQ(file_report.key, report.key);
        if (status == VELMORA_ERROR_KEY) {
            EXPECT_FALSE(file_exists(out));
        } else {
            const std::string written = read_file(out), expected = crlf(twin) + "\r\n";
            EXPECT_TRUE(written == expected) << first_difference(written, expected);
        }
        std::remove(out.c_str());
    }
}

}  // namespace

namespace {

// The rounding of a stretch to whole pages, at each of its two edges: the
// last byte kept after the closing quote before it (kKeptPastString on)
// one byte before a page boundary, on it and one past it; the opening
// quote after it likewise.  The boundaries lie kMinimumPages + 1 pages
// apart, so that the stretch holds one page less than the minimum, the
// minimum, or one page more, as worked out by hand: a last kept byte or an
// opening quote on the byte before a boundary lets that page go, one on or
// past the boundary keeps the page it stands on.
TEST(JsonTextRelease, StretchesRoundedToWholePages) {
    const size_t first = kPage, second = first + (kMinimumPages + 1) * kPage;
    for (const int close_at : {-1, 0, 1}) {
        for (const int open_at : {-1, 0, 1}) {
            const size_t close = first - velmora::kKeptPastString + close_at, open = second + open_at;
            SCOPED_TRACE("last byte kept at boundary " + std::to_string(close_at) + ", opening quote at boundary " +
                         std::to_string(open_at));
            // "[" and the quote, then the string up to its closing quote.
            const std::string text = "[\"" + std::string(close - 2, 'a') + "\"" + array_gap(open - close - 1) +
                                     "\"b\"]";
            ASSERT_EQ(text[close], '"');
            ASSERT_EQ(text[open], '"');
            const size_t begin = close_at < 0 ? first : first + kPage;
            const size_t end = open_at < 0 ? second - kPage : second;
            const std::vector<Range> expected =
                end - begin >= velmora::kTextReleaseMinimum ? std::vector<Range>{{begin, end}} : std::vector<Range>{};
            EXPECT_EQ(end - begin, (kMinimumPages + 1 - (close_at >= 0) - (open_at < 0)) * kPage);

            const Case c{"stretch", text};
            velmora::TextBuffer copy = padded_text(text);
            const Read plain = read_and_write(c, copy.data(), nullptr);
            const size_t bytes = (text.size() + 1 + velmora::kTextPadding + kPage - 1) / kPage * kPage;
            char* block = static_cast<char*>(std::aligned_alloc(kPage, bytes));
            ASSERT_NE(block, nullptr);
            std::memcpy(block, text.c_str(), text.size() + 1);
            std::memset(block + text.size() + 1, 0, velmora::kTextPadding);
            Released released{{}, block};
            const velmora::TextRelease hook{spoil, &released};
            const Read hooked = read_and_write(c, block, &hook);
            velmora::unpoison_room(block, bytes);
            std::free(block);
            EXPECT_EQ(released.ranges, expected);
            EXPECT_TRUE(hooked.xml == plain.xml) << first_difference(hooked.xml, plain.xml);
        }
    }
}

}  // namespace
