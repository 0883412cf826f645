// Texts and names of an XML to JSON conversion across their limits: the
// code points where the UTF-8 form of a character reference grows, the
// limit of the references' value, the runs of blanks inside tags, the
// compact writer's sixteen-byte string scan (every length and stop
// position, strings at the end of a page, output windows of about sixteen
// bytes), the strings it fetches four members ahead, and the longest text
// and name a JSON string can hold.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/capacity_xml_model.h"
#include "xmlmapper/direct_json.h"
#include "xmlmapper/member_plan.h"
#include "convert/xml_to_json.h"
#include "support/drivers.h"
#include "support/guarded_page.h"
#include "support/tree_to_json.h"
#include "text/memory_sink.h"
#include "text/text_buffer.h"

namespace {

using namespace capacity_xml;

// ---- character references ------------------------------------------------------

std::string utf8(uint32_t code) {
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

std::string hex(uint64_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[n % 16]);
        n /= 16;
    } while (n);
    return out;
}

// Each length of the UTF-8 form, at its first and last code point and the
// ones beside them, written in decimal and in hexadecimal, in a text and
// in an attribute value; past the last code point the reference is an
// error, also where a value past 32 bits would wrap around to a small one.
TEST(CapacityXmlText, CodePointsAroundEachUtf8Length) {
    const uint64_t limit = 0x110000;
    std::vector<uint64_t> codes = {0x7E, 0x7F, 0x80, 0x81, 0x7FF, 0x800, 0x801, 0xFFFF, 0x10000, 0x10001,
                                   limit - 2, limit - 1, limit, limit + 1, (uint64_t{1} << 32) + 0x41,
                                   (uint64_t{1} << 36) + 0x10FFFF};
    for (uint64_t code : codes) {
        for (bool decimal : {true, false}) {
            const std::string reference = "&#" + (decimal ? std::to_string(code) : "x" + hex(code)) + ";";
            for (bool attribute : {false, true}) {
                const std::string xml = attribute ? "<a v='x" + reference + "'/>" : "<a>x" + reference + "</a>";
                SCOPED_TRACE(xml);
                const Converted c = convert(xml);
                if (code < limit) {
                    ASSERT_EQ(c.status, VELMORA_OK) << c.json;
                    const std::string value = json_string("x" + utf8(static_cast<uint32_t>(code)));
                    EXPECT_EQ(c.json, attribute ? "{\"a\":{\"@v\":" + value + "}}" : "{\"a\":" + value + "}");
                } else {
                    EXPECT_EQ(c.status, VELMORA_ERROR_SYNTAX);
                    EXPECT_EQ(c.json, "invalid numeric character entity @" + std::to_string(attribute ? 7 : 4));
                }
            }
        }
    }
    // Leading zeros do not count towards the limit.
    const Converted zeros = convert("<a>&#x" + std::string(1000, '0') + "41;&#" + std::string(1000, '0') + "66;</a>");
    EXPECT_EQ(zeros.json, "{\"a\":\"AB\"}");
}

// ---- blanks inside tags ---------------------------------------------------------

// Runs of up to two blanks are stepped over byte by byte, longer ones by
// the vector scan: every run length from none to 20, of every mix of the
// four blanks, at every place a tag allows one.
TEST(CapacityXmlText, BlankRunsInsideTags) {
    const Document expected = document(element(Element{"a", "p", {{"x", "1"}, {"y", "2"}}, {element("b")}}));
    const char blanks[] = {' ', '\t', '\n', '\r'};
    for (size_t length = 0; length <= 20; ++length) {
        for (size_t mix = 0; mix < 4; ++mix) {
            std::string run;
            for (size_t i = 0; i < length; ++i) run += blanks[(i + mix * (i / 2 + 1)) % 4];
            const std::string one = length ? run : " ";  // where a blank is needed
            const std::string xml = "<p:a" + one + "x" + run + "=" + run + "'1'" + one + "y" + run + "=" + run + "\"2\"" +
                                    run + ">" + run + "<b" + run + "/>" + run + "</p:a" + run + ">" + run;
            SCOPED_TRACE("run of " + std::to_string(length) + ", mix " + std::to_string(mix));
            expect_converts({xml, expected.json}, "blanks");
        }
    }
}

