// The file functions given "-" place errors and warnings on the text as it
// was read from standard input, as they do on a file read again: the parse
// rewrites the text in place (decoded references and escapes add line
// feeds, zero bytes written over names' ends hide them), and a pipe cannot
// be read again.  Each text goes once through a file and once through a
// pipe on standard input; the two reports must be the same.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "text/cancel_check.h"
#include "velmora.h"

using namespace velmora_test;

namespace {

// Runs `call` with standard input reading `bytes` from a pipe, filled by a
// thread of its own (a text larger than the pipe's buffer blocks it until
// the call reads).
template <class Fn>
void with_stdin(const std::string& bytes, Fn call) {
    // A call that stops reading early must not end the test by SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    std::thread writer([&] {
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    ::close(fds[0]);
    call();
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    writer.join();
}

velmora_options with(velmora_encoding_mode mode) {
    velmora_options o{};
    o.size = sizeof o;
    o.encoding = mode;
    return o;
}

struct XmlOutcome {
    velmora_status status;
    velmora_report report;
};

using XmlFileFunction = velmora_status (*)(const char*, const char*, const velmora_options*, velmora_report*);

XmlOutcome convert(XmlFileFunction function, const std::string& in, const std::string& out,
                   velmora_encoding_mode mode) {
    XmlOutcome r{};
    r.report.size = sizeof r.report;
    const velmora_options o = with(mode);
    r.status = function(in.c_str(), out.c_str(), &o, &r.report);
    return r;
}

XmlOutcome xml2json(const std::string& in, const std::string& out, velmora_encoding_mode mode) {
    return convert(velmora_xml2json_file_ex, in, out, mode);
}

struct XmlCase {
    const char* what;
    std::string text;
    velmora_encoding_mode mode;
};

// Each text through `function` from a file and from a pipe: the same
// status, refusal and warnings, placed alike.  Every text is refused or
// warns, so that there is a place to compare.
void expect_as_from_the_file(XmlFileFunction function, const std::vector<XmlCase>& cases) {
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    for (const XmlCase& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(in, c.text);
        const XmlOutcome file = convert(function, in, out, c.mode);
        bool warned = false;
        for (const velmora_warning& w : file.report.warnings) warned = warned || w.count != 0;
        EXPECT_TRUE(file.status == VELMORA_ERROR_SYNTAX || warned) << "a case with something to place";
        XmlOutcome piped{};
        with_stdin(c.text, [&] { piped = convert(function, "-", out, c.mode); });
        EXPECT_EQ(piped.status, file.status);
        const velmora_xml_error &a = piped.report.xml_error, &b = file.report.xml_error;
        EXPECT_STREQ(a.message, b.message);
        EXPECT_EQ(a.offset, b.offset);
        EXPECT_EQ(a.line, b.line);
        EXPECT_EQ(a.column, b.column);
        for (size_t kind = 0; kind < VELMORA_WARNING_KINDS; ++kind) {
            const velmora_warning &x = piped.report.warnings[kind], &y = file.report.warnings[kind];
            EXPECT_EQ(x.count, y.count) << kind;
            EXPECT_EQ(x.offset, y.offset) << kind;
            EXPECT_EQ(x.line, y.line) << kind;
            EXPECT_EQ(x.column, y.column) << kind;
        }
    }
}

std::string long_line(size_t n) { return std::string(n, 't'); }

TEST(StdinPositions, XmlAsFromTheFile) {
    const size_t big = velmora::kCancelInterval + 5;
    expect_as_from_the_file(velmora_xml2json_file_ex, {
        {"decoded line feeds", "<a>&#10;&#10;&#10;\n<b x=1/></a>", VELMORA_ENCODING_AS_IS},
        {"CR LF line ends", "<a>&#10;\r\n&#13;&#10;\r\n<b\r\nx=1/></a>", VELMORA_ENCODING_AS_IS},
        {"names' ends over line feeds", "<a\n>\n<b\nc\n=\n'1'\n/>\n<d\n", VELMORA_ENCODING_AS_IS},
        // Line lengths held in one, two and three seven-bit groups, at
        // each group's edge.
        {"long lines",
         "<a>" + long_line(124) + "\n" + long_line(127) + "\n" + long_line(128) + "\n" + long_line(16383) + "\n" +
             long_line(16384) + "\n&#10;" + long_line(16385) + "\n<b x=1/></a>",
         VELMORA_ENCODING_AS_IS},
        {"past the read piece", "<a>&#10;\r\n" + long_line(big) + "\r\n<b x=1/></a>", VELMORA_ENCODING_AS_IS},
        {"at the end", "<a>\n&#10;\n<b>", VELMORA_ENCODING_AS_IS},
        {"an error on the first byte", "x", VELMORA_ENCODING_AS_IS},
        {"UTF-16", std::string("<\0\n\0<\0b\0 \0x\0=\0""1\0/\0>\0", 20), VELMORA_ENCODING_AS_IS},
        {"transcoded", "<?xml version='1.0' encoding='latin1'?>\r\n<a>\xE9&#10;\r\n<b x=1/></a>",
         VELMORA_ENCODING_DECLARED},
        {"a warning", "<?xml version='1.0' encoding='latin1'?>\r\n<a>&#10;\r\n<b x='\xE9'/></a>",
         VELMORA_ENCODING_AS_IS},
    });
    // The issue's own example, as the user sees it.
    ScratchDir dir;
    const std::string in = dir.file("in.xml"), out = dir.file("out.json");
    write_file(in, "<a>&#10;&#10;&#10;\n<b x=1/></a>");
    XmlOutcome piped{};
    with_stdin(read_file(in), [&] { piped = xml2json("-", out, VELMORA_ENCODING_AS_IS); });
    EXPECT_EQ(piped.report.xml_error.line, 2u);
    EXPECT_EQ(piped.report.xml_error.column, 6u);
}

// jsonx2json reads through the same front: its refusals and warnings
// after decoded line feeds, CR LF line ends, a text past the read piece.
TEST(StdinPositions, JsonxAsFromTheFile) {
    const std::string open = "<json:object xmlns:json=\"http://www.ibm.com/xmlns/prod/2009/jsonx\">";
    expect_as_from_the_file(
        velmora_jsonx2json_file,
        {{"decoded line feeds", open + "<json:string name=\"a\">&#10;&#10;\n</json:string>\n<json:x/>",
          VELMORA_ENCODING_AS_IS},
         {"CR LF line ends", open + "\r\n<json:string name=\"a\">&#13;&#10;\r\n</json:string>\r\n<json:x/>",
          VELMORA_ENCODING_AS_IS},
         {"a warning", open + "<json:string name=\"&#10;\">&#10;\r\n&#1;</json:string></json:object>",
          VELMORA_ENCODING_AS_IS},
         {"past the read piece",
          open + "<json:string name=\"a\">" + long_line(velmora::kCancelInterval + 5) + "\r\n</json:string>1",
          VELMORA_ENCODING_AS_IS}});
}

// The place a refused JSON root was given up at, counted on the text as
// read although its escapes were decoded in place.
TEST(StdinPositions, JsonNoRootAsFromTheFile) {
    const std::string texts[] = {
        "{\"a\": \"x\\n\\n\\ny\",\n \"b\": tru}",
        "[\"\\n\\n\",\r\n\r\n 1,\r\n \"" + long_line(300) + "\\n\" 2]",
        "{\"k\":\n[1,\n\"\\u000a\\u000a\"\n",
        "42",
    };
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        write_file(in, text);
        velmora_json_report file{}, piped{};
        const velmora_status from_file = velmora_json2xml_file_report(in.c_str(), out.c_str(), VELMORA_FORMAT_JSONX, &file);
        velmora_status from_pipe = VELMORA_OK;
        with_stdin(text, [&] {
            from_pipe = velmora_json2xml_file_report("-", out.c_str(), VELMORA_FORMAT_JSONX, &piped);
        });
        ASSERT_EQ(from_file, VELMORA_NO_ROOT);
        EXPECT_EQ(from_pipe, VELMORA_NO_ROOT);
        EXPECT_EQ(piped.offset, file.offset);
        EXPECT_EQ(piped.line, file.line);
        EXPECT_EQ(piped.column, file.column);
    }
}

