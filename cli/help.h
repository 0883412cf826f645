// The texts of `velmora --help` and `velmora help COMMAND`.
#pragma once

#include <string>

namespace velmora_cli {

// The overview for an empty topic, else the page of that command.
const char* help_text(const std::string& topic);

// The "Usage:" lines that open a command's page, each with its line end.
std::string usage_text(const std::string& topic);

}  // namespace velmora_cli
