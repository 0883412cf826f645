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

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "json/json_lexer.h"
#include "json/member_sort.h"
#include "json/number_token.h"
#include "json/read_cases.h"
#include "json/refusal_reasons.h"
#include "json/scratch_stack.h"
#include "json/shortest_digits.h"
#include "json/sixteen_digits.h"
#include "text/cancel_check.h"

namespace velmora {

namespace {

using json_lexer::Cursor;
using json_lexer::TextEnded;

// A number this long or shorter has at most as many significant digits,
// and every decimal of at most 15 significant digits reads as a double
// whose 16-digit text reads back as that double, unless that double is a
// power of two: the gap to the next double below is then the shorter, and
// the 16-digit rounding may fall into it short of the half-way point
// (6.237000967296e290 reads as 2^966, written 6.237000967295999e+290).
constexpr ptrdiff_t kShortNumber = 15;

// A branch the compiler is to lay out of the hot path (a function would
// lose the hint).
#if defined(__GNUC__)
#define VELMORA_UNLIKELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#else
#define VELMORA_UNLIKELY(condition) (condition)
#endif

// Whether v's mantissa bits are all zero: a power of two, or zero.
inline bool power_of_two_or_zero(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits << 12) == 0;
}

struct Frame {
    bool is_object;
    size_t first;  // index of its first child in the scratch stack
    const char* key = nullptr;  // object: the key whose value is being read
    size_t key_length = 0;
};

class Reader {
public:
    Reader(char* text, size_t size, JsonArena& arena, const TextRelease* release, const int* cancel, bool note,
           NumberMode numbers)
        : cursor_{text, text + size}, arena_(arena), release_(release && release->release ? release : nullptr),
          kept_(text), gap_(release_ ? static_cast<ptrdiff_t>(kTextReleaseMinimum) : PTRDIFF_MAX), cancel_(cancel),
          numbers_(numbers) {
        if (note) notes_ = &cases_;
    }

    bool read_root(bool is_object, JsonValue& root);
    // After a refusal: the cursor never moves back past a byte it has
    // looked at except where the lexer noted that byte, and the last step
    // looked at the byte under the cursor.
    size_t examined(const char* text) const {
        const char* at = cursor_.furthest > cursor_.p ? cursor_.furthest : cursor_.p;
        return static_cast<size_t>(at - text);
    }
    // After a parsed root: the stretch since the last string, which
    // nothing reads again either.
    void release_tail() {
        if (release_) release_before(cursor_.p);
    }
    size_t scratch_bytes() const {
        return values_.reserved_bytes() + members_.reserved_bytes() + frames_.capacity() * sizeof(Frame);
    }
    // After a parsed root: the cases in what is written noted as findings,
    // and the first byte after the root that is no whitespace or comment.
    void note_findings(const JsonValue& root, const char* text, size_t base, Findings& findings);
    // After a refusal: why.  Each step that fails tells what it expected;
    // the reason kept is the first one told at the furthest byte looked
    // at, where the refusal is reported.
    const char* reason() const { return reason_ ? reason_ : refusal::kValue; }
    void ran_into_end(const TextEnded& ended) { reason_ = ended.in_string ? refusal::kString : refusal::kEnd; }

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
    // A step failed for want of what `expected` names; only on refusals.
    void refuse(const char* expected);
    // A number that failed to read at the cursor: which way.
    const char* refused_number() const;
    void count(const JsonValue& value);
    void store(const JsonValue& value);
    // Written a half at a time, as the value was (see push_room).
    void push_value(const JsonValue& value) {
        JsonValue* slot = values_.push_room();
        slot->bits = value.bits;
        slot->meta = value.meta;
    }
    JsonValue close_top();
    void discard_top();
    // A string in place, its quote at the cursor; the stretch before it
    // goes back first when it is long enough.
    void read_string(char*& start, size_t& length) {
        if (cursor_.p - kept_ >= gap_) release_before(cursor_.p);
        json_lexer::parse_string(cursor_, start, length, notes_);
        kept_ = cursor_.p + kKeptPastString;
    }
    // The whole pages from kept_ to `end`, when they make a long enough
    // run.
    void release_before(const char* end);
    // A number read from `start` to the cursor, when the mode or its
    // length asks for more than its double (see start_value).
    JsonValue number_value(const char* start, double number);

    Cursor cursor_;
    JsonArena& arena_;
    const TextRelease* release_;
    // Past the last string in the text and the bytes kept after it (the
    // text's start at first): the tree needs nothing between it and the
    // cursor.
    const char* kept_;
    // The gap from kept_ worth a look: never, without a release hook.
    ptrdiff_t gap_;
    CancelCheck cancel_;
    std::vector<Frame> frames_;
    ScratchStack<JsonValue> values_;
    ScratchStack<JsonMember> members_;

public:
    JsonShape shape_;

