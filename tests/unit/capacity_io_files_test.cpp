// Where the file side runs out of room, crossed one byte short, exactly
// and one byte past: the zeroed padding behind every text, the first read
// buffer of a pipe and its doubling, the sizes from which a read buffer is
// made resident at once or advised for huge pages, the output window and
// its LF -> CR LF translation.
// Expected bytes come from slow models written here.
#include <fcntl.h>
#include <gtest/gtest.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "system/file_io.h"
#include "text/cancel_check.h"
#include "support/test_support.h"
#include "velmora.h"
#include "xmlwriter/document_header.h"

using namespace velmora_test;

namespace {

constexpr size_t kPadding = 16;                  // zero bytes behind a text's terminator
constexpr size_t kPipeBuffer = 64 * 1024;        // the first read buffer when the size is unknown
constexpr size_t kWindow = size_t{1} << 20;      // the output window
constexpr size_t kReadPiece = size_t{1} << 20;   // what one read takes in
// Both are the interval at which a caller's cancel flag is read.
static_assert(kWindow == velmora::kCancelInterval && kReadPiece == velmora::kCancelInterval,
              "the window and the read's pieces are one cancel interval");
constexpr size_t kHugeAdvice = size_t{4} << 20;  // blocks from this size are advised for huge pages

const std::string kHeader(velmora::kXmlHeader);
const std::string kRootAttributes(velmora::kJsonxRootAttributes);

// The read translation the slow way: the text ends at the first 0x1A, and
// a CR directly before a LF is dropped.
std::string model_read(const std::string& bytes) {
    const std::string text = bytes.substr(0, bytes.find('\x1a'));
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// The file written for <r>TEXT</r>: one line of compact JSON.  Only the
// bytes these tests put into TEXT are escaped.
std::string model_json_file(const std::string& text) {
    std::string out = "{\"r\":\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out + "\"}\r\n";
}

// The file written for ["TEXT"], TEXT of plain letters.
std::string model_jsonx_file(const std::string& text) {
    return crlf(kHeader + "<json:array" + kRootAttributes + ">\n\t<json:string>" + text +
                "</json:string>\n</json:array>\n") +
           "\r\n";
}

// A file's bytes in one read: the megabytes here are too many to take one
// by one under the sanitizers.
std::string slurp(const std::string& path) {
    std::string bytes;
    struct stat info;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "(cannot read)";
    if (::fstat(::fileno(f), &info) == 0) bytes.resize(static_cast<size_t>(info.st_size));
    bytes.resize(std::fread(&bytes[0], 1, bytes.size(), f));
    std::fclose(f);
    return bytes;
}

// What velmora_xml2json_file (velmora_json2xml_file) leaves at `out`.
std::string convert_path(bool xml, const char* in, const std::string& out) {
    ::unlink(out.c_str());
    const velmora_status status =
        xml ? velmora_xml2json_file(in, out.c_str(), nullptr) : velmora_json2xml_file(in, out.c_str());
    if (status != VELMORA_OK) return std::string("(failed: ") + velmora_status_text(status) + ")";
    return slurp(out);
}

// The terminator and the sixteen zero bytes behind it, inside the block:
// under the address sanitizer reading padding outside the allocation
// faults here, and with glibc the block's usable size must hold them.
void expect_padded(const velmora::TextBuffer& text) {
#if defined(__GLIBC__)
    EXPECT_GE(::malloc_usable_size(const_cast<char*>(text.data())), text.size() + 1 + kPadding);
#endif
    for (size_t i = 0; i <= kPadding; ++i) EXPECT_EQ(text.data()[text.size() + i], '\0') << i << " past the end";
}

std::string letters(size_t n) {
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return text;
}

// A read buffer has room for the terminator and the padding behind its
// capacity, also once doubled: texts that fill it exactly, or leave one
// byte, as a regular file's does, and texts that lose 14, 15 and 16 CRs
// of CR LF pairs to the read translation.  Bytes left in the room from
// before must not show through the padding, and a shortened text keeps
// its padding.
TEST(CapacityIoTextBuffer, PaddingBehindAReadText) {
    EXPECT_EQ(velmora::kTextPadding, kPadding);
    const std::string text = letters(100);
    for (size_t capacity : {text.size(), text.size() + 1, text.size() / 2}) {
        size_t room = capacity;
        char* data = velmora::new_read_buffer(room);
        ASSERT_NE(data, nullptr);
        if (room < text.size()) {
            ASSERT_TRUE(velmora::grow_read_buffer(data, room));
        }
        ASSERT_GE(room, text.size());
        std::memset(data, 'x', room + 1 + kPadding);
        std::memcpy(data, text.data(), text.size());
        velmora::TextBuffer buffer;
        buffer.adopt_read_text(data, text.size());
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), text) << capacity;
        expect_padded(buffer);
    }
    for (size_t pairs : {kPadding - 2, kPadding - 1, kPadding}) {
        std::string bytes;
        for (size_t i = 0; i < pairs; ++i) bytes += "ab\r\n";
        bytes += "end";
        char* data = velmora::new_read_buffer(bytes.size() + 1);
        ASSERT_NE(data, nullptr);
        std::memset(data, 'x', bytes.size() + 2 + kPadding);
        std::memcpy(data, bytes.data(), bytes.size());
        velmora::TextBuffer buffer;
        buffer.adopt_read_text(data, bytes.size());
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), model_read(bytes)) << pairs;
        expect_padded(buffer);
    }
    velmora::TextBuffer buffer;
    for (size_t size : {size_t{0}, size_t{1}, kPadding - 1, kPadding, kPadding + 1}) {
        ASSERT_TRUE(buffer.allocate(size));
        expect_padded(buffer);
    }
    ASSERT_TRUE(buffer.assign(text.data(), text.size()));
    expect_padded(buffer);
    for (size_t size : {size_t{99}, kPadding + 1, kPadding, kPadding - 1, size_t{0}}) {
        buffer.shrink(size);
        EXPECT_EQ(std::string(buffer.data(), buffer.size()), text.substr(0, size));
        expect_padded(buffer);
    }
}

