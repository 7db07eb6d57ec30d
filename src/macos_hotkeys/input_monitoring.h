#pragma once

#include <expected>
#include <string>

namespace murmaline::lib {
class AppHandle;
}

namespace murmaline::macos_hotkeys {

// Granted (the desktop delivers global key events): starts the modifier
// listener (a running one stays as it is) and answers true; otherwise false.
// An X desktop has neither a request step nor a settings page that could
// grant access (it is missing only without an X display or without
// XInput 2), so no settings are opened and no error text arises here.
std::expected<bool, std::string> request_input_monitoring(lib::AppHandle& app);

}