    // After a parsed root: the numbers the default rule changes.
    void note_numbers(const char* text, size_t base, Findings& findings) const {
        if (number_changes_)
            findings.note(Finding::Number, base + static_cast<size_t>(first_number_change_ - text), number_changes_);
    }

private:
    const NumberMode numbers_;
    // Numbers whose 16-digit text reads back as another double, and the
    // first of them (the last number looked at while there is none).
    size_t number_changes_ = 0;
    const char* first_number_change_ = nullptr;
    // At the end of the class: members in the middle moved the busy ones
    // and cost the reader several per cent.
    ReadCases cases_;
    ReadCases* notes_ = nullptr;  // &cases_ when cases are noted
    const char* reason_ = nullptr;
    const char* reason_at_ = nullptr;
    // Something read was left out of the tree: a failed member or container.
    bool left_out_ = false;
};

bool Reader::match(char token) {
    return json_lexer::skip_space_and_comments(cursor_) == token && (++cursor_.p, true);
}

#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
void Reader::refuse(const char* expected) {
    const char* at = cursor_.furthest > cursor_.p ? cursor_.furthest : cursor_.p;
    if (reason_ && at <= reason_at_) return;
    // A '/' where a token should be is no comment the reader knows.
    if (cursor_.p[0] == '/' && cursor_.p[1] != '/') expected = refusal::kSlash;
    reason_ = expected;
    reason_at_ = at;
}

const char* Reader::refused_number() const {
    const char* q = cursor_.p;
    if (*q == '+' || *q == '-') ++q;
    bool digits = false;
    for (; *q >= '0' && *q <= '9'; ++q) digits = true;
    if (*q == '.') {
        for (++q; *q >= '0' && *q <= '9'; ++q) digits = true;
    }
    if (!digits) return refusal::kValue;
    if (*q == 'e' || *q == 'E') {
        ++q;
        if (*q == '+' || *q == '-') ++q;
        if (*q < '0' || *q > '9') return refusal::kExponent;
    }
    // The syntax held: only the magnitude can have failed.
    return refusal::kNumberTooLarge;
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline Reader::Start Reader::open_container(bool is_object, JsonValue& value) {
    if (!match(is_object ? '{' : '[')) return Start::Failed;
    if (match(is_object ? '}' : ']')) {
        value = is_object ? JsonValue::make_object({}) : JsonValue::make_array({});
        return Start::Value;
    }
    // Field by field (see ScratchStack::push_room): a frame built whole on
    // the stack would be copied with loads wider than its stores.
    Frame& frame = frames_.emplace_back();
    frame.is_object = is_object;
    frame.first = is_object ? members_.size() : values_.size();
    if (frames_.size() > shape_.max_depth) shape_.max_depth = frames_.size();
    return Start::Opened;
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline Reader::Start Reader::start_value(JsonValue& value) {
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
            read_string(start, length);
            value = JsonValue::make_string(start, length);
            return Start::Value;
        }
        case 't':
            if (!json_lexer::match_word(cursor_, "true", 4)) return refuse(refusal::kValue), Start::Failed;
            value = JsonValue::make_boolean(true);
            return Start::Value;
        case 'f':
            if (!json_lexer::match_word(cursor_, "false", 5)) return refuse(refusal::kValue), Start::Failed;
            value = JsonValue::make_boolean(false);
            return Start::Value;
        case 'n':
            if (!json_lexer::match_word(cursor_, "null", 4)) return refuse(refusal::kValue), Start::Failed;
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
            const char* const start = cursor_.p;
            double number;
            if (!json_lexer::parse_number(cursor_, number)) return refuse(refused_number()), Start::Failed;
            // A number of at most kShortNumber bytes that is not a power
            // of two has a 16-digit text that reads back as its double:
            // under the default mode there is nothing more to do.
            value = JsonValue::make_number(number);
            // Told unlikely, so that the call stays out of the loop's way
            // (as a plain branch it cost a quarter of the time on a
            // document of short numbers and strings).
            if (VELMORA_UNLIKELY(numbers_ != NumberMode::Fixed16 || cursor_.p - start > kShortNumber ||
                                 power_of_two_or_zero(number)))
                value = number_value(start, number);
            return Start::Value;
        }
    }
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
JsonValue Reader::number_value(const char* start, double number) {
    switch (numbers_) {
        case NumberMode::Fixed16: {
            // Finding whether its 16-digit rounding reads back mostly
            // finds that rounding too: the writer then only lays it out.
            uint64_t sixteen = 0;
            int exponent = 0;
            int reads_back = -1;
#if defined(__SIZEOF_INT128__)
            if (number != 0) {
                const decimal::BinaryNumber b = decimal::binary_parts(number < 0 ? -number : number);
                if (!decimal::round_to_16_digits(b.mantissa, b.exponent, sixteen, exponent, &reads_back,
                                                 b.lower_gap_halved))
                    sixteen = 0;
            }
#endif
            if (reads_back < 0) reads_back = decimal::sixteen_digits_read_back(number);
            // Tallied without a branch on the outcome, which the data
            // would often mispredict; handed to the findings at the end.
            const bool changes = !reads_back;
            if (number_changes_ == 0) first_number_change_ = start;
            number_changes_ += changes;
            if (sixteen) {
                const int upper = exponent - decimal::decimal_exponent_estimate(number);
                if (upper == 0 || upper == 1) return JsonValue::make_number_sixteen(number, sixteen, upper);
            }
            break;
        }
        case NumberMode::Shortest:
            break;
        case NumberMode::Source:
            if (json_lexer::is_strict_json_number(start, cursor_.p)) {
                // Kept like a string: the stretch before it may go, its
                // bytes stay.
                if (start - kept_ >= gap_) release_before(start);
                kept_ = cursor_.p + kKeptPastString;
                return JsonValue::make_number_text(start, static_cast<size_t>(cursor_.p - start));
            }
            break;
    }
    return JsonValue::make_number(number);
}

void Reader::release_before(const char* end) {
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(kept_) + kTextReleasePage - 1) & ~(kTextReleasePage - 1);
    const uintptr_t stop = reinterpret_cast<uintptr_t>(end) & ~(kTextReleasePage - 1);
    if (stop > begin && stop - begin >= kTextReleaseMinimum)
        release_->release(release_->context, reinterpret_cast<char*>(begin), static_cast<size_t>(stop - begin));
}

