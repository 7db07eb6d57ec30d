#pragma once

#include "commands/command_table.h"

#include <string>
#include <vector>

namespace murmaline::commands {

// Identity, storage paths and the packaged and advanced-settings queries.
void register_platform_commands(CommandTable& table);

// Whether the command line asks for the advanced settings:
// "--show-advanced-settings" or "--advanced-settings", bare or with "=" and
// a switch value; the last deciding argument wins. `args[0]` is the program.
bool advanced_settings_enabled(std::vector<std::string> const& args);

}
