#pragma once

#include "commands/command_table.h"

namespace murmaline::services {

// backend_generate_feedback_instruction and backend_run_text_action (both
// asynchronous): the front end's text goes to the service as given, and the
// service's JSON answer comes back unchanged. Nothing is captured or pasted.
void register_action_commands(commands::CommandTable& table);

}
