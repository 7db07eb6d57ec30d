#pragma once

#include "commands/command_table.h"

namespace murmaline::commands {

// Clipboard, text injection, the front window and the dictation context
// session.
void register_desktop_commands(CommandTable& table);

}
