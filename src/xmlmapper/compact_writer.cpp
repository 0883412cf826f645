// The document's own Accept() recurses once per level; this walk keeps its
// open containers on the heap and drives the same compact writer.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <vector>

#include "xmlmapper/tree_to_json.h"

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