// A caller's text copied up to its first NUL, piece by piece: texts that
// end one byte before, at and after one and two pieces, each placed to end
// right before an unreadable page, so that a search or copy past the NUL
// (or past the claimed size, where there is none) faults.  A claim far
// past the text is cut at the NUL all the same, also one too large to be
// reserved, which is searched whole first.
TEST(CapacityIoTextBuffer, CopiedToTheFirstNulPieceByPiece) {
    const size_t piece = velmora::kNulSearchPiece;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t span = (2 * piece + 2 * page) / page * page;
    char* base = static_cast<char*>(::mmap(nullptr, span + page, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    ASSERT_EQ(::mprotect(base + span, page, PROT_NONE), 0);
    const char* const end = base + span;
    for (const size_t length : {size_t{0}, size_t{1}, piece - 1, piece, piece + 1, 2 * piece - 1, 2 * piece,
                                2 * piece + 1}) {
        SCOPED_TRACE(length);
        const std::string text = letters(length);
        // With a NUL as the last readable byte, under claims of the text
        // and its NUL, of a gigabyte more, and of nearly all addresses.
        char* start = base + span - length - 1;
        std::memcpy(start, text.data(), length);
        start[length] = '\0';
        for (const size_t claim : {length + 1, length + (size_t{1} << 30), SIZE_MAX - 64}) {
            velmora::TextBuffer buffer;
            ASSERT_TRUE(buffer.assign_to_nul(start, claim)) << claim;
            EXPECT_EQ(buffer.size(), length) << claim;
            EXPECT_TRUE(std::memcmp(buffer.data(), text.data(), length) == 0) << claim;
            expect_padded(buffer);
        }
        // Without a NUL: the claim ends the text, at the unreadable page.
        start = base + span - length;
        std::memmove(start, text.data(), length);
        velmora::TextBuffer whole;
        ASSERT_TRUE(whole.assign_to_nul(start, static_cast<size_t>(end - start)));
        EXPECT_EQ(whole.size(), length);
        EXPECT_TRUE(std::memcmp(whole.data(), text.data(), length) == 0);
        expect_padded(whole);
    }
    ::munmap(base, span + page);
}

// A read buffer whose padding would pass the largest size is refused, as
// memory that cannot be had: never handed out short.
TEST(CapacityIoTextBuffer, PaddingBeyondTheLargestSizeIsRefused) {
    for (size_t capacity : {SIZE_MAX, SIZE_MAX - kPadding, SIZE_MAX - kPadding - 1}) {
        EXPECT_EQ(velmora::new_read_buffer(capacity), nullptr) << capacity;
        velmora::TextBuffer buffer;
        EXPECT_FALSE(buffer.allocate(capacity)) << capacity;
    }
    size_t capacity = SIZE_MAX / 2 - kPadding / 2;
    char* data = static_cast<char*>(std::malloc(1));
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(velmora::grow_read_buffer(data, capacity));
    EXPECT_EQ(data, nullptr);
}

// Every text of up to seven bytes over a, CR, LF and 0x1A, so that each
// rule meets each position: at the start, at the end, next to another.
TEST(CapacityIoTextMode, ReadTranslationAgainstTheSlowWay) {
    const char alphabet[] = {'a', '\r', '\n', '\x1a'};
    std::string text;
    size_t checked = 0;
    for (size_t length = 0; length <= 7; ++length) {
        size_t count = 1;
        for (size_t i = 0; i < length; ++i) count *= 4;
        for (size_t code = 0; code < count; ++code) {
            text.clear();
            for (size_t i = 0, c = code; i < length; ++i, c /= 4) text += alphabet[c % 4];
            // A LF just past the text must not join a CR at its end.
            std::unique_ptr<char[]> buffer(new char[length + 1]);
            std::memcpy(buffer.get(), text.data(), length);
            buffer[length] = '\n';
            const size_t size = velmora::translate_input(buffer.get(), length);
            ASSERT_EQ(std::string(buffer.get(), size), model_read(text)) << "case " << checked;
            ++checked;
        }
    }
}

// The same for writing, over a, LF and CR, into an output of exactly
// twice the input, its documented room.
TEST(CapacityIoTextMode, WriteTranslationAgainstTheSlowWay) {
    const char alphabet[] = {'a', '\n', '\r'};
    std::string text;
    for (size_t length = 0; length <= 8; ++length) {
        size_t count = 1;
        for (size_t i = 0; i < length; ++i) count *= 3;
        for (size_t code = 0; code < count; ++code) {
            text.clear();
            for (size_t i = 0, c = code; i < length; ++i, c /= 3) text += alphabet[c % 3];
            std::unique_ptr<char[]> out(new char[2 * length]);
            const size_t size = velmora::translate_output(text.data(), length, out.get());
            ASSERT_EQ(std::string(out.get(), size), crlf(text)) << "length " << length << " code " << code;
        }
    }
}

// Regular files read into a buffer of their size plus one: from 64 KiB on
// the buffer is made resident in one call, and from 4 MiB it is advised
// for huge pages.  Both limits, and the padding after 14, 15 and 16 CR LF
// pairs were read, are crossed with the expected JSON.
TEST(CapacityIoFileRead, RegularFilesAroundTheBufferLimits) {
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    struct Case {
        const char* what;
        std::string body;  // the text of <r>
    };
    std::vector<Case> cases;
    for (size_t pairs : {kPadding - 2, kPadding - 1, kPadding}) {
        std::string body;
        for (size_t i = 0; i < pairs; ++i) body += "x\r\n";
        cases.push_back({"CR LF pairs dropped", body + "y"});
    }
    // <r> and </r> take 7 bytes, the CR LF and its "b" 3; the buffer is the
    // file's size plus two.
    for (size_t buffer : {kPipeBuffer, kPipeBuffer + 1, kPipeBuffer + 2, kHugeAdvice - 1, kHugeAdvice, kHugeAdvice + 1})
        cases.push_back({"buffer of the file's size", letters(buffer - 2 - 7 - 3) + "\r\nb"});
    // The file is read a piece of kCancelInterval at a time: files one
    // byte short of one piece, exactly one and one byte longer, of two
    // pieces and a byte, and a CR LF pair split by the pieces' edge.
    for (size_t file : {kReadPiece - 1, kReadPiece, kReadPiece + 1, 2 * kReadPiece + 1})
        cases.push_back({"the read's pieces", letters(file - 7)});
    cases.push_back({"a CR LF pair across the pieces' edge", letters(kReadPiece - 1 - 3) + "\r\nb"});
    for (const Case& c : cases) {
        const std::string bytes = "<r>" + c.body + "</r>";
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(bytes.size()) + " bytes");
        write_file(in, bytes);
        EXPECT_TRUE(convert_path(true, in.c_str(), out) == model_json_file(model_read(c.body)));
    }
}

// The in-memory input is copied into a buffer of its size plus the
// terminator and the padding; that buffer is one byte short of 4 MiB, at
// it and one byte past.
TEST(CapacityIoFileRead, InMemoryCopyAroundTheHugePageAdvice) {
    for (size_t buffer : {kHugeAdvice - 1, kHugeAdvice, kHugeAdvice + 1}) {
        const std::string body = letters(buffer - 1 - kPadding - 7 - 1) + "\"";
        const std::string xml = "<r>" + body + "</r>";
        ASSERT_EQ(xml.size() + 1 + kPadding, buffer);
        char* json = nullptr;
        size_t size = 0;
        ASSERT_EQ(velmora_xml_to_json(xml.data(), xml.size(), &json, &size, nullptr), VELMORA_OK);
        std::string expected = model_json_file(body);
        expected.resize(expected.size() - 2);  // no line end in memory
        EXPECT_TRUE(std::string(json, size) == expected) << buffer;
        velmora_free(json);
    }
}

// Feeds `bytes` through a named pipe to a conversion, so that the reader
// cannot learn the size in advance and reads into its first buffer, then
// into doubled ones.  The writer sends odd-sized pieces.
std::string through_fifo(const ScratchDir& dir, bool xml, const std::string& bytes) {
    const std::string fifo = dir.file("pipe"), out = dir.file("pipe.out");
    ::unlink(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) return "(no fifo)";
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        if (fd < 0) return;
        for (size_t at = 0; at < bytes.size();) {
            const size_t piece = bytes.size() - at < 10007 ? bytes.size() - at : 10007;
            const ssize_t put = ::write(fd, bytes.data() + at, piece);
            if (put <= 0) break;
            at += static_cast<size_t>(put);
        }
        ::close(fd);
    });
    const std::string result = convert_path(xml, fifo.c_str(), out);
    // Should the conversion never have opened the pipe, this lets the
    // writer's open return.
    const int unblock = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0) ::close(unblock);
    return result;
}

