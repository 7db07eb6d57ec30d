#pragma once

#include "commands/command_table.h"

namespace murmaline::services {

// The vocabulary commands get_context_vocabulary, add_context_terms,
// delete_context_term, set_context_term_status and set_context_settings,
// and the session commands add_dictation_context_terms and
// delete_dictation_permanent_context_term (all asynchronous).
void register_context_term_commands(commands::CommandTable& table);

}
