#include "platform/terminal_apps.h"

#include "common/text.h"

#include <array>
#include <string>

namespace murmaline::platform {

bool is_terminal_app(std::string_view app_id)
{
    // The ids terminal emulators announce; reverse-domain ids also match
    // by their last part ("org.gnome.Terminal" → "terminal").
    static constexpr std::array<std::string_view, 22> terminals {
        "foot", "footclient", "kitty", "alacritty", "wezterm", "org.wezfurlong.wezterm", "konsole", "org.kde.konsole",
        "gnome-terminal", "gnome-terminal-server", "org.gnome.terminal", "org.gnome.console", "kgx", "xterm", "uxterm",
        "urxvt", "rxvt", "terminator", "tilix", "com.gexperts.tilix", "xfce4-terminal", "st-256color",
    };
    std::string id = common::ascii_lower(app_id);
    for (auto terminal : terminals) {
        if (id == terminal)
            return true;
    }
    return id.ends_with(".terminal") || id.ends_with("-terminal") || id == "st" || id == "ghostty" || id == "com.mitchellh.ghostty";
}

}