// Through a pipe: texts one byte shorter than the first 64 KiB buffer,
// exactly as long and one byte longer, and the same at its first
// doubling; texts that leave 15, 16 and 17 bytes of either buffer behind
// them, where the padding fits in place from 16 on (with the buffer's
// spare byte); a CR LF pair with its CR at the first buffer's second-last,
// last and one-past byte; and the 0x1A that ends the text at the first
// buffer's last byte, the next one's first and its second.
TEST(CapacityIoFileRead, PipeAroundItsFirstBuffer) {
    ScratchDir dir;
    for (size_t size : {kPipeBuffer - 1, kPipeBuffer, kPipeBuffer + 1, 2 * kPipeBuffer - 1, 2 * kPipeBuffer,
                        2 * kPipeBuffer + 1, kPipeBuffer - kPadding - 1, kPipeBuffer - kPadding,
                        kPipeBuffer - kPadding + 1, 2 * kPipeBuffer - kPadding - 1, 2 * kPipeBuffer - kPadding,
                        2 * kPipeBuffer - kPadding + 1}) {
        const std::string body = letters(size - 7);
        EXPECT_TRUE(through_fifo(dir, true, "<r>" + body + "</r>") == model_json_file(body)) << size;
        const std::string text = letters(size - 4);
        EXPECT_TRUE(through_fifo(dir, false, "[\"" + text + "\"]") == model_jsonx_file(text)) << size;
    }
    for (size_t cr : {kPipeBuffer - 2, kPipeBuffer - 1, kPipeBuffer}) {
        const std::string body = letters(cr - 3) + "\r\nb";
        EXPECT_TRUE(through_fifo(dir, true, "<r>" + body + "</r>") == model_json_file(model_read(body))) << cr;
    }
    // The root ends right before the 0x1A; what follows it would be
    // malformed, and a cut one byte early would cut the end tag.
    for (size_t eof : {kPipeBuffer - 1, kPipeBuffer, kPipeBuffer + 1}) {
        const std::string body = letters(eof - 7);
        EXPECT_TRUE(through_fifo(dir, true, "<r>" + body + "</r>\x1a<junk") == model_json_file(body)) << eof;
    }
}

