// The test twin's writer of a mapped document.  The document's own
// Accept() recurses once per level; this walk keeps its open containers on
// the heap and drives RapidJSON's compact writer over the library's sink
// (sink_writer.h), with RapidJSON's own byte-by-byte string scan: the twin
// of the library's sixteen-byte scan.
#include <vector>

#include "support/tree_to_json.h"
#include "xmlmapper/sink_writer.h"

namespace velmora {

namespace {

constexpr rapidjson::SizeType kStringsAhead = 4;

}  // namespace

void write_compact(const MappedValue& root, TextSink& sink) {
    using Value = MappedValue;
    SinkStream stream{&sink};
    PlainSinkWriter writer(stream);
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
            // The strings of a large object lie anywhere in the text: the
            // ones a few members on are fetched while this one is written.
            if (top.next + kStringsAhead < c.MemberCount()) {
                const Value::Member& later = c.MemberBegin()[top.next + kStringsAhead];
                __builtin_prefetch(later.name.GetString());
                if (later.value.IsString()) __builtin_prefetch(later.value.GetString());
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
            if (top.next + kStringsAhead < c.Size() && c[top.next + kStringsAhead].IsString())
                __builtin_prefetch(c[top.next + kStringsAhead].GetString());
            start(c[top.next++]);
        }
    }
}

}  // namespace velmora
