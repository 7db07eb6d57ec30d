#pragma once

#include "commands/command_table.h"

namespace murmaline::triggers {

// The SpeechMike commands (status, record LED, mock press, action mapping)
// and the input-monitoring request.
void register_trigger_commands(commands::CommandTable& table);

}
