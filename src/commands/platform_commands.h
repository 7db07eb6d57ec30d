#pragma once

#include "commands/command_table.h"

namespace murmaline::commands {

// Identity, storage paths and the packaged and advanced-settings queries.
void register_platform_commands(CommandTable& table);

}
