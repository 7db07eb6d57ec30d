#pragma once

#include "commands/command_table.h"

namespace murmaline::recording_operations {

// The recording state commands and the dictation start and stop commands.
void register_recording_commands(commands::CommandTable& table);

}
