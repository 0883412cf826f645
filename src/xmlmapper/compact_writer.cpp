// The document's own Accept() recurses once per level; this walk keeps its
// open containers on the heap and drives the same compact writer.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

#include "xmlmapper/tree_to_json.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

// The writer copies the bytes of a string that need no escape one at a
// time, unless told how to find them faster for its output type (RapidJSON
// does so only for its default buffer).  This is that for the mapping's
// buffer: sixteen bytes at a time, up to the first quotation mark, reverse
// solidus or control byte, never reading past the string.
namespace rapidjson {
template <>
inline bool Writer<velmora::MappedTextBuffer, UTF8<>, UTF8<>, velmora::CheckedAllocator>::ScanWriteUnescapedString(
    StringStream& is, size_t length) {
    const char* p = is.src_;
    const char* const end = is.head_ + length;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(x, last_control), last_control);
        const __m128i special =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)), control);
        const int mask = _mm_movemask_epi8(special);
        // Room for the whole string, escaped, was reserved before the scan.
        const size_t plain = mask ? static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask))) : 16;
        std::memcpy(os_->PushUnsafe(plain), p, plain);
        p += plain;
        if (mask) {
            is.src_ = p;
            return true;
        }
    }
    // The last bytes, fewer than sixteen: most strings of a document are
    // that short.
    const char* run = p;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\') break;
        ++p;
    }
    if (p > run) std::memcpy(os_->PushUnsafe(static_cast<size_t>(p - run)), run, static_cast<size_t>(p - run));
    is.src_ = p;
    return p < end;
}
}  // namespace rapidjson
#endif

namespace velmora {

namespace {

// The writer's buffer is handed on to the sink whenever it holds this
// much, so the whole text is never held twice.
constexpr size_t kPiece = 256 * 1024;

}  // namespace

void write_compact(const MappedValue& root, TextSink& sink) {
    using Value = MappedValue;
    MappedTextBuffer buffer;
    rapidjson::Writer<MappedTextBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, CheckedAllocator> writer(buffer);
    auto pass_on = [&] {
        sink.append(buffer.GetString(), buffer.GetSize());
        buffer.Clear();
    };
    struct Open {
        const Value* container;
        rapidjson::SizeType next;
    };
    std::vector<Open> open;
    // The mapping produces objects, arrays, strings and null only.
    auto start = [&](const Value& v) {
        if (v.IsObject()) {
            writer.StartObject();
            open.push_back({&v, 0});
        } else if (v.IsArray()) {
            writer.StartArray();
            open.push_back({&v, 0});
        } else if (v.IsString()) {
            writer.String(v.GetString(), v.GetStringLength());
        } else {
            writer.Null();
        }
        if (buffer.GetSize() >= kPiece) pass_on();
    };
    start(root);
    while (!open.empty()) {
        Open& top = open.back();
        const Value& c = *top.container;
        if (c.IsObject()) {
            if (top.next == c.MemberCount()) {
                writer.EndObject(c.MemberCount());
                open.pop_back();
                continue;
            }
            const Value::Member& m = c.MemberBegin()[top.next++];
            writer.Key(m.name.GetString(), m.name.GetStringLength());
            start(m.value);  // `top` is not used past this
        } else {
            if (top.next == c.Size()) {
                writer.EndArray(c.Size());
                open.pop_back();
                continue;
            }
            start(c[top.next++]);
        }
    }
    pass_on();
}

}  // namespace velmora
