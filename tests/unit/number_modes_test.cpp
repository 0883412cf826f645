// How json2xml writes numbers: the default 16 digits, the shortest digits,
// or the text as written; the same texts accepted and refused in every
// mode; the warning for a number the default rule changes, and strict
// refusing it with no output; through the file and the memory functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/json_to_xml.h"
#include "memory/poisoning.h"
#include "support/padded_text.h"
#include "support/test_support.h"
#include "text/memory_sink.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

constexpr velmora_number_mode kModes[] = {VELMORA_NUMBERS_FIXED16, VELMORA_NUMBERS_SHORTEST,
                                          VELMORA_NUMBERS_SOURCE};

velmora_options options_for(velmora_number_mode mode, uint32_t flags = 0,
                            velmora_xml_format format = VELMORA_FORMAT_JSONX) {
    velmora_options o;
    std::memset(&o, 0, sizeof o);
    o.size = sizeof o;
    o.numbers = mode;
    o.flags = flags;
    o.format = format;
    return o;
}

velmora_report fresh_report() {
    velmora_report r;
    std::memset(&r, 0, sizeof r);
    r.size = sizeof r;
    return r;
}

struct Result {
    velmora_status status;
    bool output;  // whether any output was given or written
    std::string xml;
    velmora_report report;
};

Result in_memory(const std::string& json, const velmora_options& o) {
    Result r{VELMORA_OK, false, {}, fresh_report()};
    char* out = nullptr;
    size_t size = 0;
    r.status = velmora_json_to_xml_ex(json.data(), json.size(), &o, &out, &size, &r.report);
    r.output = out != nullptr;
    if (out) r.xml.assign(out, size);
    velmora_free(out);
    return r;
}

// Through a file, its CR LF line ends and the final line end taken away.
Result in_file(const std::string& json, const velmora_options& o) {
    ScratchDir dir;
    const std::string in = dir.file("in.json");
    const std::string out = dir.file("out.xml");
    write_file(in, json);
    Result r{VELMORA_OK, false, {}, fresh_report()};
    r.status = velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, &r.report);
    r.output = file_exists(out);
    if (r.output) {
        for (const char c : read_file(out))
            if (c != '\r') r.xml += c;
        if (!r.xml.empty()) r.xml.pop_back();
    }
    return r;
}

// The texts of the number elements, in document order of the output.
std::vector<std::string> numbers_of(const std::string& xml) {
    std::vector<std::string> found;
    const std::string open = "<json:number", close = "</json:number>";
    for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        at = xml.find('>', at) + 1;
        const size_t end = xml.find(close, at);
        found.push_back(xml.substr(at, end - at));
    }
    return found;
}

// One number alone in an array, written in `mode`, through memory and
// through a file (which must agree).
std::string written(const std::string& token, velmora_number_mode mode) {
    const std::string json = "[" + token + "]";
    const Result memory = in_memory(json, options_for(mode));
    const Result file = in_file(json, options_for(mode));
    EXPECT_EQ(memory.status, VELMORA_OK) << token;
    EXPECT_EQ(file.status, VELMORA_OK) << token;
    EXPECT_EQ(memory.xml, file.xml) << token;
    const std::vector<std::string> numbers = numbers_of(memory.xml);
    return numbers.size() == 1 ? numbers[0] : "(" + std::to_string(numbers.size()) + " numbers)";
}

