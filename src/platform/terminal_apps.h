#pragma once

#include <string_view>

namespace murmaline::platform {

// Whether `app_id` (a Wayland app_id or an X11 WM_CLASS name or class) names
// a terminal emulator. Terminals pass Ctrl+V to the program inside as ^V and
// paste with Ctrl+Shift+V instead. The comparison ignores ASCII case.
bool is_terminal_app(std::string_view app_id);

}
