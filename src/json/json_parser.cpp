// The grammar of the permissive reader, driven by a heap stack of open
// containers instead of recursion.
//
// Each open container is a frame; its finished children wait in one shared
// scratch stack (values for arrays, members for objects) and are copied
// into the arena, exactly sized, when the container closes.  A child that
// fails does not fail its container at once: the container leaves its loop
// and then needs its closing bracket, exactly as a recursive reader would
// behave.  An array that fails where a value was expected is retried as an
// object from the point where it stopped.
#include "json/json_parser.h"

#include <vector>

#include "json/json_lexer.h"

namespace velmora {

namespace {

using json_lexer::Cursor;
using json_lexer::TextEnded;

struct Frame {
    bool is_object;
    size_t first;  // index of its first child in the scratch stack
    const char* key = nullptr;  // object: the key whose value is being read
    size_t key_length = 0;
};

class Reader {
public:
    Reader(char* text, size_t size, JsonArena& arena) : cursor_{text, text + size}, arena_(arena) {}

    bool read_root(bool is_object, JsonValue& root);

private:
    enum class Start { Value, Opened, Failed };

    // Alternatives of a value, in order: string, number, true, false, null
    // (or an empty slot before a comma), array, object.  A container is
    // only opened here; its frame reads the rest.
    Start start_value(JsonValue& value);
    // Consumes the opening bracket and either finds the container empty
    // (a finished value) or pushes its frame.
    Start open_container(bool is_object, JsonValue& value);
    bool match(char token);
    void store(const JsonValue& value);
    JsonValue close_top();
    void discard_top();

    Cursor cursor_;
    JsonArena& arena_;
    std::vector<Frame> frames_;
    std::vector<JsonValue> values_;
    std::vector<JsonMember> members_;

public:
    JsonShape shape_;
};

bool Reader::match(char token) {
    return json_lexer::skip_space_and_comments(cursor_) == token && (++cursor_.p, true);
}

Reader::Start Reader::open_container(bool is_object, JsonValue& value) {
    if (!match(is_object ? '{' : '[')) return Start::Failed;
    if (match(is_object ? '}' : ']')) {
        value = is_object ? JsonValue::make_object({}) : JsonValue::make_array({});
        return Start::Value;
    }
    frames_.push_back(Frame{is_object, is_object ? members_.size() : values_.size()});
    if (frames_.size() > shape_.max_depth) shape_.max_depth = frames_.size();
    return Start::Opened;
}

Reader::Start Reader::start_value(JsonValue& value) {
    // The alternatives are tried in their order (string, number, true,
    // false, null or an empty slot before a comma, array, object), but each
    // can only succeed on its own first byte, so that byte picks the one
    // worth trying; the others would fail without consuming anything.
    const char next = json_lexer::skip_space_and_comments(cursor_);
    switch (next) {
        case '"':
        case '\'': {
            char* start;
            size_t length;
            json_lexer::parse_string(cursor_, start, length);
            value = JsonValue::make_string(start, length);
            return Start::Value;
        }
        case 't':
            if (!json_lexer::match_word(cursor_, "true", 4)) return Start::Failed;
            value = JsonValue::make_boolean(true);
            return Start::Value;
        case 'f':
            if (!json_lexer::match_word(cursor_, "false", 5)) return Start::Failed;
            value = JsonValue::make_boolean(false);
            return Start::Value;
        case 'n':
            if (!json_lexer::match_word(cursor_, "null", 4)) return Start::Failed;
            value = JsonValue::make_null();
            return Start::Value;
        case ',':
            value = JsonValue::make_null();
            return Start::Value;
        case '[':
            return open_container(false, value);
        case '{':
            return open_container(true, value);
        default: {
            double number;
            if (!json_lexer::parse_number(cursor_, number)) return Start::Failed;
            value = JsonValue::make_number(number);
            return Start::Value;
        }
    }
}

void Reader::store(const JsonValue& value) {
    ++shape_.values;
    Frame& top = frames_.back();
    if (top.is_object) {
        members_.push_back(JsonMember{top.key, top.key_length, value});
    } else {
        values_.push_back(value);
    }
}

JsonValue Reader::close_top() {
    const Frame top = frames_.back();
    frames_.pop_back();
    if (top.is_object) {
        const JsonObject o = make_object(arena_, members_.data() + top.first, members_.size() - top.first);
        members_.resize(top.first);
        return JsonValue::make_object(o);
    }
    const JsonArray a = make_array(arena_, values_.data() + top.first, values_.size() - top.first);
    values_.resize(top.first);
    return JsonValue::make_array(a);
}

void Reader::discard_top() {
    const Frame& top = frames_.back();
    if (top.is_object) {
        members_.resize(top.first);
    } else {
        values_.resize(top.first);
    }
    frames_.pop_back();
}

bool Reader::read_root(bool is_object, JsonValue& root) {
    switch (open_container(is_object, root)) {
        case Start::Value: return true;
        case Start::Failed: return false;
        case Start::Opened: break;
    }
    // What the top frame does next.
    enum class Step { NextChild, LeaveLoop, Fail };
    Step step = Step::NextChild;
    for (;;) {
        if (step == Step::NextChild) {
            Frame& top = frames_.back();
            if (top.is_object) {
                const char next = json_lexer::skip_space_and_comments(cursor_);
                if (next != '"' && next != '\'') {
                    step = next == '}' ? Step::LeaveLoop : Step::Fail;
                    continue;
                }
                char* key;
                size_t key_length;
                json_lexer::parse_string(cursor_, key, key_length);
                if (!match(':')) {
                    step = Step::Fail;
                    continue;
                }
                top.key = key;
                top.key_length = key_length;
            }
            JsonValue value;
            const Start started = start_value(value);
            if (started == Start::Opened) continue;  // the new frame reads on
            if (started == Start::Failed) {
                step = Step::LeaveLoop;  // the slot (and its key) is dropped
                continue;
            }
            store(value);
            step = match(',') ? Step::NextChild : Step::LeaveLoop;
            continue;
        }

        JsonValue finished;
        if (step == Step::LeaveLoop) {
            if (!match(frames_.back().is_object ? '}' : ']')) {
                step = Step::Fail;
                continue;
            }
            finished = close_top();
            if (frames_.empty()) {
                root = finished;
                return true;
            }
        } else {  // Step::Fail
            const bool was_array = !frames_.back().is_object;
            discard_top();
            if (frames_.empty()) return false;
            // A failed object fails its slot; a failed array gets a second
            // chance as an object, read from where the array stopped.
            const Start retried = was_array ? open_container(true, finished) : Start::Failed;
            if (retried == Start::Opened) {
                step = Step::NextChild;
                continue;
            }
            if (retried == Start::Failed) {
                step = Step::LeaveLoop;
                continue;
            }
        }
        store(finished);
        step = match(',') ? Step::NextChild : Step::LeaveLoop;
    }
}

bool parse_root(char* text, size_t size, JsonArena& arena, bool is_object, JsonValue& root, JsonShape* shape) {
    Reader reader(text, size, arena);
    bool parsed = false;
    try {
        parsed = reader.read_root(is_object, root);
    } catch (const TextEnded&) {
        parsed = false;
    }
    if (shape) *shape = reader.shape_;
    return parsed;
}

}  // namespace

bool parse_object(char* text, size_t size, JsonArena& arena, JsonValue& root, JsonShape* shape) {
    return parse_root(text, size, arena, true, root, shape);
}

bool parse_array(char* text, size_t size, JsonArena& arena, JsonValue& root, JsonShape* shape) {
    return parse_root(text, size, arena, false, root, shape);
}

}  // namespace velmora