TEST(NumberModes, EachModeWritesItsText) {
    const struct {
        const char* token;
        const char* fixed16;
        const char* shortest;
        const char* source;
    } cases[] = {
        {"9.95", "9.949999999999999", "9.95", "9.95"},
        {"0.07", "0.07000000000000001", "0.07", "0.07"},
        {"123456789012345678", "1.234567890123457e+17", "1.2345678901234568e+17", "123456789012345678"},
        {"9007199254740993", "9007199254740992", "9007199254740992", "9007199254740993"},
        {"0.30000000000000004", "0.3", "0.30000000000000004", "0.30000000000000004"},
        {"1e22", "1e+22", "1e+22", "1e22"},
        {"1e16", "1e+16", "1e+16", "1e16"},
        {"1e15", "1000000000000000", "1000000000000000", "1e15"},
        {"0.0001", "0.0001", "0.0001", "0.0001"},
        {"0.00001", "1e-05", "1e-05", "0.00001"},
        {"2.5e-7", "2.5e-07", "2.5e-07", "2.5e-7"},
        {"-0", "-0", "-0", "-0"},
        {"5e-324", "4.940656458412465e-324", "5e-324", "5e-324"},
        {"1.7976931348623157e308", "1.797693134862316e+308", "1.7976931348623157e+308", "1.7976931348623157e308"},
        {"-65.613616999999977", "-65.61361699999998", "-65.61361699999998", "-65.613616999999977"},
        {"1e-400", "0", "0", "1e-400"},
        {"6.237000967296e290", "6.237000967295999e+290", "6.237000967296e+290", "6.237000967296e290"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.token, VELMORA_NUMBERS_FIXED16), c.fixed16) << c.token;
        EXPECT_EQ(written(c.token, VELMORA_NUMBERS_SHORTEST), c.shortest) << c.token;
        EXPECT_EQ(written(c.token, VELMORA_NUMBERS_SOURCE), c.source) << c.token;
    }
}

// The default text is "%.16g" of the double, whichever way the writer
// came by the digits (long numbers are rounded while they are read).
TEST(NumberModes, DefaultTextIsPrintfSixteenDigits) {
    std::mt19937_64 random(3);
    std::string json = "[";
    std::vector<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v)) continue;
        char token[40], sixteen[40];
        // Long texts, short ones, and powers of two.
        std::snprintf(token, sizeof token, i % 3 == 0 ? "%.17g" : i % 3 == 1 ? "%.9g" : "%.15g",
                      i % 7 == 0 ? std::ldexp(1.0, static_cast<int>(bits % 2000) - 1000) : v);
        std::snprintf(sixteen, sizeof sixteen, "%.16g", std::strtod(token, nullptr));
        json += (expected.empty() ? "" : ",") + std::string(token);
        expected.push_back(sixteen);
    }
    json += "]";
    EXPECT_EQ(numbers_of(in_memory(json, options_for(VELMORA_NUMBERS_FIXED16)).xml), expected);
}

TEST(NumberModes, SourceKeepsTheBytesOfJsonNumbersOnly) {
    // Strict JSON numbers, as written.
    const char* kept[] = {"-0", "1E+2", "0.0e-0", "0", "-0.0", "1e-400", "123456789012345678",
                          "12345678901234567890123456789012345678901234567890",
                          "-0.10000000000000000555111512312578270211815834045410156250",
                          "3.141592653589793238462643383279502884197169399375105820974944e-5"};
    for (const char* token : kept) EXPECT_EQ(written(token, VELMORA_NUMBERS_SOURCE), token);
    // The reader's other forms: the shortest digits of their double.
    const struct {
        const char* token;
        const char* text;
    } others[] = {{"+1", "1"},       {"007", "7"},        {".5", "0.5"},     {"5.", "5"},
                  {"-.5", "-0.5"},   {"00.5e1", "5"},     {"+0.07", "0.07"}, {"1.e2", "100"},
                  {"-007.50", "-7.5"}, {"+9.95E-0", "9.95"}, {"01", "1"},    {"-00", "-0"}};
    for (const auto& c : others) EXPECT_EQ(written(c.token, VELMORA_NUMBERS_SOURCE), c.text) << c.token;
}