// Writes `stream` through an OutputFile as a converter would, with put()
// byte by byte or one append(), and returns what reached the file.
std::string through_window(const ScratchDir& dir, const std::string& stream, bool raw, bool by_byte) {
    const std::string path = dir.file("window.out");
    velmora::OutputTarget target;
    velmora::OutputRequest request;
    request.path = path.c_str();
    velmora::InputFile input;
    velmora::OutputFile out(target);
    if (target.probe(request) != velmora::OutputStep::Ok || !out.open()) return "(cannot open)";
    if (raw) out.take_crlf_text();
    velmora::TextSink& sink = out.sink();
    if (by_byte) {
        for (char c : stream) sink.put(c);
    } else {
        sink.append(stream.data(), stream.size());
    }
    if (out.finish(input) != velmora::OutputStep::Ok) return "(failed)";
    return slurp(path);
}

// Streams one byte short of the 1 MiB window, exactly as long and one
// longer, with the line end at the window's second-last, last and
// one-past byte; windows full of LFs, whose translation fills the
// twice-as-large encoding buffer exactly; and the converter's own CR LF,
// passed unchanged, split by the window's edge.
TEST(CapacityIoOutputWindow, StreamsAroundTheWindow) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string stream;
        bool raw;
    };
    std::vector<Case> cases;
    for (size_t n : {kWindow - 1, kWindow, kWindow + 1}) {
        cases.push_back({"ending in a LF", letters(n - 1) + "\n", false});
        cases.push_back({"only LFs", std::string(n, '\n'), false});
        cases.push_back({"CR LF as written", letters(n - 2) + "\r\n", true});
    }
    cases.push_back({"two LFs across the edge", letters(kWindow - 1) + "\n\nb", false});
    cases.push_back({"a CR and its LF across the edge", letters(kWindow - 1) + "\r\nb", true});
    cases.push_back({"a lone CR at the edge", letters(kWindow - 1) + "\rb", false});
    cases.push_back({"two windows and a byte", letters(2 * kWindow) + "\n", false});
    for (const Case& c : cases) {
        const std::string expected = c.raw ? c.stream : crlf(c.stream);
        for (bool by_byte : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.stream.size()) + " bytes" +
                         (by_byte ? ", by byte" : ""));
            EXPECT_TRUE(through_window(dir, c.stream, c.raw, by_byte) == expected);
        }
    }
}

