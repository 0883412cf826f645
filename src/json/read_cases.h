// What the JSON reader saw that the XML written from its tree may not
// carry faithfully, held until the parse is over.
//
// A case found in a string, or a key given twice, only matters when the
// string or the object ends up in the tree that is written: a repeated
// key's earlier value, a member whose value failed, an array given up and
// read again as an object all leave strings behind.  So each case is kept
// with a witness, the first byte of a string that must be in the tree for
// the case to count (the string itself; for a repeated key, the key that
// is kept), and only once the root has parsed are the cases whose witness
// the tree holds noted as findings.  Clean text makes no case: none of
// this costs anything there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "json/json_value.h"
#include "text/findings.h"

namespace velmora {

enum class CaseKind : uint8_t {
    Control,       // a C0 control other than TAB, LF, CR (raw or escaped)
    NonCharacter,  // U+FFFE or U+FFFF
    NotUtf8,       // bytes that are not UTF-8
    Surrogate,     // an escaped surrogate without its other half
    DuplicateKey,  // a key given again in the same object
};

struct ReadCase {
    const char* witness;  // first byte of the string that must be written
    const char* at;       // in the text: where the first such case is
    size_t count;         // cases of this kind for this witness
    CaseKind kind;
    bool in_key = false;  // the witness is a key
};

// The cases of one parse.  A string adds at most one record per kind,
// whatever it holds: a text full of control bytes costs no memory per
// byte.
class ReadCases {
public:
    void note(CaseKind kind, const char* witness, const char* at) {
        // The records of one witness are the last ones, at most one per
        // kind.
        for (size_t i = cases_.size(); i-- > 0 && cases_[i].witness == witness;) {
            if (cases_[i].kind == kind) {
                ++cases_[i].count;
                return;
            }
        }
        cases_.push_back({witness, at, 1, kind});
    }
    // The records from `first` on are a key's.
    void mark_keys_from(size_t first) {
        for (size_t i = first; i < cases_.size(); ++i) cases_[i].in_key = true;
    }
    bool empty() const { return cases_.empty(); }
    size_t size() const { return cases_.size(); }
    std::vector<ReadCase>& records() { return cases_; }

private:
    std::vector<ReadCase> cases_;
};

template <class Members>
void note_repeated_keys(ReadCases& cases, const Members& members, size_t first, size_t last) {
    const char* const kept = members[last - 1].key;
    for (size_t i = first + 1; i < last; ++i) cases.note(CaseKind::DuplicateKey, kept, members[i].key - 1);
}

// Notes into `findings` the cases whose witness `root` holds, at offsets
// counted from `text` plus `base`.  A key is written with every control
// byte escaped, so only a string value's controls count.  `all_kept`: the
// reader left out nothing it read (no repeated key, no failed member, no
// container given up), so every witness is in the tree and it need not be
// walked.
void note_written_cases(const JsonValue& root, ReadCases& cases, const char* text, size_t base, Findings& findings,
                        bool all_kept);

}  // namespace velmora
