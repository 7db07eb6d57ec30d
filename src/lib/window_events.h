#pragma once

// What the application does with its windows' events: a close of `main`
// hides it to the tray (or ends the application), and the badge's position
// is kept in the settings store.

#include "shell/shell.h"

#include <string_view>

namespace murmaline::lib {

class AppHandle;

inline constexpr std::string_view tray_notice_title = "Murmaline";

// The window-event handler, for every event of every window. Acts on a close
// request of `main` and on moves of `badge`; everything else is left to the
// shell. Main thread.
void on_window_event(AppHandle const& app, shell::WindowEvent const& event);

// Moves `badge` to the stored position when both coordinates are stored as
// integers in the signed 32-bit range. Main thread, during setup.
void restore_badge_position(AppHandle const& app);

}
