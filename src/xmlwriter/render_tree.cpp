#include "xmlwriter/render_tree.h"

#include <vector>

#include "xmlwriter/jsonx_lines.h"
#include "xmlwriter/markup_out.h"
#include "xmlwriter/number_text.h"
#include "xmlwriter/tags.h"

namespace velmora {
namespace xmlwriter_detail {

namespace {

// Sums bounds, going to "too big for a raw line" instead of overflowing.
struct LineBound {
    uint64_t total = 0;
    void add(uint64_t n, uint64_t factor = 1) {
        if (n > kRawLineLimit || total > kRawLineLimit) {
            total = kRawLineLimit + 1;
            return;
        }
        total += n * factor;
    }
    bool fits() const { return total <= kRawLineLimit; }
};

template <class Write>
void emit(TextSink& sink, const LineBound& bound, Write&& write) {
    if (bound.fits()) {
        sink.reserve(static_cast<size_t>(bound.total));
        RawOut out{sink.cursor};
        write(out);
        sink.cursor = out.p;
    } else {
        SinkOut out{sink};
        write(out);
    }
}

// The pieces of a value written on one line: number, string, boolean, and
// null (which stands for every other kind too).
struct Leaf {
    char letter;
    std::string_view text;        // element text
    bool text_is_markup;          // text still needs the markup table (kMarkupTable)
    std::string_view value_text;  // for the JElementWithValue attribute
    char number[kNumberTextMax];
};

void describe_leaf(const JsonValue& v, NumberMode numbers, Leaf& leaf) {
    leaf.letter = type_letter(v.type());
    leaf.text_is_markup = false;
    switch (v.type()) {
        case JsonType::Number:
            leaf.text = number_value_text(v, numbers, leaf.number);
            break;
        case JsonType::String:
            leaf.text = v.string();
            leaf.text_is_markup = true;
            break;
        case JsonType::Boolean:
            leaf.text = v.boolean ? std::string_view("true") : std::string_view("false");
            break;
        default:
            leaf.text = {};
            break;
    }
    leaf.value_text = leaf.text;
}

void write_leaf(TextSink& sink, XmlFormat format, bool crlf, uint64_t depth, std::string_view name,
                const JsonValue& v, NumberMode numbers) {
    Leaf leaf;
    describe_leaf(v, numbers, leaf);
    // Only a named value in this dialect shows its text in an attribute.
    const std::string_view value_text =
        format == XmlFormat::JElementWithValue && !name.empty() ? leaf.value_text
                                                                : std::string_view();
    LineBound bound;
    bound.add(depth);
    bound.add(kOpenTagFixedMax + kCloseTagFixedMax + 2);
    bound.add(name.size(), kNameOpenTagGrowth + 1);
    bound.add(value_text.size(), kAttributeMaxGrowth);
    bound.add(leaf.text.size(), leaf.text_is_markup ? kMarkupMaxGrowth : 1);

    if (leaf.letter == '0') {
        // No end tag: the start tag closes itself.
        emit(sink, bound, [&](auto& out) {
            out.fill('\t', depth);
            write_open_tag(out, format, '0', name, " /", std::string_view());
            out.line_end(crlf);
        });
        return;
    }
    emit(sink, bound, [&](auto& out) {
        out.fill('\t', depth);
        write_open_tag(out, format, leaf.letter, name, std::string_view(), value_text);
        if (leaf.text_is_markup) {
            write_markup(out, leaf.text, crlf);
        } else {
            out.bytes(leaf.text);
        }
        write_close_tag(out, format, leaf.letter, name);
        out.line_end(crlf);
    });
}

void write_open_line(TextSink& sink, XmlFormat format, bool crlf, uint64_t depth, char letter,
                     std::string_view name, std::string_view extra_attributes) {
    LineBound bound;
    bound.add(depth);
    bound.add(kOpenTagFixedMax + 2);
    bound.add(name.size(), kNameOpenTagGrowth);
    bound.add(extra_attributes.size());
    emit(sink, bound, [&](auto& out) {
        out.fill('\t', depth);
        // A container's own value attribute, in JElementWithValue, is empty.
        write_open_tag(out, format, letter, name, extra_attributes, std::string_view());
        out.line_end(crlf);
    });
}

void write_close_line(TextSink& sink, XmlFormat format, bool crlf, uint64_t depth, char letter,
                      std::string_view name) {
    LineBound bound;
    bound.add(depth);
    bound.add(kCloseTagFixedMax + 2);
    bound.add(name.size());
    emit(sink, bound, [&](auto& out) {
        out.fill('\t', depth);
        write_close_tag(out, format, letter, name);
        out.line_end(crlf);
    });
}

// A container whose start tag is written and whose children are being
// written; `next` is the index of the next child.
struct Frame {
    const JsonValue* container;
    size_t next;
    std::string_view name;
};

// Fills the new frame field by field: a frame built on the stack in
// 8-byte halves and copied in whole 16-byte moves stalls the processor,
// which cannot forward the halves to the wider loads.
void push_frame(std::vector<Frame>& stack, const JsonValue* container, std::string_view name) {
    Frame& frame = stack.emplace_back();
    frame.container = container;
    frame.next = 0;
    frame.name = name;
}

}  // namespace

void render_tree(TextSink& sink, XmlFormat format, LineEnd line_end, uint64_t depth, std::string_view name,
                 const JsonValue& value, std::string_view extra_attributes, NumberMode numbers) {
    const bool crlf = line_end == LineEnd::CrLf;
    const bool jsonx = format == XmlFormat::Jsonx;
    if (!is_container(value)) {
        // Only containers carry the caller's extra attributes.
        write_leaf(sink, format, crlf, depth, name, value, numbers);
        return;
    }
    std::vector<Frame> stack;
    stack.reserve(32);
    write_open_line(sink, format, crlf, depth, type_letter(value.type()), name, extra_attributes);
    stack.push_back({&value, 0, name});
    while (!stack.empty()) {
        Frame& top = stack.back();
        const JsonValue& container = *top.container;
        // The frame's own lines sit at depth + (its position in the stack).
        const uint64_t child_depth = depth + stack.size();
        if (top.next == container.count()) {
            if (!jsonx || stack.size() == 1 ||
                !write_jsonx_close_line(sink, crlf, child_depth - 1, container.type()))
                write_close_line(sink, format, crlf, child_depth - 1, type_letter(container.type()), top.name);
            stack.pop_back();
            continue;
        }
        if (jsonx && container.type() == JsonType::Array) {
            // Runs of leaves, the bulk of large arrays, in a loop of their
            // own.
            const JsonValue* const items = container.items;
            const size_t count = container.count();
            size_t next = top.next;
            while (next < count && !is_container(items[next]) &&
                   write_jsonx_leaf(sink, crlf, child_depth, std::string_view(), items[next], numbers))
                ++next;
            top.next = next;
            if (next == count) continue;
        }
        const size_t i = top.next++;
        const JsonValue* child;
        std::string_view child_name;
        if (container.type() == JsonType::Array) {
            child = &container.items[i];
        } else {
            const JsonMember& member = container.members[i];
            child = &member.value;
            child_name = member.key_view();
#if defined(__GNUC__)
            // Members are in key order, their keys and strings scattered
            // over the text in document order: ask for the bytes a few
            // members ahead before they are needed.
            if (i + 8 < container.count()) {
                __builtin_prefetch(container.members[i + 8].key);
                if (container.members[i + 8].value.type() == JsonType::String)
                    __builtin_prefetch(container.members[i + 8].value.chars);
            }
#endif
        }
        if (is_container(*child)) {
            if (!jsonx || !write_jsonx_open_line(sink, crlf, child_depth, child_name, child->type()))
                write_open_line(sink, format, crlf, child_depth, type_letter(child->type()), child_name,
                                std::string_view());
            push_frame(stack, child, child_name);  // `top` is not used past this
        } else if (!jsonx || !write_jsonx_leaf(sink, crlf, child_depth, child_name, *child, numbers)) {
            write_leaf(sink, format, crlf, child_depth, child_name, *child, numbers);
        }
    }
}

}  // namespace xmlwriter_detail
}  // namespace velmora
