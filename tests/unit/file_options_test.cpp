// The _ex file functions' options and report: their sizes (a caller built
// against an older header), flags, dialects and temporary tags; not
// clobbering, strictness, an output that appears while the call runs, and
// the cancel flag.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/file_cases.h"
#include "support/test_support.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

using ExFunction = velmora_status (*)(const char*, const char*, const velmora_options*, velmora_report*);

struct ExDirection {
    const char* name;
    ExFunction call;
    std::string input;
    std::string expected;
};

std::vector<ExDirection> ex_directions(int n) {
    return {{"velmora_json2xml_file_ex", velmora_json2xml_file_ex, json_of(n), jsonx_of(n)},
            {"velmora_xml2json_file_ex", velmora_xml2json_file_ex, xml_of(n), compact_of(n)},
            {"velmora_jsonx2json_file", velmora_jsonx2json_file, jsonx_of(n), json_of(n) + "\r\n"}};
}

velmora_options options_with(uint32_t flags) {
    velmora_options o{};
    o.size = sizeof o;
    o.flags = flags;
    return o;
}

std::vector<std::string> temporaries_in(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : names_in(folder))
        if (name.find(".velmora-") != std::string::npos) found.push_back(name);
    return found;
}

const std::string kOld = "old bytes\n";

// With VELMORA_NO_CLOBBER whatever the output path names, a dangling link
// included, is left alone, before the input is opened: here the input is a
// folder, which cannot be read, a FIFO nobody writes, or missing.
TEST(FileOptions, NoClobberLeavesAnyExistingOutput) {
    for (const ExDirection& d : ex_directions(3)) {
        SCOPED_TRACE(d.name);
        ScratchDir dir;
        const std::string unreadable = dir.file("folder"), in = dir.file("in");
        ASSERT_EQ(::mkdir(unreadable.c_str(), 0755), 0);
        write_file(in, d.input);
        write_file(dir.file("file"), kOld);
        ASSERT_EQ(::symlink("file", dir.file("link").c_str()), 0);
        ASSERT_EQ(::symlink("nothing", dir.file("dangling").c_str()), 0);
        // Nor is it opened: a FIFO without a writer would hold an open, and
        // a missing input gives no failure either.
        const std::string fifo = dir.file("fifo"), missing = dir.file("missing");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        const velmora_options o = options_with(VELMORA_NO_CLOBBER);
        for (const std::string& input : {unreadable, fifo, missing}) {
            for (const char* name : {"file", "link", "dangling"}) {
                velmora_report r = fresh_report();
                EXPECT_EQ(d.call(input.c_str(), dir.file(name).c_str(), &o, &r), VELMORA_OUTPUT_EXISTS)
                    << input << " " << name;
                EXPECT_EQ(r.output_existed, 1) << name;
                EXPECT_EQ(r.system_error, 0u) << name;
            }
        }
        EXPECT_EQ(read_file(dir.file("file")), kOld);
        EXPECT_FALSE(file_exists(dir.file("nothing")));
        // An absent output is written as without the flag.
        velmora_report r = fresh_report();
        EXPECT_EQ(d.call(in.c_str(), dir.file("new").c_str(), &o, &r), VELMORA_OK);
        EXPECT_EQ(r.output_existed, 0);
        EXPECT_TRUE(read_file(dir.file("new")) == d.expected);
        EXPECT_EQ(temporaries_in(dir.file("")), std::vector<std::string>{});
    }
}

// An output absent when the call looked, which appears before the result
// is in place (while the call waits on a FIFO input), is not replaced
// with VELMORA_NO_CLOBBER, and is replaced as an existing output without.
TEST(FileOptions, AnOutputThatAppearsMeanwhile) {
    for (const ExDirection& d : ex_directions(3)) {
        for (const bool no_clobber : {true, false}) {
            SCOPED_TRACE(std::string(d.name) + (no_clobber ? ", no clobber" : ""));
            ScratchDir dir;
            const std::string fifo = dir.file("fifo"), out = dir.file("out");
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
            std::thread writer([&] {
                const int fd = ::open(fifo.c_str(), O_WRONLY);  // the call has opened it and probed the output
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                write_file(out, kOld);
                if (fd >= 0) {
                    EXPECT_EQ(::write(fd, d.input.data(), d.input.size()), static_cast<ssize_t>(d.input.size()));
                    ::close(fd);
                }
            });
            const velmora_options o = options_with(no_clobber ? VELMORA_NO_CLOBBER : 0);
            velmora_report r = fresh_report();
            const velmora_status status = d.call(fifo.c_str(), out.c_str(), &o, &r);
            writer.join();
            EXPECT_EQ(status, no_clobber ? VELMORA_OUTPUT_EXISTS : VELMORA_OK);
            EXPECT_EQ(r.output_existed, 1);
            EXPECT_TRUE(read_file(out) == (no_clobber ? kOld : d.expected));
            EXPECT_EQ(temporaries_in(dir.file("")), std::vector<std::string>{});
        }
    }
}

