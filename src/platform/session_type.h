#pragma once

#include "common/env.h"

namespace murmaline::platform {

// The kind of graphical session the program runs in. Each desktop capability
// (paste, clipboard, selection, front window, global keys) picks its layer
// from this: an X11 session keeps the X11 layers; a Wayland session uses the
// compositor's protocols or the portals, even where Xwayland also offers a
// DISPLAY, because X11 clients reach only other X11 clients there.
enum class SessionType {
    None,
    X11,
    Wayland,
};

// Wayland when WAYLAND_DISPLAY is set or XDG_SESSION_TYPE says "wayland";
// X11 when DISPLAY is set; None otherwise.
SessionType detect_session_type(common::Env const& env);

char const* session_type_name(SessionType type);

}