TEST(NumberModes, SameTextsAcceptedAndRefusedInEveryMode) {
    const char* texts[] = {"[1e400]", "[-1e400]", "[1e]", "[-]", "[0x10]", "[1 2]", "[.]", "[1e+]",
                           "[+1]",    "[1e-400]", "[1,2,]", "{\"a\":1e308}", "{\"a\":2e308}", "[1E+2,-0]"};
    for (const char* text : texts) {
        const Result fixed = in_memory(text, options_for(VELMORA_NUMBERS_FIXED16));
        for (const velmora_number_mode mode : kModes) {
            const Result memory = in_memory(text, options_for(mode));
            const Result file = in_file(text, options_for(mode));
            EXPECT_EQ(memory.status, fixed.status) << text << " mode " << mode;
            EXPECT_EQ(file.status, fixed.status) << text << " mode " << mode;
            EXPECT_EQ(numbers_of(memory.xml).size(), numbers_of(fixed.xml).size()) << text << " mode " << mode;
            EXPECT_EQ(std::string(memory.report.reason), std::string(fixed.report.reason)) << text;
        }
    }
    EXPECT_EQ(in_memory("[1e400]", options_for(VELMORA_NUMBERS_SOURCE)).status, VELMORA_NO_ROOT);
}

TEST(NumberModes, DefaultRuleWarnsOfNumbersItChanges) {
    // Members are written in key order; the first case is the first in
    // the text.
    const std::string json =
        "{\"z\": [9.95, 0.07, 123456789012345678],\n \"a\": 0.30000000000000004,\n"
        " \"m\": [-65.613616999999977, 1.7976931348623157e308, 9007199254740993, 2.5e-7, 6.237000967296e290]}";
    const size_t first = json.find("123456789012345678");
    size_t line, column;
    line_and_column(json, first, line, column);
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file ? "file" : "memory");
        const Result r = (file ? in_file : in_memory)(json, options_for(VELMORA_NUMBERS_FIXED16));
        EXPECT_EQ(r.status, VELMORA_OK);
        const velmora_warning& w = r.report.warnings[VELMORA_WARNING_NUMBER];
        // The ID, 0.30000000000000004 (written 0.3), the largest double
        // (its 16 digits read as infinity) and a short decimal that reads
        // as 2^966; not 9.95, 0.07 or the others.
        EXPECT_EQ(w.count, 4u);
        EXPECT_EQ(w.offset, first);
        EXPECT_EQ(w.line, line);
        EXPECT_EQ(w.column, column);
        for (const velmora_number_mode mode : {VELMORA_NUMBERS_SHORTEST, VELMORA_NUMBERS_SOURCE}) {
            const Result other = (file ? in_file : in_memory)(json, options_for(mode));
            EXPECT_EQ(other.status, VELMORA_OK);
            EXPECT_EQ(other.report.warnings[VELMORA_WARNING_NUMBER].count, 0u) << mode;
        }
    }
    // The count agrees with strtod reading each 16-digit text back.
    std::string many = "[";
    size_t changed = 0;
    for (int i = 0; i < 2000; ++i) {
        char token[40];
        std::snprintf(token, sizeof token, "%.17g", 1.0 + i * 0.000123456789012345);
        const double v = std::strtod(token, nullptr);
        char sixteen[40];
        std::snprintf(sixteen, sizeof sixteen, "%.16g", v);
        changed += std::strtod(sixteen, nullptr) != v;
        many += (i ? "," : "") + std::string(token);
    }
    many += "]";
    EXPECT_GT(changed, 0u);
    EXPECT_EQ(in_memory(many, options_for(VELMORA_NUMBERS_FIXED16)).report.warnings[VELMORA_WARNING_NUMBER].count,
              changed);
}

TEST(NumberModes, StrictRefusesAChangedNumberWithNoOutput) {
    const std::string changed = "{\"id\": 123456789012345678}";
    const std::string kept = "{\"price\": 9.95}";
    for (const bool file : {false, true}) {
        SCOPED_TRACE(file ? "file" : "memory");
        const auto run = file ? in_file : in_memory;
        const Result refused = run(changed, options_for(VELMORA_NUMBERS_FIXED16, VELMORA_STRICT));
        EXPECT_EQ(refused.status, VELMORA_ERROR_UNFAITHFUL);
        EXPECT_FALSE(refused.output);
        EXPECT_EQ(refused.report.warnings[VELMORA_WARNING_NUMBER].count, 1u);
        EXPECT_EQ(run(kept, options_for(VELMORA_NUMBERS_FIXED16, VELMORA_STRICT)).status, VELMORA_OK);
        for (const velmora_number_mode mode : {VELMORA_NUMBERS_SHORTEST, VELMORA_NUMBERS_SOURCE}) {
            const Result r = run(changed, options_for(mode, VELMORA_STRICT));
            EXPECT_EQ(r.status, VELMORA_OK) << mode;
            EXPECT_TRUE(r.output);
        }
    }
    // A text without a root writes no number: no warning for it.
    const Result header = in_memory("[123456789012345678", options_for(VELMORA_NUMBERS_FIXED16));
    EXPECT_EQ(header.status, VELMORA_NO_ROOT);
    EXPECT_EQ(header.report.warnings[VELMORA_WARNING_NUMBER].count, 0u);
}

