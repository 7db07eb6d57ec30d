#pragma once

#include "commands/command_table.h"

namespace murmaline::services {

// backend_get_version, backend_get_version_for_url, backend_get_client_info,
// backend_health_check, backend_get_default_dictation_profile and
// backend_list_profiles (all asynchronous).
void register_service_info_commands(commands::CommandTable& table);

}
