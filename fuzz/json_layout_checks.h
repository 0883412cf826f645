// What the targets that write JSON hold an indented result to: with the
// blanks and line ends outside its strings taken away, it is the compact
// result byte for byte.
#pragma once

#include <cstddef>

namespace fuzz_support {

// Calls `f` with each byte of JSON `out` that lies outside its strings
// (the quotes themselves are inside).
template <typename F>
void for_each_outside_strings(const char* out, size_t size, F&& f) {
    bool quoted = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = out[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else {
            f(c);
        }
    }
}

// The deepest nesting of the containers of JSON `out`.  Each line of its
// indented form is indented by its depth: a text nested d deep gives
// about d * d / 2 indent bytes, which the targets leave alone past a few
// thousand levels.
inline size_t json_depth(const char* out, size_t size) {
    size_t depth = 0, deepest = 0;
    for_each_outside_strings(out, size, [&](char c) {
        if (c == '{' || c == '[') {
            if (++depth > deepest) deepest = depth;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    });
    return deepest;
}

// Whether JSON `out` holds a blank outside its strings, which compact
// JSON never does.
inline bool blank_outside_strings(const char* out, size_t size) {
    bool blank = false;
    for_each_outside_strings(out, size, [&](char c) { blank |= c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    return blank;
}

// What is wrong with `pretty` as the indented form of `compact`, or null
// when nothing.
inline const char* indented_differs(const char* compact, size_t compact_size, const char* pretty,
                                    size_t pretty_size) {
    size_t kept = 0;
    bool in_string = false;
    for (size_t i = 0; i < pretty_size; ++i) {
        const char c = pretty[i];
        if (in_string) {
            if (c == '\\' && i + 1 < pretty_size) {
                if (kept + 2 > compact_size || compact[kept] != c || compact[kept + 1] != pretty[i + 1])
                    return "indented escape differs";
                kept += 2;
                ++i;
                continue;
            }
            if (c == '"') in_string = false;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            continue;
        } else if (c == '"') {
            in_string = true;
        }
        if (kept >= compact_size || compact[kept] != c) return "indented JSON is not the compact JSON";
        ++kept;
    }
    return kept == compact_size ? nullptr : "indented JSON is shorter than the compact JSON";
}

// The indent width a target picks from its input's size: 1 to 8 spaces,
// or a tab.
inline int indent_for(size_t size, int tab) { return size % 9 == 0 ? tab : static_cast<int>(1 + size % 8); }

}  // namespace fuzz_support
