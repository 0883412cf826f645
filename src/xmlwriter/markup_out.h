// The two ways the element writer puts bytes into a TextSink.
//
// RawOut writes through a bare pointer into room reserved beforehand: the
// common case of a line whose size is known to be small, with no checks
// per piece.  SinkOut asks the sink for room piece by piece, so a line of
// any length (a long key, a long string, deep indentation) passes through
// a window of any size.  The tag rules are written once, as templates over
// these two.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "text/text_sink.h"
#include "xmlwriter/escape_tables.h"

namespace velmora {
namespace xmlwriter_detail {

struct RawOut {
    char* p;

    void byte(char c) { *p++ = c; }
    void line_end(bool crlf) {
        *p = '\r';
        p += crlf;
        *p++ = '\n';
    }
    void bytes(const char* s, size_t n) {
        if (n) std::memcpy(p, s, n);
        p += n;
    }
    void bytes(std::string_view s) { bytes(s.data(), s.size()); }
    void fill(char c, size_t n) {
        if (n) std::memset(p, c, n);
        p += n;
    }
    void escaped(const EscapeTable& table, std::string_view s) {
        p = escape_to(table, s.data(), s.size(), p);
    }
};

struct SinkOut {
    TextSink& sink;

    void byte(char c) { sink.put(c); }
    void line_end(bool crlf) {
        if (crlf) sink.put('\r');
        sink.put('\n');
    }
    void bytes(const char* s, size_t n) { sink.append(s, n); }
    void bytes(std::string_view s) { sink.append(s.data(), s.size()); }
    void fill(char c, size_t n) {
        while (n) {
            if (sink.room() == 0) sink.make_room(sink, 1);
            const size_t take = sink.room() < n ? sink.room() : n;
            std::memset(sink.cursor, c, take);
            sink.cursor += take;
            n -= take;
        }
    }
    void escaped(const EscapeTable& table, std::string_view s) {
        const char* p = s.data();
        size_t n = s.size();
        while (n) {
            sink.reserve(kMaxEntryLength);
            // As many bytes as surely fit, however they expand.
            size_t take = sink.room() / kMaxEntryLength;
            if (take > n) take = n;
            sink.cursor = escape_to(table, p, take, sink.cursor);
            p += take;
            n -= take;
        }
    }
};

// Element text: runs without '<', '>', '&' or CR (nor LF, for CR LF line
// ends) are copied whole.
template <class Out>
void write_markup(Out& out, std::string_view text, bool crlf) {
    const EscapeTable& table = crlf ? kMarkupCrlfTable : kMarkupTable;
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* run = p;
    for (; p != end; ++p) {
        const EscapeEntry& e = table[static_cast<unsigned char>(*p)];
        if (e.length != 1) {
            out.bytes(run, static_cast<size_t>(p - run));
            out.bytes(e.bytes, e.length);
            run = p + 1;
        }
    }
    out.bytes(run, static_cast<size_t>(end - run));
}

}  // namespace xmlwriter_detail
}  // namespace velmora
