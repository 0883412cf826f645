// The permissive JSON reader.
//
// Besides standard JSON it accepts single-quoted strings, line comments,
// trailing commas, empty elements and member values (read as null), any
// number that classic formatted extraction accepts, and unknown escapes
// (kept literally).  It answers whether the root parsed and, when it did
// not, how far it read: no message.
//
// The reader works in place: `text` must be writable and hold no NUL byte
// before text[size], which must be NUL, and the padding of a TextBuffer
// must follow (text/text_buffer.h): the writers read the strings up to
// fifteen bytes past their end.  Strings are decoded inside the buffer
// (never longer than their source) and the tree points at them, so the
// buffer must outlive the tree.  Nesting is followed with a heap stack,
// never with recursion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/json_value.h"
#include "json/number_mode.h"
#include "text/findings.h"
#include "text/text_buffer.h"

namespace velmora {

// The size of a parsed tree, cheap to keep while parsing: lets a writer
// bound its output without walking the tree.
struct JsonShape {
    size_t values = 0;     // every value below the root
    size_t max_depth = 0;  // of the deepest container, the root being 1
    size_t members = 0;    // the values among them that have a key
    // Every value's nesting depth (the root's children being at 1), twice
    // for containers, which take two lines: the tabs of an indented
    // rendering.  Saturates instead of wrapping.
    uint64_t indentation = 0;
    // The heap the reader took for its own work (its stacks), all of it
    // released when it returns.
    size_t scratch_bytes = 0;
};

// Where the tree keeps no string, the text is dead once the reader has
// passed it: numbers become doubles, punctuation nothing.  A caller that
// never looks at the text again (a file, which can be read again for an
// error's line) may take such stretches back while the parse goes on, so
// that the text and the whole tree are not both resident at its end.  The
// reader calls `release(context, begin, size)` for whole kTextReleasePage
// pages, aligned in memory, that lie strictly between two strings (or the
// text's start or the root's end and a string), the kKeptPastString bytes
// after a string's closing quote kept with it, and span at least
// kTextReleaseMinimum bytes; it never reads them again, whether the parse
// succeeds or not.  A failed parse leaves the released bytes unknown: the
// caller must not count on the text any more.  Numbers kept as text count
// as strings here: their bytes, and the kKeptPastString after them, stay.
struct TextRelease {
    void (*release)(void* context, char* begin, size_t size) = nullptr;
    void* context = nullptr;
};
constexpr size_t kTextReleasePage = 4096;
// A writer's sixteen-byte load may take in fifteen bytes past a string's
// last byte: those are never given back.
constexpr size_t kKeptPastString = kTextPadding - 1;
// Each call splits the huge page it falls in and costs a system call:
// number-heavy stretches of large documents run to megabytes, while shorter
// gaps between strings are common and give back little.
constexpr size_t kTextReleaseMinimum = 64 * 1024;

// What a parse tells besides the tree, when asked.
struct ReadReport {
    // When the root parsed, what its XML cannot carry faithfully (a key
    // given twice, control bytes, bytes that are not UTF-8, U+FFFE and
    // U+FFFF, unpaired surrogates, in the keys and strings the tree keeps;
    // numbers the default rule changes) and the first byte after the root
    // that is neither whitespace nor a line comment, if any; offsets
    // counted from `text` plus `base`.
    Findings* findings = nullptr;
    size_t base = 0;
    // When the root was refused: why, a fixed text (json/refusal_reasons.h).
    const char* reason = nullptr;
};

// Parses an object (or an array) starting at `text`, after optional
// whitespace; the root's value does not depend on what follows it.  On success `root`
// holds an Object (Array) value allocated in `arena`.  Throws only
// std::bad_alloc.  On failure `*examined`, when asked for, is the offset
// of the furthest byte the reader looked at: `size` when it ran into the
// end of the text.  `release`, when given, is told about dead stretches
// of the text (TextRelease).  `cancel`, the caller's flag when not null,
// is read once per kCancelInterval of text parsed, at a member or value
// boundary; once set, the reader throws Cancelled (text/cancel_check.h).
// `report`, when given, is filled as ReadReport says.  `numbers`: how
// the tree keeps numbers.  Fixed16 and Shortest keep every number as a
// double (Fixed16 with its 16 digits when it rounds them while reading);
// Source keeps a number that strict JSON would accept as its text (a view
// into the text, JsonValue::make_number_text) and every other as a
// double.  Under Fixed16 the report's findings also get the numbers whose
// 16-digit text reads back as another double.
bool parse_object(char* text, size_t size, JsonArena& arena, JsonValue& root, JsonShape* shape = nullptr,
                  size_t* examined = nullptr, const TextRelease* release = nullptr, const int* cancel = nullptr,
                  ReadReport* report = nullptr, NumberMode numbers = NumberMode::Fixed16);
bool parse_array(char* text, size_t size, JsonArena& arena, JsonValue& root, JsonShape* shape = nullptr,
                 size_t* examined = nullptr, const TextRelease* release = nullptr, const int* cancel = nullptr,
                 ReadReport* report = nullptr, NumberMode numbers = NumberMode::Fixed16);

}  // namespace velmora