// The JSON direction's warnings, placed on the text as read: the escapes
// before them decode to line feeds in place, and a long text's stretches
// without strings go back to the system as the reader passes them.
TEST(StdinPositions, JsonWarningsAsFromTheFile) {
    const std::string filler = "[" + std::string(3 * velmora::kCancelInterval, ' ') + "1]";
    const std::string texts[] = {
        "{\"a\": \"x\\n\\n\\ny\",\r\n \"a\": 2,\n \"b\": \"\\u0001\"}\r\n\"after\"",
        "[\"\\n\\n\", " + filler + ",\r\n {\"k\": 1, \"k\": \"\\u0001\"}]\n{}",
    };
    ScratchDir dir;
    const std::string in = dir.file("in.json"), out = dir.file("out.xml");
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        write_file(in, text);
        velmora_options o{};
        o.size = sizeof o;
        velmora_report file{}, piped{};
        file.size = piped.size = sizeof file;
        const velmora_status from_file = velmora_json2xml_file_ex(in.c_str(), out.c_str(), &o, &file);
        velmora_status from_pipe = VELMORA_ERROR_INTERNAL;
        with_stdin(text, [&] { from_pipe = velmora_json2xml_file_ex("-", out.c_str(), &o, &piped); });
        ASSERT_EQ(from_file, VELMORA_OK);
        EXPECT_EQ(from_pipe, VELMORA_OK);
        size_t kinds = 0;
        for (size_t kind = 0; kind < VELMORA_WARNING_KINDS; ++kind) {
            const velmora_warning &x = piped.warnings[kind], &y = file.warnings[kind];
            kinds += y.count != 0;
            EXPECT_EQ(x.count, y.count) << kind;
            EXPECT_EQ(x.offset, y.offset) << kind;
            EXPECT_EQ(x.line, y.line) << kind;
            EXPECT_EQ(x.column, y.column) << kind;
        }
        EXPECT_GE(kinds, 2u);
    }
}

}  // namespace
