// The value tree of a parsed JSON document.
//
// Values are small plain records (16 bytes) that live in one JsonArena per
// document: destroying the arena releases the whole tree at once, whatever
// its depth.  Strings are views of bytes owned by someone else (the parser
// decodes them in place inside its text buffer); arrays and objects are
// views of contiguous runs of values or members in the arena.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace velmora {

enum class JsonType : int32_t {
    Number = 0,
    String = 1,
    Boolean = 2,
    Null = 3,
    Array = 4,
    Object = 5,
    Invalid = 6,
};

struct JsonValue;
struct JsonMember;

// Elements in document order.
struct JsonArray {
    const JsonValue* items = nullptr;
    size_t size = 0;
    const JsonValue* begin() const { return items; }
    const JsonValue* end() const;
};

// Members in ascending unsigned-byte key order, keys unique.
struct JsonObject {
    const JsonMember* members = nullptr;
    size_t size = 0;
    const JsonMember* begin() const { return members; }
    const JsonMember* end() const;
};

struct JsonValue {
    // Which member of the union is meaningful depends on the type; `meta`
    // packs the type (low 8 bits) with a string length, a container size,
    // or for a number: zero, the length of its text kept as written, or
    // its 16 digits (make_number_sixteen).
    union {
        double number;
        bool boolean;
        const char* chars;
        const JsonValue* items;
        const JsonMember* members;
        uint64_t bits;
    };
    uint64_t meta;

    JsonValue() : bits(0), meta(static_cast<uint64_t>(JsonType::Invalid)) {}

    JsonType type() const { return static_cast<JsonType>(meta & 0xFF); }
    size_t count() const { return static_cast<size_t>(meta >> 8); }

    std::string_view string() const { return {chars, count()}; }
    // A Number's text as written, empty when it was read as a double.
    std::string_view number_text() const {
        return meta >> 8 && !number_has_sixteen() ? std::string_view(chars, count()) : std::string_view();
    }
    JsonArray array() const { return {items, count()}; }
    JsonObject object() const { return {members, count()}; }

    static JsonValue make_number(double d) {
        JsonValue v;
        v.number = d;
        v.meta = static_cast<uint64_t>(JsonType::Number);
        return v;
    }
    // A number kept as it was written (NumberMode::Source): its bytes,
    // never empty, in the text the reader was given.  A number read as a
    // double has a count of zero.
    static JsonValue make_number_text(const char* p, size_t n) {
        JsonValue v;
        v.chars = p;
        v.meta = static_cast<uint64_t>(JsonType::Number) | (static_cast<uint64_t>(n) << 8);
        return v;
    }
    // A double with its rounding to 16 significant digits, found while
    // reading: `digits` in [10^15, 10^16), the first at the decimal
    // exponent `sixteen_exponent_base(d) + upper`.
    static JsonValue make_number_sixteen(double d, uint64_t digits, bool upper) {
        JsonValue v;
        v.number = d;
        v.meta = static_cast<uint64_t>(JsonType::Number) |
                 ((kSixteenMark | static_cast<uint64_t>(upper) << 54 | digits) << 8);
        return v;
    }
    // Read from `meta` itself: count() has only a size_t's bits.
    bool number_has_sixteen() const { return (meta >> 8 & kSixteenMark) != 0; }
    uint64_t sixteen_digits() const { return meta >> 8 & ((uint64_t{1} << 54) - 1); }
    bool sixteen_upper() const { return (meta >> 62 & 1) != 0; }
    static constexpr uint64_t kSixteenMark = uint64_t{1} << 55;
    static JsonValue make_boolean(bool b) {
        JsonValue v;
        v.boolean = b;
        v.meta = static_cast<uint64_t>(JsonType::Boolean);
        return v;
    }
    static JsonValue make_null() {
        JsonValue v;
        v.meta = static_cast<uint64_t>(JsonType::Null);
        return v;
    }
    static JsonValue make_string(const char* p, size_t n) {
        JsonValue v;
        v.chars = p;
        v.meta = static_cast<uint64_t>(JsonType::String) | (static_cast<uint64_t>(n) << 8);
        return v;
    }
    static JsonValue make_array(JsonArray a) {
        JsonValue v;
        v.items = a.items;
        v.meta = static_cast<uint64_t>(JsonType::Array) | (static_cast<uint64_t>(a.size) << 8);
        return v;
    }
    static JsonValue make_object(JsonObject o) {
        JsonValue v;
        v.members = o.members;
        v.meta = static_cast<uint64_t>(JsonType::Object) | (static_cast<uint64_t>(o.size) << 8);
        return v;
    }
};

struct JsonMember {
    const char* key;
    size_t key_length;
    JsonValue value;
    std::string_view key_view() const { return {key, key_length}; }
};

inline bool is_container(const JsonValue& v) { return v.type() == JsonType::Array || v.type() == JsonType::Object; }

inline const JsonValue* JsonArray::end() const { return items + size; }
inline const JsonMember* JsonObject::end() const { return members + size; }

// Byte-wise key order: unsigned bytes over the common length, then the
// shorter key first.
inline int compare_keys(const char* a, size_t an, const char* b, size_t bn) {
    const size_t n = an < bn ? an : bn;
    // Keys mostly differ in their first byte: no call for those.
    if (n && a[0] != b[0]) return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
    const int c = n ? std::memcmp(a, b, n) : 0;
    if (c != 0) return c;
    return an < bn ? -1 : (an > bn ? 1 : 0);
}

// A bump allocator owning every array and object of one document.  Throws
// std::bad_alloc when memory runs out.
class JsonArena {
public:
    JsonArena() = default;
    JsonArena(const JsonArena&) = delete;
    JsonArena& operator=(const JsonArena&) = delete;
    ~JsonArena();

    void* allocate(size_t bytes);  // 8-aligned
    // Sizes the first block for a tree of about `bytes`, before anything
    // is allocated (later it does nothing): whole pages, at least the usual
    // first block and at most the largest.  Blocks still double from there.
    void expect(size_t bytes);
    // The bytes of every block taken so far, used or not.
    size_t reserved() const { return reserved_; }

private:
    struct Block;
    Block* head_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    size_t next_block_size_ = kFirstBlock;
    size_t reserved_ = 0;

public:
    static constexpr size_t kFirstBlock = 64 * 1024;
    static constexpr size_t kLargestBlock = size_t{64} << 20;
};

// Room in the arena for n members.
JsonMember* allocate_members(JsonArena& arena, size_t n);

// Whether the keys strictly ascend: such members are an object as they are.
bool members_in_order(const JsonMember* members, size_t n);

class ReadCases;

// Finishes members copied into the arena in document order as an object:
// members are sorted by key and, for a repeated key, the last value
// replaces the earlier ones.  They are ordered where they are, except that
// many members out of order are gathered in key order into new room in the
// arena.  Each repetition is noted in `cases`, when given
// (note_repeated_keys).
JsonObject finish_object(JsonArena& arena, JsonMember* stored, size_t n, ReadCases* cases = nullptr);

// Notes in `cases` the members members[first + 1] to members[last - 1] of a
// run of twins, each a repetition of the key whose value members[last - 1]
// keeps: at the opening quote of each key given again.
template <class Members>
void note_repeated_keys(ReadCases& cases, const Members& members, size_t first, size_t last);

}  // namespace velmora