// VELMORA_STRICT: a JSON text without a readable root gives
// VELMORA_NO_ROOT and no output at all; without it the header-only
// result is written and still told.
TEST(FileOptions, StrictWritesNothingWithoutARoot) {
    ScratchDir dir;
    const std::string in = dir.file("in"), absent = dir.file("absent"), existing = dir.file("existing");
    write_file(in, "  5");
    write_file(existing, kOld);
    const velmora_options strict = options_with(VELMORA_STRICT);
    for (const std::string& out : {absent, existing}) {
        velmora_report r = fresh_report();
        EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &strict, &r), VELMORA_NO_ROOT);
        EXPECT_EQ(r.json.offset, 2u);
        EXPECT_EQ(r.json.line, 1u);
        EXPECT_EQ(r.json.column, 3u);
    }
    EXPECT_FALSE(file_exists(absent));
    EXPECT_EQ(read_file(existing), kOld);
    // Standard output gets nothing either.
    const std::string captured = dir.file("captured");
    write_file(captured, "");
    const Outcome o =
        in_child(stdout_into(captured), [&] { return velmora_json2xml_file_ex(in.c_str(), "-", &strict, nullptr); });
    EXPECT_EQ(o.status, VELMORA_NO_ROOT);
    EXPECT_EQ(read_file(captured), "");

    EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), absent.c_str(), nullptr, nullptr), VELMORA_NO_ROOT);
    EXPECT_EQ(read_file(absent), crlf(std::string(velmora::kXmlHeader) + "\n"));
    EXPECT_EQ(temporaries_in(dir.file("")), std::vector<std::string>{});
}

// A caller built against an older header passes smaller structures: the
// library reads and writes only as far as their sizes reach.
TEST(FileOptions, StructureSizes) {
    ScratchDir dir;
    const std::string in = dir.file("in"), out = dir.file("out"), bad = dir.file("bad.xml");
    write_file(in, "[1]");
    write_file(bad, "<a>");
    write_file(out, kOld);

    // Options that end before `flags`: the flag set beyond is not seen.
    velmora_options o = options_with(VELMORA_NO_CLOBBER);
    o.size = offsetof(velmora_options, flags);
    EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_OK);
    o.size = sizeof o;
    EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_OUTPUT_EXISTS);
    for (const size_t size : {size_t{0}, sizeof(size_t) - 1}) {
        o.size = size;
        EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_ERROR_ARGUMENT) << size;
        EXPECT_EQ(velmora_xml2json_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_ERROR_ARGUMENT) << size;
    }

    // A report that ends before `kept_size`: nothing past it is written,
    // and its size stays the caller's.
    const size_t short_size = offsetof(velmora_report, kept_size);
    velmora_report r = fresh_report();
    r.size = short_size;
    EXPECT_EQ(velmora_xml2json_file_ex(bad.c_str(), out.c_str(), nullptr, &r), VELMORA_ERROR_SYNTAX);
    EXPECT_EQ(r.size, short_size);
    EXPECT_EQ(r.output_existed, 1);
    EXPECT_EQ(r.input_opened, 0);
    EXPECT_STREQ(r.xml_error.message, "unexpected end of data");
    const unsigned char* past = reinterpret_cast<const unsigned char*>(&r) + short_size;
    for (size_t i = 0; i < sizeof r - short_size; ++i) ASSERT_EQ(past[i], 0x5a) << "byte " << short_size + i;
    // A full report: every field set or zeroed.
    r = fresh_report();
    EXPECT_EQ(velmora_xml2json_file_ex(dir.file("missing").c_str(), out.c_str(), nullptr, &r), VELMORA_ERROR_INPUT);
    EXPECT_EQ(r.system_error, static_cast<unsigned long>(ENOENT));
    EXPECT_EQ(r.input_opened, 0);
    EXPECT_EQ(r.output_existed, 0);
    EXPECT_EQ(r.kept_size, 0u);
    EXPECT_STREQ(r.kept, "");
    EXPECT_EQ(r.json.offset, 0u);
    // A report too small to hold its own size: refused before anything.
    write_file(out, kOld);
    r.size = sizeof(size_t) - 1;
    EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), nullptr, &r), VELMORA_ERROR_ARGUMENT);
    EXPECT_EQ(read_file(out), kOld);
}

