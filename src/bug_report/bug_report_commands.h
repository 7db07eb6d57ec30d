#pragma once

#include "commands/command_table.h"

namespace murmaline::bug_report {

// create_bug_report_bundle and backend_upload_bug_report, both asynchronous.
void register_bug_report_commands(commands::CommandTable& table);

}
