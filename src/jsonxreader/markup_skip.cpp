/*
 * Moves a pointer past markup by searching for its closing bytes, throwing parse_error at the
 * text's NUL if they never come. Nothing is written or remembered, so a caller just continues from
 * the returned pointer. The searches take no length: the text must end in a NUL.
 */
#include "jsonxreader/markup_skip.h"

#include "jsonxreader/refusals.h"
#include "xmlreader/byte_scan.h"
#include "xmlreader/parse_error.h"

namespace velmora::jsonx_markup {

namespace {

[[noreturn]] void end_of_data(char* p) { throw parse_error(jsonx_refusal::kEndOfData, p); }

// The first of the three bytes a, b, c in a row at or after p.
char* find_three(char* p, char a, char b, char c) {
    for (;; ++p) {
        p = xml_scan::find_byte_or_zero(p, a);
        if (*p == 0) end_of_data(p);
        // A mismatch moves on by one byte, so "]]]>" is still matched from its second bracket. The
        // test of p[1] comes first and fails on a NUL, so p[2] is not read past the end.
        if (p[1] == b && p[2] == c) return p;
    }
}

}  // namespace

char* skip_comment(char* p) { return find_three(p, '-', '-', '>') + 3; }

char* skip_pi(char* p) {
    for (;; ++p) {
        p = xml_scan::find_byte_or_zero(p, '?');
        if (*p == 0) end_of_data(p);
        if (p[1] == '>') return p + 2;
    }
}

char* skip_comment_or_pi(char* p) {
    if (p[1] == '?') return skip_pi(p + 2);
    if (p[1] == '!' && p[2] == '-' && p[3] == '-') return skip_comment(p + 4);
    return nullptr;
}

char* cdata_end(char* p) { return find_three(p, ']', ']', '>'); }

char* skip_doctype(char* p) {
    int depth = 0;  // inside the internal subset's brackets
    for (;;) {
        const char c = *p;
        switch (c) {
            case 0: end_of_data(p);
            case '"':
            case '\'': {
                char* q = xml_scan::find_byte_or_zero(p + 1, c);
                if (*q == 0) end_of_data(q);
                p = q + 1;
                continue;
            }
            case '[': ++depth; break;
            case ']':
                if (depth) --depth;
                break;
            case '<':
                // Comments are passed whole because an apostrophe in one would otherwise open a
                // literal.
                if (depth && p[1] == '!' && p[2] == '-' && p[3] == '-') {
                    p = skip_comment(p + 4);
                    continue;
                }
                if (depth && p[1] == '?') {
                    p = skip_pi(p + 2);
                    continue;
                }
                break;
            case '>':
                // Inside the brackets a ">" ends an inner declaration, not the DOCTYPE.
                if (!depth) return p + 1;
                break;
            default: break;
        }
        ++p;
    }
}

}  // namespace velmora::jsonx_markup