// An input that opens but cannot be read tells input_opened.
TEST(FileOptions, InputOpenedButUnreadable) {
    ScratchDir dir;
    velmora_report r = fresh_report();
    EXPECT_EQ(velmora_json2xml_file_ex(dir.file("").c_str(), dir.file("out").c_str(), nullptr, &r),
              VELMORA_ERROR_INPUT);
    EXPECT_EQ(r.input_opened, 1);
    EXPECT_EQ(r.system_error, static_cast<unsigned long>(EISDIR));
    EXPECT_FALSE(file_exists(dir.file("out")));
}

TEST(FileOptions, FlagsFormatsAndTags) {
    ScratchDir dir;
    const std::string in = dir.file("in"), out = dir.file("out"), xml = dir.file("in.xml");
    write_file(in, "{\"a\":1}");
    write_file(xml, "<a>1</a>");
    velmora_options o = options_with(0x8);
    EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_ERROR_ARGUMENT);
    EXPECT_EQ(velmora_xml2json_file_ex(xml.c_str(), out.c_str(), &o, nullptr), VELMORA_ERROR_ARGUMENT);
    EXPECT_FALSE(file_exists(out));

    o = options_with(0);
    for (const int format : {-1, 5, 1 << 16}) {
        int raw = format;
        std::memcpy(&o.format, &raw, sizeof raw);
        EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_ERROR_FORMAT) << format;
    }
    EXPECT_FALSE(file_exists(out));
    // 0 is JSONx; another dialect writes its own bytes.
    o.format = static_cast<velmora_xml_format>(0);
    ASSERT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_OK);
    const std::string jsonx = read_file(out);
    ASSERT_EQ(velmora_json2xml_file(in.c_str(), out.c_str()), VELMORA_OK);
    EXPECT_EQ(read_file(out), jsonx);
    o.format = VELMORA_FORMAT_JELEMENT;
    ASSERT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_OK);
    EXPECT_NE(read_file(out).find("<j son="), std::string::npos);

    o = options_with(0);
    const std::string longest(64, 't');
    for (const std::string& tag : {std::string("run-1_a.b"), longest, std::string("Z")}) {
        o.temporary_tag = tag.c_str();
        EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_OK) << tag;
    }
    for (const std::string& tag : {std::string(""), longest + "t", std::string("a/b"), std::string("a b"),
                                   std::string("\xc3\xa9"), std::string("a*")}) {
        o.temporary_tag = tag.c_str();
        EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), VELMORA_ERROR_ARGUMENT) << tag;
        EXPECT_EQ(velmora_xml2json_file_ex(xml.c_str(), out.c_str(), &o, nullptr), VELMORA_ERROR_ARGUMENT) << tag;
    }
    EXPECT_EQ(temporaries_in(dir.file("")), std::vector<std::string>{});
}

// A flag already set: nothing is made, an existing output keeps its bytes.
TEST(FileCancel, FlagSetBeforeTheCall) {
    for (const ExDirection& d : ex_directions(3)) {
        ScratchDir dir;
        const std::string in = dir.file("in"), out = dir.file("out");
        write_file(in, d.input);
        const int flag = 1;
        velmora_options o = options_with(0);
        o.cancel = &flag;
        velmora_report r = fresh_report();
        EXPECT_EQ(d.call(in.c_str(), dir.file("absent").c_str(), &o, &r), VELMORA_CANCELLED) << d.name;
        EXPECT_EQ(r.system_error, 0u);
        write_file(out, kOld);
        EXPECT_EQ(d.call(in.c_str(), out.c_str(), &o, nullptr), VELMORA_CANCELLED) << d.name;
        EXPECT_EQ(read_file(out), kOld);
        EXPECT_EQ(names_in(dir.file("")), (std::vector<std::string>{"in", "out"})) << d.name;
    }
}

