#pragma once

#include "commands/command_table.h"

namespace murmaline::services {

// backend_list_dictation_macros, backend_create_dictation_macro,
// backend_update_dictation_macro, backend_delete_dictation_macro and
// backend_suggest_dictation_macro (all asynchronous).
void register_macro_commands(commands::CommandTable& table);

}
