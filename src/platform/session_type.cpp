#include "platform/session_type.h"

#include "common/text.h"

namespace murmaline::platform {

SessionType detect_session_type(common::Env const& env)
{
    if (env.trimmed_non_empty("WAYLAND_DISPLAY"))
        return SessionType::Wayland;
    if (auto type = env.trimmed_non_empty("XDG_SESSION_TYPE"); type && common::ascii_lower(*type) == "wayland")
        return SessionType::Wayland;
    if (env.trimmed_non_empty("DISPLAY"))
        return SessionType::X11;
    return SessionType::None;
}

char const* session_type_name(SessionType type)
{
    switch (type) {
    case SessionType::X11:
        return "x11";
    case SessionType::Wayland:
        return "wayland";
    case SessionType::None:
        break;
    }
    return "none";
}

}
