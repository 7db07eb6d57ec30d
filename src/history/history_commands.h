#pragma once

#include "commands/command_table.h"

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::history {

// history_list, history_open_audio, history_delete_records,
// history_purge_preview and purge_history.
void register_history_commands(commands::CommandTable& table);

// Start-up: opens and migrates the database once on a task (unless the kill
// switch is on), so that a broken file shows in the log at once, then
// completes the search index; a failure is logged as "History DB init
// failed: {}" and nothing else happens.
void initialize_history_database(lib::AppHandle const& app);

}
