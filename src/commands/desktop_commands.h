#pragma once

#include "commands/command_table.h"

namespace murmaline::commands {

// Clipboard, text injection, the front window, the dictation context
// session and the diagnostic captures of the focused control.
void register_desktop_commands(CommandTable& table);

}
