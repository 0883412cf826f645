// The command's lines for a report's warnings, from reports built here:
// one line per kind in the order of the first cases, the count when more
// than one, a kind the command does not know by its number, and the line
// of a refusal under --strict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora.h"
#include "warning_lines.h"

using namespace velmora_cli;

namespace {

struct Slot {
    size_t kind, count, offset, line, column;
};

velmora_report report_of(const std::vector<Slot>& slots) {
    velmora_report report{};
    report.size = sizeof report;
    for (const Slot& s : slots) report.warnings[s.kind] = {s.count, s.offset, s.line, s.column};
    return report;
}

TEST(WarningLines, OneLinePerKindByFirstPosition) {
    const struct {
        std::vector<Slot> slots;
        std::vector<std::string> lines;
    } cases[] = {
        {{}, {}},
        {{{VELMORA_WARNING_DUPLICATE_KEY, 1, 9, 1, 10}}, {"in.json:1:10: warning: duplicate keys, the last value kept"}},
        // Kinds told by where their first case is, not by their numbers;
        // two at one offset by number.
        {{{VELMORA_WARNING_AFTER_ROOT, 2, 40, 3, 1},
          {VELMORA_WARNING_NOT_UTF8, 3, 5, 1, 6},
          {VELMORA_WARNING_XML_CHARACTER, 1, 40, 3, 1}},
         {"in.json:1:6: warning: bytes that are not UTF-8 (3 in all, the first here)",
          "in.json:3:1: warning: characters XML 1.0 cannot carry",
          "in.json:3:1: warning: text after the root not converted (2 in all, the first here)"}},
        // A slot past the kinds this header knows, as a later library's.
        {{{VELMORA_WARNING_SLOTS - 1, 7, 0, 1, 1}}, {"in.json:1:1: warning: warnings of kind 31 (7 in all, the first here)"}},
    };
    for (const auto& c : cases) EXPECT_EQ(warning_lines(report_of(c.slots), "in.json"), c.lines);
}

TEST(WarningLines, RefusalNamesTheFirstKindAndItsPosition) {
    const velmora_report both = report_of({{VELMORA_WARNING_ENTITY, 4, 30, 2, 8},
                                           {VELMORA_WARNING_REPEATED_ATTRIBUTE, 1, 3, 1, 4}});
    EXPECT_EQ(unfaithful_line(both, "standard input"),
              "standard input:1:4: the output cannot carry the input faithfully: repeated attribute names");
    EXPECT_EQ(unfaithful_line(report_of({}), "x.xml"), "");
}

}  // namespace