// ---- the compact writer's string scan ---------------------------------------------

// The bytes that end the writer's run of plain bytes, and some next to
// them that do not.
const char kStops[] = {'"', '\\', '\x01', '\x08', '\x1F'};
const char kPlain[] = {' ', '!', '\x7F', '\xC3'};

// Strings of every length up to three vectors, with one byte that needs
// an escape at every position (or none, but a plain byte next to those
// that do), as a text (which stays in the XML text) and as an attribute
// name (which the mapper copies).
TEST(CapacityXmlText, StringScanAtEveryLengthAndStop) {
    for (size_t length = 1; length <= 48; ++length) {
        for (size_t at = 0; at <= length; ++at) {
            const char stop = kStops[(at + length) % sizeof kStops];
            std::string s(length, 'x');
            if (at < length) {
                s[at] = stop;
            } else {
                s[length / 2] = kPlain[length % sizeof kPlain];
            }
            const std::string what = std::to_string(length) + " bytes, stop at " + std::to_string(at);
            expect_converts(document(element("a", {text(s)})), what + ", text");
            // Names hold the quotation mark and the reverse solidus only.
            if (at < length) s[at] = at % 2 ? '"' : '\\';
            if (at < length) expect_converts(document(element(Element{"a", "", {{s, "v"}}, {}})), what + ", name");
        }
    }
}

using velmora_test::GuardedPage;

// The JSON's strings point into the parsed text, so a document at the end
// of its buffer puts its last strings there: with only the terminator and
// fifteen bytes of padding before an unreadable page, the parser's scans
// and the writer's last read of each string must stay inside, whatever
// the string's length and wherever it stops.
TEST(CapacityXmlText, StringsEndingAtAPageEnd) {
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    for (size_t length = 1; length <= 40; ++length) {
        for (size_t at = 0; at <= length; ++at) {
            std::string s(length, 'y');
            if (at < length) s[at] = '"';
            const std::vector<Document> documents = {
                document(cdata(s)),
                document(element(Element{"a", "", {{"v", s}}, {}})),
                document(element("a", {text(s)})),
            };
            for (const Document& d : documents) {
                SCOPED_TRACE(d.xml);
                char* text = page.place_at_end(d.xml, velmora::kTextPadding);
                EXPECT_EQ(velmora::xml_to_json(text), d.json);
            }
        }
    }
}

// The writer's sixteen-byte string scan against RapidJSON's own, its twin:
// strings of 0 to 40 bytes with a byte that ends the run at each place
// around the 16-byte steps, or none, or one every fifth byte (so that the
// scan starts again at every offset), each followed by nothing but the
// fifteen bytes a load may read past it, those ending runs too, before an
// unreadable page.
TEST(CapacityXmlText, StringScanAgainstItsTwinBeforeAnUnreadablePage) {
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    const std::string past(velmora::kTextPadding - 1, '"');
    for (size_t length = 0; length <= 40; ++length) {
        std::vector<std::string> strings;
        std::string plain(length, 'x');
        for (size_t i = 0; i < length; ++i) plain[i] = static_cast<char>('a' + (i * 7 + length) % 26);
        strings.push_back(plain);
        for (size_t at : {size_t{0}, size_t{14}, size_t{15}, size_t{16}, size_t{17}, length - 1}) {
            if (at >= length) continue;
            std::string s = plain;
            s[at] = kStops[(at + length) % sizeof kStops];
            strings.push_back(s);
        }
        std::string every_fifth = plain;
        for (size_t i = 2; i < length; i += 5) every_fifth[i] = kStops[i % sizeof kStops];
        strings.push_back(every_fifth);
        for (const std::string& s : strings) {
            const char* const text = page.place_at_end(s + past, 0);
            std::string written[2];
            for (const bool fast : {true, false}) {
                velmora::MemorySink out;
                velmora::SinkStream stream{&out.sink()};
                if (fast) {
                    velmora::SinkWriter writer(stream);
                    writer.String(text, static_cast<rapidjson::SizeType>(length));
                } else {
                    velmora::PlainSinkWriter writer(stream);
                    writer.String(text, static_cast<rapidjson::SizeType>(length));
                }
                written[fast].assign(out.data(), out.size());
            }
            EXPECT_EQ(written[1], written[0]) << length << " bytes";
        }
    }
}

