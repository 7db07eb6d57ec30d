#pragma once

#include <expected>
#include <string>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::hotkeys {

// The request for access to global key events, through the permission probe
// of the registered state: granted, it starts the modifier listener (a
// running one stays as it is) and answers true; otherwise it opens the
// settings pane that grants access, or shows the notice that says how to
// grant it where no pane can, and answers false or that step's error text.
// Any thread; a notice is shown on the main thread.
std::expected<bool, std::string> request_input_monitoring(lib::AppHandle& app);

// Starts the modifier listener of the process on the desktop of `app`.
void start_desktop_modifier_listener(lib::AppHandle& app);

}