// A number kept as written may be longer than any line the JSONx writer
// reserves at once: across that bound its text stays whole, in JSONx and
// in a dialect that also writes it into an attribute.
TEST(NumberModes, LongSourceNumbersCrossTheLineBound) {
    for (size_t length = 3990; length <= 4110; ++length) {
        const std::string token = "1." + std::string(length - 3, '0') + "1";
        const std::string json = "{\"k\":[" + token + "],\"n\":" + token + "}";
        const Result jsonx = in_memory(json, options_for(VELMORA_NUMBERS_SOURCE));
        ASSERT_EQ(numbers_of(jsonx.xml), (std::vector<std::string>{token, token})) << length;
        const Result valued =
            in_memory(json, options_for(VELMORA_NUMBERS_SOURCE, 0, VELMORA_FORMAT_JELEMENT_VALUE));
        ASSERT_NE(valued.xml.find("n=\"" + token + "\">" + token + "</j>"), std::string::npos) << length;
    }
}

// Under Source the reader keeps the numbers' bytes: the stretches it
// gives back lie between them, not over them.
TEST(NumberModes, SourceNumbersSurviveTextRelease) {
    std::string json = "[\"s\"";
    for (int i = 0; i < 30000; ++i) json += ",12345.678901234567";
    json += "," + std::string(200000, ' ') + "1E+2" + std::string(100000, '\n') + "]";
    struct Spoiled {
        size_t calls = 0;
    };
    const auto spoil = [](void* context, char* begin, size_t size) {
        ++static_cast<Spoiled*>(context)->calls;
        std::memset(begin, '\x01', size);
        velmora::poison_room(begin, size);
    };
    for (const velmora::NumberMode mode : {velmora::NumberMode::Fixed16, velmora::NumberMode::Source}) {
        velmora::ConversionSettings settings;
        settings.numbers = mode;
        const auto convert = [&](const velmora::TextRelease* release, size_t shift) {
            const size_t page = velmora::kTextReleasePage;
            const size_t bytes = (shift + json.size() + 1 + velmora::kTextPadding + page - 1) / page * page;
            char* block = static_cast<char*>(std::aligned_alloc(page, bytes));
            char* text = block + shift;
            std::memcpy(text, json.c_str(), json.size() + 1);
            std::memset(text + json.size() + 1, 0, velmora::kTextPadding);
            velmora::JsonxDocument document(settings);
            document.read(text, json.size(), release);
            velmora::MemorySink sink;
            document.write(sink.sink());
            size_t size = 0;
            char* out = sink.release(size);
            std::string xml(out, size);
            std::free(out);
            velmora::unpoison_room(block, bytes);
            std::free(block);
            return xml;
        };
        const std::string plain = convert(nullptr, 0);
        for (const size_t shift : {size_t{0}, size_t{1}, size_t{4095}}) {
            Spoiled spoiled;
            const velmora::TextRelease hook{spoil, &spoiled};
            EXPECT_TRUE(convert(&hook, shift) == plain) << static_cast<int>(mode);
            EXPECT_GT(spoiled.calls, 0u);
        }
        if (mode == velmora::NumberMode::Source) {
            const std::vector<std::string> numbers = numbers_of(plain);
            ASSERT_EQ(numbers.size(), 30001u);
            EXPECT_EQ(numbers[0], "12345.678901234567");
            EXPECT_EQ(numbers.back(), "1E+2");
        }
    }
}