// A sink whose window is the first `width` bytes of a buffer, passed on
// to a string whenever it is full.  Sixteen marked bytes follow the
// window: a store past its end shows there, with or without a sanitizer
// (the writer's vector code is exempt from its checks).
struct WindowSink {
    static constexpr char kMark = '\x5A';
    std::string out;
    std::vector<char> buffer;
    velmora::TextSink sink;

    explicit WindowSink(size_t width) : buffer(width + 16, kMark) {
        sink.begin = sink.cursor = buffer.data();
        sink.limit = sink.begin + width;
        sink.owner = this;
        sink.make_room = [](velmora::TextSink& s, size_t) {
            auto* self = static_cast<WindowSink*>(s.owner);
            self->out.append(s.begin, static_cast<size_t>(s.cursor - s.begin));
            s.cursor = s.begin;
        };
    }
    std::string text() const { return out + std::string(sink.begin, sink.cursor); }
    bool marks_intact() const {
        for (const char* p = sink.limit; p != buffer.data() + buffer.size(); ++p)
            if (*p != kMark) return false;
        return true;
    }
};

// The scan stores sixteen bytes at a time where the window has room for
// them and appends piece by piece where it has not: windows of 15, 16 and
// 17 bytes (and a very narrow one), for strings of every length up to
// three vectors.
TEST(CapacityXmlText, OutputWindowsAroundSixteenBytes) {
    std::vector<Child> children;
    for (size_t length = 1; length <= 48; ++length) {
        std::string s;
        for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + (i * 7 + length) % 26);
        if (length % 5 == 0) s[length / 2] = '"';
        children.push_back(element("s" + std::to_string(length % 3), {text(s)}));
    }
    Element wide{"r", "", {{"key", "value"}}, children};
    const Document d = document(element(wide));
    for (size_t width : {1, 15, 16, 17}) {
        SCOPED_TRACE("window of " + std::to_string(width));
        std::string xml = d.xml;
        xml.append(16, '\0');  // zero bytes behind the text, as the library's buffers keep
        auto tree = std::make_unique<velmora::XmlDocument>();
        tree->parse(&xml[0]);
        WindowSink sink(width);
        velmora::write_json(*tree, sink.sink);
        EXPECT_EQ(sink.text(), d.json);
        EXPECT_TRUE(sink.marks_intact());
    }
}

// The writer fetches the strings of the member or element four places on:
// containers of three, four, five and six, of strings and of other values.
TEST(CapacityXmlText, StringsFourAhead) {
    for (size_t n = 0; n <= 7; ++n) {
        std::vector<Child> strings, mixed, same, same_mixed;
        for (size_t i = 0; i < n; ++i) {
            strings.push_back(element("k" + std::to_string(i), {text("v" + std::to_string(i))}));
            mixed.push_back(i % 2 ? element("k" + std::to_string(i)) : element("k" + std::to_string(i), {element("z")}));
            same.push_back(element("k", {text("v" + std::to_string(i))}));
            same_mixed.push_back(i % 2 ? element("k") : element("k", {text("v")}));
        }
        const std::string what = std::to_string(n) + " members";
        expect_converts(document(element("r", strings)), what + " of strings");
        expect_converts(document(element("r", mixed)), what + " of other values");
        expect_converts(document(element("r", same)), what + ": an array of strings");
        expect_converts(document(element("r", same_mixed)), what + ": an array of strings and nulls");
        expect_converts(document(strings), what + " at the top");
    }
}

