#include "convert/json_to_xml.h"

#include <cstring>

#include "json/refusal_reasons.h"
#include "xmlwriter/document_header.h"
#include "xmlwriter/line_end.h"
#include "xmlwriter/render_document.h"
#include "xmlwriter/size_bound.h"

namespace velmora {

// The tree of a text takes a good share of its size: its first block
// made a quarter of the text spares a small document the chain of doubling
// blocks up to it, and with it fresh pages on every call and a heap that
// holds more than the tree.  From 1 MiB on the blocks are as they were: for
// a big tree the doubling chain costs nothing, and a larger first block
// would only leave a larger tail half touched.
size_t first_block_hint(size_t text_size) {
    return text_size / 4 < kLargestBlockHint ? text_size / 4 : kLargestBlockHint;
}

namespace {

// What stands at `p`, a text's first byte that is neither a blank nor a
// bracket (the text goes on to a NUL).
const char* refused_start(const char* p) {
    if (*p == '"' || *p == '\'') return refusal::kRootString;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    if (*q == '.') ++q;
    if (*q >= '0' && *q <= '9') return refusal::kRootNumber;
    for (const char* word : {"true", "false", "null"}) {
        if (std::strncmp(p, word, std::strlen(word)) == 0) return refusal::kRootLiteral;
    }
    if (p[0] == '/' && (p[1] == '/' || p[1] == '*')) return refusal::kRootComment;
    return refusal::kRootOther;
}

}  // namespace

void JsonxDocument::read(char* text, size_t size, const TextRelease* release, const int* cancel) {
    // Editors on Windows start a UTF-8 file with a byte-order mark; as in
    // the XML reader, three bytes EF BB BF at the very start are skipped.
    size_t i = 0;
    if (size >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF)
        i = 3;
    // Every byte up to 0x20 before the root is skipped, not just JSON's
    // whitespace.
    while (i < size && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
    text_size_ = size;
    arena_.expect(first_block_hint(size));
    // Where no root opens, the byte that is not a bracket (or the end)
    // is as far as anything was read.
    size_t in_root = 0;
    ReadReport report;
    report.findings = settings_.findings;
    report.base = i;
    if (i < size && text[i] == '{') {
        has_root_ = parse_object(text + i, size - i, arena_, root_, &shape_, &in_root, release, cancel, &report,
                                 settings_.numbers);
    } else if (i < size && text[i] == '[') {
        has_root_ = parse_array(text + i, size - i, arena_, root_, &shape_, &in_root, release, cancel, &report,
                                settings_.numbers);
    } else {
        report.reason = i < size ? refused_start(text + i) : refusal::kEmpty;
    }
    examined_ = i + in_root;
    reason_ = has_root_ ? nullptr : report.reason;
}

void JsonxDocument::note_cut_text(size_t end) {
    if (has_root_ && settings_.findings) settings_.findings->note(Finding::AfterRoot, end);
}

bool JsonxDocument::may_fit(uint64_t limit) const {
    if (!has_root_) return kXmlHeader.size() <= limit;
    // Only indentation grows faster than the text: each value takes at
    // most two lines, each indented by at most the depth; everything else
    // is a bounded number of bytes per value or per byte of text.  When
    // even that generous bound fits, the tree need not be walked.
    const double rough = 2.0 * static_cast<double>(shape_.values + 1) * static_cast<double>(shape_.max_depth) +
                         200.0 * (static_cast<double>(text_size_) + static_cast<double>(shape_.values) + 1);
    if (rough <= static_cast<double>(limit)) return true;
    return rendered_size_lower_bound(root_) <= limit;
}

uint64_t JsonxDocument::expected_size() const {
    if (!has_root_) return kXmlHeader.size();
    // Each value's line is the text of the value (its share of the JSON
    // text, which is never much shorter), its indentation, and its tags: in
    // JSONx 29 bytes with the line end, 8 more for a name attribute, whose
    // name the text holds once.  The sister dialects' tags run longer and
    // repeat names.
    const bool jsonx = format_ == XmlFormat::Jsonx;
    const double per_value = jsonx ? 29 : 44;
    const double per_member = jsonx ? 8 : 24;
    const double guess = static_cast<double>(text_size_) + per_value * static_cast<double>(shape_.values) +
                         per_member * static_cast<double>(shape_.members) +
                         static_cast<double>(shape_.indentation);
    // A margin for numbers written longer than read, and for the header.
    const double padded = guess * 1.0625 + 65536;
    return padded < 1.8e19 ? static_cast<uint64_t>(padded) : UINT64_MAX;
}

void JsonxDocument::write(TextSink& sink, LineEnd line_end) const {
    if (has_root_) {
        render_document(sink, root_, format_, {}, {}, line_end, settings_.numbers);
    } else {
        write_text(sink, kXmlHeader, line_end);
    }
}

}  // namespace velmora
