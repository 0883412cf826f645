// What the command line asked for.
#pragma once

#include <string>

namespace velmora_cli {

enum class Command { Help, Version, Json2Xml, Xml2Json };

struct Options {
    Command command = Command::Help;
    std::string input;
    std::string output;
};

// Reads argv; on a usage error returns false with a one-line reason.
bool parse_options(int argc, char** argv, Options& options, std::string& error);

extern const char* const kUsage;

}  // namespace velmora_cli
