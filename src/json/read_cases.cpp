/*
 * Turns recorded cases into findings at their offsets in the text. Unless everything read was
 * kept, it sorts the records by witness address, walks the tree from the root and looks up keys
 * and string values by pointer, so strings match by address, not by content. The sort reorders the
 * caller's records in place.
 */
#include "json/read_cases.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace velmora {

namespace {

Finding finding_of(CaseKind kind) {
    switch (kind) {
        case CaseKind::Control:
        case CaseKind::NonCharacter: return Finding::XmlCharacter;
        case CaseKind::NotUtf8: return Finding::NotUtf8;
        case CaseKind::Surrogate: return Finding::Surrogate;
        case CaseKind::DuplicateKey: break;
    }
    return Finding::DuplicateKey;
}

}  // namespace

void note_written_cases(const JsonValue& root, ReadCases& cases, const char* text, size_t base, Findings& findings,
                        bool all_kept) {
    std::vector<ReadCase>& records = cases.records();
    if (records.empty()) return;
    const auto note = [&](const ReadCase& r) {
        if (r.in_key && r.kind == CaseKind::Control) return;
        findings.note(finding_of(r.kind), base + static_cast<size_t>(r.at - text), r.count);
    };
    if (all_kept) {
        for (const ReadCase& r : records) note(r);
        return;
    }
    // std::less orders any two pointers, also those of unrelated strings.
    const std::less<const char*> before;
    // Sorting puts the records of one witness side by side for the binary search below; being
    // stable, it keeps them in the order they were recorded.
    std::stable_sort(records.begin(), records.end(),
                     [&before](const ReadCase& a, const ReadCase& b) { return before(a.witness, b.witness); });
    const char* const lowest = records.front().witness;
    const char* const highest = records.back().witness;
    const auto written = [&](const char* witness) {
        // The records are not empty here, so both ends exist; a string outside them skips the
        // binary search.
        if (before(witness, lowest) || before(highest, witness)) return;
        auto range = std::equal_range(records.begin(), records.end(), ReadCase{witness, nullptr, 0, CaseKind::Control},
                                      [&before](const ReadCase& a, const ReadCase& b) {
                                          return before(a.witness, b.witness);
                                      });
        for (auto r = range.first; r != range.second; ++r) note(*r);
    };
    // Depth first with a stack of its own: the tree may be as deep as the
    // text nests.
    struct Open {
        const JsonValue* value;
        size_t next;
    };
    std::vector<Open> open;
    // The root goes in unchecked, and whatever is not an object is read through array(), so it
    // must be a container.
    open.push_back({&root, 0});
    while (!open.empty()) {
        Open& top = open.back();
        const JsonValue& container = *top.value;
        const size_t size = container.count();
        if (top.next == size) {
            open.pop_back();
            continue;
        }
        // Advanced before the child is pushed, so that the container resumes at the next child
        // once this one is popped.
        const size_t i = top.next++;
        const JsonValue* child;
        if (container.type() == JsonType::Object) {
            const JsonMember& member = container.object().members[i];
            written(member.key);
            child = &member.value;
        } else {
            child = &container.array().items[i];
        }
        if (child->type() == JsonType::String) {
            written(child->chars);
        } else if (is_container(*child)) {
            open.push_back({child, 0});  // `top` is not used past this
        }
    }
}

}  // namespace velmora
