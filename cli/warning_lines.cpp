/*
 * Turns a conversion report into message lines. Both public functions get the kinds that occurred,
 * sorted by first offset, from one helper and put the input position before the text; one gives a
 * line per kind, the other only the earliest.
 */
#include "warning_lines.h"

#include <algorithm>

namespace velmora_cli {

namespace {

std::string warning_text(size_t kind) {
    const char* text = velmora_warning_text(static_cast<int>(kind));
    // A null text must not reach std::string, so the number stands in: null for kind 7 gives
    // "warnings of kind 7".
    return text ? text : "warnings of kind " + std::to_string(kind);
}

std::vector<size_t> kinds_in_order(const velmora_report& report) {
    std::vector<size_t> kinds;
    for (size_t kind = 0; kind < VELMORA_WARNING_SLOTS; ++kind)
        if (report.warnings[kind].count) kinds.push_back(kind);
    // Kinds were gathered in ascending order, so stability keeps the lower first when offsets tie;
    // std::sort would not promise that.
    std::stable_sort(kinds.begin(), kinds.end(),
                     [&](size_t a, size_t b) { return report.warnings[a].offset < report.warnings[b].offset; });
    return kinds;
}

std::string position_of(const velmora_warning& w, const std::string& input) {
    return input + ":" + std::to_string(w.line) + ":" + std::to_string(w.column) + ": ";
}

}  // namespace

std::vector<std::string> warning_lines(const velmora_report& report, const std::string& input) {
    std::vector<std::string> lines;
    for (const size_t kind : kinds_in_order(report)) {
        const velmora_warning& w = report.warnings[kind];
        lines.push_back(position_of(w, input) + "warning: " + warning_text(kind) +
                        (w.count > 1 ? " (" + std::to_string(w.count) + " in all, the first here)" : ""));
    }
    return lines;
}

std::string unfaithful_line(const velmora_report& report, const std::string& input) {
    const std::vector<size_t> kinds = kinds_in_order(report);
    // Without this return, kinds[0] below would read past an empty vector.
    if (kinds.empty()) return "";
    return position_of(report.warnings[kinds[0]], input) + velmora_status_text(VELMORA_ERROR_UNFAITHFUL) + ": " +
           warning_text(kinds[0]);
}

}  // namespace velmora_cli
