#pragma once

#include "commands/command_table.h"

namespace murmaline::services {

// backend_transcribe_file (asynchronous).
void register_file_transcription_commands(commands::CommandTable& table);

}