void Reader::count(const JsonValue& value) {
    ++shape_.values;
    const JsonType type = value.type();
    const uint64_t depth = frames_.size();
    const uint64_t tabs = type == JsonType::Array || type == JsonType::Object ? 2 * depth : depth;
    shape_.indentation = shape_.indentation > UINT64_MAX - tabs ? UINT64_MAX : shape_.indentation + tabs;
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void Reader::store(const JsonValue& value) {
    count(value);
    Frame& top = frames_.back();
    if (top.is_object) {
        ++shape_.members;
        JsonMember* member = members_.push_room();
        member->key = top.key;
        member->key_length = top.key_length;
        member->value.bits = value.bits;
        member->value.meta = value.meta;
    } else {
        push_value(value);
    }
}

// Whether the members from `first` on have strictly ascending keys,
// looked at where they lie.
bool members_ascend(const ScratchStack<JsonMember>& members, size_t first) {
    const JsonMember* previous = nullptr;
    bool ascending = true;
    members.for_each_run(first, [&](const JsonMember* run, size_t n) {
        if (!ascending) return;
        ascending = (!previous || compare_keys(previous->key, previous->key_length, run->key, run->key_length) < 0) &&
                    members_in_order(run, n);
        previous = run + n - 1;
    });
    return ascending;
}

// Objects with more than kManyMembers members, when out of order, are
// sorted by records (see member_sort.h) straight from the scratch stack.
JsonValue Reader::close_top() {
    // The two fields needed, not a copy of the frame (see open_container).
    const struct {
        bool is_object;
        size_t first;
    } top = {frames_.back().is_object, frames_.back().first};
    frames_.pop_back();
    if (top.is_object) {
        const size_t n = members_.size() - top.first;
        if (n == 0) return JsonValue::make_object({});
        if (n > kManyMembers && !members_ascend(members_, top.first)) {
            const JsonObject o = sort_many_members(arena_, members_.view(top.first), n, notes_);
            members_.shrink_to(top.first);
            return JsonValue::make_object(o);
        }
        JsonMember* stored = allocate_members(arena_, n);
        members_.copy_out(top.first, stored);
        members_.shrink_to(top.first);
        return JsonValue::make_object(finish_object(arena_, stored, n, notes_));
    }
    const size_t n = values_.size() - top.first;
    if (n == 0) return JsonValue::make_array({});
    if (n > SIZE_MAX / sizeof(JsonValue)) throw std::bad_alloc();
    auto* items = static_cast<JsonValue*>(arena_.allocate(n * sizeof(JsonValue)));
    values_.copy_out(top.first, items);
    values_.shrink_to(top.first);
    return JsonValue::make_array({items, n});
}

void Reader::discard_top() {
    left_out_ = true;
    const Frame& top = frames_.back();
    if (top.is_object) {
        members_.shrink_to(top.first);
    } else {
        values_.shrink_to(top.first);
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
        // Once per member, container opened or closed: the caller's flag,
        // at every mark passed.
        cancel_.at(cursor_.p);
        if (step == Step::NextChild) {
            Frame& top = frames_.back();
            if (!top.is_object) {
                // The values of an array, the bulk of large documents, in
                // a loop of their own.
                for (;;) {
                    JsonValue value;
                    const Start started = start_value(value);
                    if (started != Start::Value) {
                        // An opened container's frame reads on; a failed
                        // slot ends the array's loop.
                        step = started == Start::Opened ? Step::NextChild : Step::LeaveLoop;
                        break;
                    }
                    count(value);
                    push_value(value);
                    cancel_.at(cursor_.p);
                    if (!match(',')) {
                        step = Step::LeaveLoop;
                        break;
                    }
                }
                continue;
            }
            // An object: a key and a colon before the value.
            const char next = json_lexer::skip_space_and_comments(cursor_);
            if (next != '"' && next != '\'') {
                step = next == '}' ? Step::LeaveLoop : Step::Fail;
                if (step == Step::Fail) refuse(refusal::kKey);
                continue;
            }
            char* key;
            size_t key_length;
            const size_t cases_before = cases_.size();
            read_string(key, key_length);
            if (cases_.size() != cases_before) cases_.mark_keys_from(cases_before);
            if (!match(':')) {
                refuse(refusal::kColon);
                step = Step::Fail;
                continue;
            }
            top.key = key;
            top.key_length = key_length;
            JsonValue value;
            const Start started = start_value(value);
            if (started == Start::Opened) continue;  // the new frame reads on
            if (started == Start::Failed) {
                step = Step::LeaveLoop;  // the slot (and its key) is dropped
                left_out_ = true;
                continue;
            }
            store(value);
            step = match(',') ? Step::NextChild : Step::LeaveLoop;
            continue;
        }

        JsonValue finished;
        if (step == Step::LeaveLoop) {
            if (!match(frames_.back().is_object ? '}' : ']')) {
                refuse(frames_.back().is_object ? refusal::kObjectNext : refusal::kArrayNext);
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

void Reader::note_findings(const JsonValue& root, const char* text, size_t base, Findings& findings) {
    // A repeated key's earlier value is left out too.
    bool all_kept = !left_out_;
    for (const ReadCase& r : cases_.records()) all_kept = all_kept && r.kind != CaseKind::DuplicateKey;
    note_written_cases(root, cases_, text, base, findings, all_kept);
    Cursor after = cursor_;
    for (;;) {
        json_lexer::skip_space(after);
        if (!json_lexer::skip_line_comment(after)) break;
    }
    if (*after.p != '\0') findings.note(Finding::AfterRoot, base + static_cast<size_t>(after.p - text));
}

bool parse_root(char* text, size_t size, JsonArena& arena, bool is_object, JsonValue& root, JsonShape* shape,
                size_t* examined, const TextRelease* release, const int* cancel, ReadReport* report,
                NumberMode numbers) {
    Findings* const findings = report ? report->findings : nullptr;
    Reader reader(text, size, arena, release, cancel, findings != nullptr, numbers);
    bool parsed = false;
    bool ended = false;
    try {
        parsed = reader.read_root(is_object, root);
        // Before the tail goes back: what follows the root is looked at.
        if (parsed && findings) {
            reader.note_findings(root, text, report->base, *findings);
            reader.note_numbers(text, report->base, *findings);
        }
        if (parsed) reader.release_tail();
    } catch (const TextEnded& end) {
        parsed = false;
        ended = true;
        reader.ran_into_end(end);
    }
    reader.shape_.scratch_bytes = reader.scratch_bytes();
    if (shape) *shape = reader.shape_;
    if (!parsed && examined) *examined = ended ? size : reader.examined(text);
    if (!parsed && report) report->reason = reader.reason();
    return parsed;
}

}  // namespace

bool parse_object(char* text, size_t size, JsonArena& arena, JsonValue& root, JsonShape* shape,
                  size_t* examined, const TextRelease* release, const int* cancel, ReadReport* report,
                  NumberMode numbers) {
    return parse_root(text, size, arena, true, root, shape, examined, release, cancel, report, numbers);
}

bool parse_array(char* text, size_t size, JsonArena& arena, JsonValue& root, JsonShape* shape,
                 size_t* examined, const TextRelease* release, const int* cancel, ReadReport* report,
                 NumberMode numbers) {
    return parse_root(text, size, arena, false, root, shape, examined, release, cancel, report, numbers);
}

}  // namespace velmora
