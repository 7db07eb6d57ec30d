#pragma once

#include "commands/command_table.h"

namespace murmaline::services {

// get_instruction_settings, set_instruction_settings and the four
// backend_*_instruction_template(s) commands (all asynchronous).
void register_instruction_commands(commands::CommandTable& table);

}