// The stretches Source gives back lie between kept tokens exactly as
// between strings: whole pages from kKeptPastString past a number's end to
// the next token, at least kTextReleaseMinimum of them, for gaps one page
// short of that, at it and one page past it, wherever the text starts in
// its page.
TEST(NumberModes, SourceReleasesTheGapsBetweenNumbers) {
    constexpr size_t kPage = velmora::kTextReleasePage;
    constexpr size_t kMinimumPages = velmora::kTextReleaseMinimum / kPage;
    struct Range {
        size_t begin, end;
        bool operator==(const Range& o) const { return begin == o.begin && end == o.end; }
    };
    size_t none = 0, some = 0;
    for (const size_t pages : {kMinimumPages - 1, kMinimumPages, kMinimumPages + 1}) {
        // From a kept byte to the next token: whole pages wherever it lies.
        const size_t gap = (pages + 1) * kPage - 1 + velmora::kKeptPastString;
        const std::string blank(gap - 1, ' ');
        // Tokens: numbers kept as written, a string, a number; each gap a
        // comma and blanks.
        const std::vector<std::string> tokens = {"1.5", "-22e-3", "\"s\"", "0", "12345678901234567890"};
        std::string json = "[";
        std::vector<std::pair<size_t, size_t>> spans;  // token start, end
        for (size_t i = 0; i < tokens.size(); ++i) {
            if (i) json += "," + blank;
            spans.push_back({json.size(), json.size() + tokens[i].size()});
            json += tokens[i];
        }
        json += std::string(gap, ' ') + "]";
        for (const size_t shift : {size_t{0}, size_t{1}, kPage / 2, kPage - 1}) {
            SCOPED_TRACE(std::to_string(pages) + " pages, shift " + std::to_string(shift));
            const size_t bytes = (shift + json.size() + 1 + velmora::kTextPadding + kPage - 1) / kPage * kPage;
            char* block = static_cast<char*>(std::aligned_alloc(kPage, bytes));
            char* text = block + shift;
            const uintptr_t base = reinterpret_cast<uintptr_t>(text);
            std::memcpy(text, json.c_str(), json.size() + 1);
            std::memset(text + json.size() + 1, 0, velmora::kTextPadding);
            struct Released {
                std::vector<Range> ranges;
                const char* text;
            } released{{}, text};
            const velmora::TextRelease hook{[](void* context, char* begin, size_t size) {
                                                auto* r = static_cast<Released*>(context);
                                                const size_t at = static_cast<size_t>(begin - r->text);
                                                r->ranges.push_back({at, at + size});
                                                std::memset(begin, '\x01', size);
                                            },
                                            &released};
            velmora::ConversionSettings settings;
            settings.numbers = velmora::NumberMode::Source;
            velmora::JsonxDocument document(settings);
            document.read(text, json.size(), &hook);
            velmora::MemorySink sink;
            document.write(sink.sink());
            size_t size = 0;
            char* out = sink.release(size);
            const std::string xml(out, size);
            std::free(out);
            std::free(block);
            // What the model of the rule gives back.
            std::vector<Range> expected;
            const auto add = [&](size_t from, size_t to) {
                const uintptr_t b = (base + from + kPage - 1) / kPage * kPage;
                const uintptr_t e = (base + to) / kPage * kPage;
                if (e > b && e - b >= velmora::kTextReleaseMinimum) expected.push_back({b - base, e - base});
            };
            size_t kept = 0;
            for (const auto& span : spans) {
                add(kept, span.first);
                kept = span.second + velmora::kKeptPastString;
            }
            add(kept, json.size());
            EXPECT_EQ(released.ranges, expected);
            EXPECT_EQ(numbers_of(xml), (std::vector<std::string>{"1.5", "-22e-3", "0", "12345678901234567890"}));
            (expected.empty() ? none : some) += 1;
        }
    }
    // The gaps reach both sides of the minimum.
    EXPECT_GT(none, 0u);
    EXPECT_GT(some, 0u);
}

}  // namespace
