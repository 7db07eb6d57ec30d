#pragma once

#include "commands/command_table.h"

#include <string>
#include <vector>

namespace murmaline::commands {

// Whether the arguments ask for the advanced settings: the last of
// "--show-advanced-settings" / "--advanced-settings" (bare, or "=" with a
// boolean word) decides.
bool advanced_settings_enabled(std::vector<std::string> const& args);

// Identity, storage paths and the packaged and advanced-settings queries.
void register_platform_commands(CommandTable& table);

}
