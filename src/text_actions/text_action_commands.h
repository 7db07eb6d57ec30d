#pragma once

#include "commands/command_table.h"

namespace murmaline::text_actions {

// trigger_text_action (asynchronous), with an optional `mockText`.
void register_text_action_commands(commands::CommandTable& table);

}
