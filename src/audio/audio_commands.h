#pragma once

#include "commands/command_table.h"

namespace murmaline::audio {

// The capture commands, the input-device settings and the permission
// commands.
void register_audio_commands(commands::CommandTable& table);

}