// ---- the longest JSON string ------------------------------------------------------

// A read-only view of 4 GiB and 2 MiB without a zero byte, made of one
// 2 MiB piece of shared memory mapped over and over: texts and names that
// long cost address space only.
class LongView {
public:
    static constexpr size_t kPiece = size_t{1} << 21;
    static constexpr size_t kSize = (size_t{1} << 32) + kPiece;

    LongView() {
        const int fd = ::memfd_create("velmora-long-view", 0);
        if (fd < 0) return;
        if (::ftruncate(fd, kPiece) == 0) {
            void* piece = ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (piece != MAP_FAILED) {
                std::memset(piece, 'x', kPiece);
                ::munmap(piece, kPiece);
                map(fd);
            }
        }
        ::close(fd);
    }
    ~LongView() {
        if (base_) ::munmap(base_, kSize);
    }
    LongView(const LongView&) = delete;
    LongView& operator=(const LongView&) = delete;
    char* data() const { return base_; }

private:
    void map(int fd) {
        void* p = ::mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) return;
        char* base = static_cast<char*>(p);
        for (size_t at = 0; at < kSize; at += kPiece) {
            if (::mmap(base + at, kPiece, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
                ::munmap(base, kSize);
                return;
            }
        }
        base_ = base;
    }
    char* base_ = nullptr;
};

// A JSON string's length is 32 bits: a text or attribute value of
// 2^32 - 1 bytes is the longest the mapping takes, one byte more is
// refused; and so for names.  The texts are measured (they end at their
// first zero byte, and these have none), the names are taken as they are.
TEST(CapacityXmlText, LongestTextAndName) {
    LongView view;
    if (!view.data()) GTEST_SKIP() << "no room for a 4 GiB view";
    const size_t most = UINT32_MAX;
    for (size_t length = most - 1; length <= most + 1; ++length) {
        SCOPED_TRACE(length);
        velmora::XmlNode data(velmora::NodeKind::Data);
        data.value_ = view.data();
        data.value_length_ = length;
        velmora::XmlAttribute attribute;
        attribute.value_ = view.data();
        attribute.value_length_ = length;
        if (length <= most) {
            EXPECT_EQ(velmora::text_length(data), length);
            EXPECT_EQ(velmora::text_length(attribute), length);
        } else {
            EXPECT_THROW(velmora::text_length(data), std::length_error);
            EXPECT_THROW(velmora::text_length(attribute), std::length_error);
        }

        // Names: a top-level element's and a child's, walked but not
        // written.
        auto tree = std::make_unique<velmora::XmlDocument>();
        velmora::NodePool& pool = tree->pool();
        char r[] = "r";
        velmora::XmlNode* top = pool.new_node(velmora::NodeKind::Element);
        top->name_ = view.data();
        top->name_length_ = length;
        velmora::XmlNode* parent = pool.new_node(velmora::NodeKind::Element);
        parent->name_ = r;
        parent->name_length_ = 1;
        velmora::XmlNode* child = pool.new_node(velmora::NodeKind::Element);
        child->name_ = view.data();
        child->name_length_ = length;
        velmora::XmlNode* other = pool.new_node(velmora::NodeKind::Element);
        other->name_ = r;
        other->name_length_ = 1;
        parent->add_child(child);
        parent->add_child(other);
        for (velmora::XmlNode* root : {top, parent}) {
            tree->detach_children();
            tree->add_child(root);
            if (length <= most) {
                EXPECT_NO_THROW(velmora::check_json_limits(*tree));
            } else {
                EXPECT_THROW(velmora::check_json_limits(*tree), std::length_error);
            }
        }
    }
}

}  // namespace
