#pragma once

#include "commands/command_table.h"

namespace murmaline::platform {

// open_microphone_settings, request_microphone_permission,
// open_accessibility_settings.
void register_permission_commands(commands::CommandTable& table);

}
