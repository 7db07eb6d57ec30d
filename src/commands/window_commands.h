#pragma once

#include "commands/command_table.h"

namespace murmaline::commands {

// The window, opening, rich-clipboard and e-mail commands:
// focus_main_window, set_badge_visible, badge_center, badge_reload,
// badge_start_drag, open_external_url, reveal_in_file_manager,
// open_log_folder, clipboard_copy_rich and compose_report_email.
void register_window_commands(CommandTable& table);

// Opening things with the desktop (registered by `register_window_commands`).
void register_opening_commands(CommandTable& table);

}
