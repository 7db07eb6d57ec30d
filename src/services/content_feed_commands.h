#pragma once

#include "commands/command_table.h"

namespace murmaline::services {

// backend_content_feed, backend_content_item and
// backend_content_asset_access (all asynchronous).
void register_content_feed_commands(commands::CommandTable& table);

}
