#include "platform/settings_panes.h"

#include "platform/detached_launch.h"

namespace murmaline::platform {

std::vector<std::string> settings_pane_command(SettingsPane pane)
{
    // GNOME Settings panels: microphone access, the accessibility features,
    // and the keyboard (the nearest to global key access, which X11 grants
    // to every client).
    switch (pane) {
    case SettingsPane::Microphone:
        return { "gnome-control-center", "microphone" };
    case SettingsPane::Accessibility:
        return { "gnome-control-center", "universal-access" };
    case SettingsPane::InputMonitoring:
        break;
    }
    return { "gnome-control-center", "keyboard" };
}

std::expected<common::CommandOutput, std::string> open_settings_pane(SettingsPane pane, SettingsOpener const& opener)
{
    // The settings tool runs until its window closes when no instance was
    // running yet, so it is launched, not waited for.
    return launch_detached(LaunchRequest { settings_pane_command(pane), opener.grace }, opener.env);
}

}
