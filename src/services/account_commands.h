#pragma once

#include "commands/command_table.h"

namespace murmaline::services {

// request_account_login_code, redeem_activation_code,
// revoke_current_device_token and create_remote_dictation_listener_ticket
// (all asynchronous).
void register_account_commands(commands::CommandTable& table);

}
