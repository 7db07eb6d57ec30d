#pragma once

#include "commands/command_table.h"

namespace murmaline::services {

// sync_pull, sync_list_devices, sync_delete_cloud_item and sync_purge_all.
void register_sync_commands(commands::CommandTable& table);

}
