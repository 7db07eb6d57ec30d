#pragma once

// What a Wayland session's user is told when the double tap cannot read the
// keyboards: no settings pane grants that access, so the notice names the
// one step to take (joining the group "input" and logging in again), or says
// that no keyboard exists to read.

#include "hotkeys/modifier_event_source.h"
#include "platform/permission_probe.h"

#include <optional>
#include <string_view>

namespace murmaline::platform {

// Nothing when the keyboards can be read. `user` is the login name the
// command in the notice names.
std::optional<PermissionNotice> keyboard_access_notice(hotkeys::KeyboardAccess access, std::string_view user);

// The login name of this process's user, or "$USER" when it has none.
std::string current_user_name();

}
