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

}