// A converter may ask for up to a whole window at once, never more.
TEST(CapacityIoOutputWindow, ReserveUpToTheWindow) {
    ScratchDir dir;
    const std::string path = dir.file("reserve.out");
    for (size_t need : {kWindow - 1, kWindow, kWindow + 1}) {
        SCOPED_TRACE(need);
        velmora::OutputTarget target;
        velmora::OutputRequest request;
        request.path = path.c_str();
        velmora::InputFile input;
        velmora::OutputFile out(target);
        ASSERT_EQ(target.probe(request), velmora::OutputStep::Ok);
        ASSERT_TRUE(out.open());
        velmora::TextSink& sink = out.sink();
        sink.append("head\n", 5);
        if (need > kWindow) {
            EXPECT_THROW(sink.reserve(need), std::bad_alloc);
            ASSERT_EQ(out.finish(input), velmora::OutputStep::Ok);
            EXPECT_EQ(read_file(path), "head\r\n");
            continue;
        }
        sink.reserve(need);
        ASSERT_GE(sink.room(), need);
        std::memset(sink.cursor, 'z', need);
        sink.cursor += need;
        ASSERT_EQ(out.finish(input), velmora::OutputStep::Ok);
        EXPECT_TRUE(slurp(path) == "head\r\n" + std::string(need, 'z'));
    }
}

// The same window behind the public file conversions: XML's JSON with its
// line end at the window's second-last, last and one-past byte, and JSONx
// files, whose CR LF the writer makes itself, one byte short of the
// window, exactly as long, one longer, and with a CR LF split by its edge.
TEST(CapacityIoOutputWindow, ConversionsAroundTheWindow) {
    ScratchDir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    for (size_t stream : {kWindow - 1, kWindow, kWindow + 1}) {
        const std::string body = letters(stream - 9);  // {"r":""} and the LF take 9
        write_file(in, "<r>" + body + "</r>");
        const std::string expected = model_json_file(body);
        ASSERT_EQ(expected.size(), stream + 1);
        EXPECT_TRUE(convert_path(true, in.c_str(), out) == expected) << stream;
    }
    const size_t empty = model_jsonx_file("").size();
    const size_t before_string_end = crlf(kHeader + "<json:array" + kRootAttributes + ">\n\t<json:string>").size() +
                                     std::string("</json:string>").size();
    for (size_t length : {kWindow - 1 - empty, kWindow - empty, kWindow + 1 - empty, kWindow - 1 - before_string_end}) {
        const std::string text = letters(length);
        write_file(in, "[\"" + text + "\"]");
        const std::string expected = model_jsonx_file(text);
        EXPECT_TRUE(convert_path(false, in.c_str(), out) == expected) << expected.size() << " bytes";
    }
}

}  // namespace