// A big conversion whose flag another thread sets once the temporary,
// named with the caller's tag, appears: the call stops while it writes,
// removes that file, and the existing output keeps its bytes.  JSON held
// whole is written in a few milliseconds, so on a loaded machine the
// watcher may see the temporary only once the call is done; such a lost
// race (the call succeeded) is run again with twice the text, at most
// three times.
TEST(FileCancel, FlagSetWhileWriting) {
    const size_t directions = ex_directions(1).size();
    for (size_t which = 0; which < directions; ++which) {
        for (int n = 1000000, attempt = 0; attempt < 3; ++attempt, n *= 2) {
            const ExDirection d = ex_directions(n)[which];
            SCOPED_TRACE(d.name);
            SCOPED_TRACE(n);
            ScratchDir dir;
            const std::string in = dir.file("in"), out = dir.file("out");
            write_file(in, d.input);
            write_file(out, kOld);
            int flag = 0;
            std::atomic<bool> done{false};
            std::string seen;
            std::thread watcher([&] {
                while (!done.load() && seen.empty()) {
                    for (const std::string& name : temporaries_in(dir.file("")))
                        if (name.find(".out.velmora-cancel-test-") == 0) seen = name;
                }
                __atomic_store_n(&flag, 1, __ATOMIC_RELAXED);
            });
            velmora_options o = options_with(0);
            o.cancel = &flag;
            o.temporary_tag = "cancel-test";
            const velmora_status status = d.call(in.c_str(), out.c_str(), &o, nullptr);
            done = true;
            watcher.join();
            if (status == VELMORA_OK && attempt < 2) continue;  // the watcher came too late
            EXPECT_EQ(status, VELMORA_CANCELLED);
            EXPECT_FALSE(seen.empty()) << "the temporary carries the tag";
            EXPECT_EQ(read_file(out), kOld);
            EXPECT_EQ(names_in(dir.file("")), (std::vector<std::string>{"in", "out"}));
            break;
        }
    }
}

// The same with the flag set by another thread at once, while the call
// reads or parses: it stops, and nothing is left.
TEST(FileCancel, FlagSetByAnotherThread) {
    for (const ExDirection& d : ex_directions(1000000)) {
        SCOPED_TRACE(d.name);
        ScratchDir dir;
        const std::string in = dir.file("in"), out = dir.file("out");
        write_file(in, d.input);
        int flag = 0;
        velmora_options o = options_with(0);
        o.cancel = &flag;
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            __atomic_store_n(&flag, 1, __ATOMIC_RELAXED);
        });
        const velmora_status status = d.call(in.c_str(), out.c_str(), &o, nullptr);
        setter.join();
        EXPECT_EQ(status, VELMORA_CANCELLED);
        EXPECT_EQ(names_in(dir.file("")), std::vector<std::string>{"in"});
    }
}

}  // namespace

// Modes outside their enumerations, and indents outside 1 to 8 or a tab,
// are refused before anything is opened, by the file and the in-memory
// functions alike.
TEST(FileOptions, ModesOutsideTheirRangesAreRefused) {
    ScratchDir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    write_file(in, "{\"a\":1}");
    struct Case {
        int numbers, encoding, indent;
        velmora_status expected;
    };
    const Case cases[] = {{0, 0, 0, VELMORA_OK},  {2, 1, 8, VELMORA_OK},  {0, 0, VELMORA_INDENT_TAB, VELMORA_OK},
                          {3, 0, 0, VELMORA_ERROR_ARGUMENT}, {-1, 0, 0, VELMORA_ERROR_ARGUMENT},
                          {0, 2, 0, VELMORA_OK}, {0, 3, 0, VELMORA_ERROR_ARGUMENT}, {0, 0, 9, VELMORA_ERROR_ARGUMENT},
                          {0, 0, -2, VELMORA_ERROR_ARGUMENT}};
    for (const Case& c : cases) {
        velmora_options o = options_with(0);
        std::memcpy(&o.numbers, &c.numbers, sizeof c.numbers);
        std::memcpy(&o.encoding, &c.encoding, sizeof c.encoding);
        o.indent = c.indent;
        std::remove(out.c_str());
        EXPECT_EQ(velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, nullptr), c.expected) << c.numbers;
        EXPECT_EQ(file_exists(out), c.expected == VELMORA_OK);
        char* output = reinterpret_cast<char*>(1);
        size_t output_size = 1;
        EXPECT_EQ(velmora_xml_to_json_ex("<a/>", 4, &o, &output, &output_size, nullptr), c.expected) << c.indent;
        EXPECT_EQ(output == nullptr, c.expected != VELMORA_OK);
        velmora_free(output);
    }
}
