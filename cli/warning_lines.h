// The lines that tell what a conversion could not carry faithfully: pure
// functions of the library's report, so that they can be checked without
// a conversion that gives each kind.
#pragma once

#include <string>
#include <vector>

#include "velmora.h"

namespace velmora_cli {

// "INPUT:LINE:COLUMN: warning: TEXT", with " (N in all, the first here)"
// for more than one, for each kind the report holds, in the order of
// their first positions (of two at one position, the lower kind first).
// TEXT is velmora_warning_text's, or "warnings of kind K" for a kind this
// command does not know.  `input` is the input's name as messages show it.
std::vector<std::string> warning_lines(const velmora_report& report, const std::string& input);

// For VELMORA_ERROR_UNFAITHFUL: "INPUT:LINE:COLUMN: the output cannot
// carry the input faithfully: TEXT" for the first kind in the text; empty
// when the report holds none.
std::string unfaithful_line(const velmora_report& report, const std::string& input);

}  // namespace velmora_cli
